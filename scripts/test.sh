#!/usr/bin/env bash
# The test command: installs what is missing, then builds and runs every test twice: a release
# build with g++ (unit tests; the benchmark is compiled so it cannot rot), and a clang build with
# AddressSanitizer + UndefinedBehaviorSanitizer (the unit tests again, and each fuzz target over
# its seed corpus).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh build test sanitize bench

jobs=$(nproc)

echo "== release build =="
cmake --preset release -DCORVID_BENCH=ON
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"

echo "== sanitizer build =="
cmake --preset sanitize
cmake --build --preset sanitize -j "$jobs"
ctest --preset sanitize -j "$jobs"
