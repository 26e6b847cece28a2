#!/usr/bin/env python3
"""Times Debian's python3-jsonschema validating a file against a schema, parse excluded.

usage: python_jsonschema.py SCHEMA.json FILE.json  ->  prints "<errors> <milliseconds>"
"""
import json
import sys
import time

import jsonschema

with open(sys.argv[1], encoding="utf-8") as f:
    schema = json.load(f)
with open(sys.argv[2], encoding="utf-8") as f:
    instance = json.load(f)
validator = jsonschema.validators.validator_for(schema)(schema)
start = time.perf_counter()
errors = sum(1 for _ in validator.iter_errors(instance))
print(errors, round((time.perf_counter() - start) * 1000))
