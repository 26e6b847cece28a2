#!/usr/bin/env python3
"""Writes MetaSchemas.cpp: the meta-schemas Debian's python3-jsonschema ships, as C++ literals.

usage: embed_meta_schemas.py SCHEMA_DIR OUT.cpp
"""
import json
import pathlib
import sys

source, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
documents = {}
for name, uri in [("draft7.json", "http://json-schema.org/draft-07/schema"),
                  ("draft2019-09.json", "https://json-schema.org/draft/2019-09/schema"),
                  ("draft2020-12.json", "https://json-schema.org/draft/2020-12/schema")]:
    documents[uri] = json.loads((source / name).read_text(encoding="utf-8"))
for uri, schema in json.loads((source / "vocabularies.json").read_text(encoding="utf-8")).items():
    documents[uri] = schema

lines = ['#include "schema/MetaSchemas.h"', "", "#include <array>", "#include <utility>", "",
         "namespace jsoncore::schema {", "", "namespace {", "",
         "constexpr std::array<std::pair<std::string_view, std::string_view>, %d> documents {{"
         % len(documents)]
for uri, schema in sorted(documents.items()):
    text = json.dumps(schema, ensure_ascii=True, separators=(",", ":"))
    assert ")meta\"" not in text
    lines.append('    {"%s", R"meta(%s)meta"},' % (uri, text))
lines += ["}};", "", "} // namespace", "",
          "std::string_view bundledSchema(std::string_view uri)", "{",
          "    for (const auto &[name, text] : documents) {",
          "        if (name == uri)", "            return text;", "    }", "    return {};", "}", "",
          "} // namespace jsoncore::schema", ""]
out.write_text("\n".join(lines), encoding="utf-8")
