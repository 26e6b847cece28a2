#!/usr/bin/env bash
# The test command: installs what is missing, then builds and runs every test: a release build
# with g++ (the model's and the application's tests, Qt on its offscreen platform; the benchmark
# is compiled so it cannot rot), and a clang build with AddressSanitizer +
# UndefinedBehaviorSanitizer (every test again, Qt itself uninstrumented, and each fuzz target
# over its seed corpus). The end-to-end test drives the real program under Xvfb, which the e2e
# group installs.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh build test sanitize bench app e2e package

jobs=$(nproc)

echo "== release build =="
cmake --preset release -DCORVID_BENCH=ON
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"

echo "== sanitizer build =="
cmake --preset sanitize
cmake --build --preset sanitize -j "$jobs"
ctest --preset sanitize -j "$jobs"
