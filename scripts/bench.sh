#!/usr/bin/env bash
# Builds the benchmark (preset "bench"), makes the 100 MB input if it is missing, runs the whole
# comparison once and prints the table. Progress goes to stderr, the table alone to stdout.
#
#   scripts/bench.sh                      # every file; a few minutes
#   scripts/bench.sh --benchmark_filter=twitter   # extra arguments go to jsoncore_bench
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
data="${CORVID_BENCH_DATA:-$root/../shared/data}"
build="$root/build/bench"
big="$build/big-100M.json"
out="$build/bench.json"

cd "$root"
cmake --preset bench >&2
cmake --build --preset bench --target jsoncore_bench >&2

if [[ ! -s "$big" ]]; then
  echo "Generating $big" >&2
  python3 "$data/gen_large.py" --size 100M --out "$big.tmp" >&2
  mv "$big.tmp" "$big"
fi

# The table takes the median of five repetitions, run in random order so that a slow spell of
# the machine does not fall on one library only.
"$build/bench/jsoncore_bench" \
  --benchmark_min_time=0.1 \
  --benchmark_repetitions=5 \
  --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true \
  --benchmark_out="$out" --benchmark_out_format=json \
  "$@" "$data/bench" "$big" >&2

python3 "$root/bench/bench_table.py" "$out"
