#!/usr/bin/env bash
# Builds the benchmarks (preset "bench"), makes the 100 MB input if it is missing, runs the
# parser/serializer comparison (jsoncore_bench), the outline editing benchmark (outline_bench),
# the document layer's costs and GUI stalls (document_bench) and the place kept across a mode
# switch (place_bench, on the 100 MB file and its one-line form) and the window's schema check
# (schemacheck_bench), the text view's loads and typed keys against a bare QPlainTextEdit
# (text_bench, which also makes 1 MB and 10 MB inputs), the
# tree view on a million-element array and on the 100 MB file (tree_bench) with its find bar
# (treefind_bench) and its query bar (query_bench), "Cancelar" during long work on the 100 MB file
# (cancel_bench) and the corvid executable from launch to its first painted rows or text
# (app_bench), then JSONPath queries (jsonpath_bench), printing each one's table as soon as it
# has run. Progress goes to stderr, the
# tables alone to stdout.
#
#   scripts/bench.sh                      # all of them; many minutes, of which the outline two
#   scripts/bench.sh --benchmark_filter=twitter   # extra arguments go to jsoncore_bench
#   scripts/bench.sh --parse-only         # jsoncore_bench alone
#   scripts/bench.sh --outline-only [--benchmark_filter=array-1M]
#                                         # outline_bench alone; extra arguments go to it
#   scripts/bench.sh --document-only      # document_bench, place_bench and schemacheck_bench
#   scripts/bench.sh --text-only [--runs N] [--timeout S] [--small]
#                                         # text mode alone: text_open_bench (corvid, a bare
#                                         # QPlainTextEdit and mousepad opening 1 MB to 1 GB,
#                                         # under xvfb-run) and text_bench (keys, scrolling,
#                                         # stalls, find); three runs by default, S seconds
#                                         # (default 60) before a launch or measurement counts
#                                         # as failed; --small stops at 10 MB
#   scripts/bench.sh --tree-only [--runs N]
#                                         # tree_bench, treefind_bench and query_bench alone
#                                         # (three runs each)
#   scripts/bench.sh --jsonpath-only [--runs N]
#                                         # jsonpath_bench alone: queries against the parse
#   scripts/bench.sh --app-only [--runs N]
#                                         # app_bench alone (three runs of each mode)
#   scripts/bench.sh --cancel-only [--runs N]
#                                         # cancel_bench alone (three runs of each point)
#
# CORVID_BENCH_BUILD names another build folder (default build/bench), CORVID_BENCH_DATA the
# folder of gen_large.py and the small inputs.
set -euo pipefail

run_parse=1
run_outline=1
run_document=1
run_text=1
run_tree=1
run_app=1
run_jsonpath=1
run_cancel=1
only=0
small=0
args=()
for arg in "$@"; do
  case "$arg" in
    --small) small=1 ;;
    --parse-only | --outline-only | --document-only | --text-only | --tree-only | --app-only | \
      --jsonpath-only | --cancel-only)
      run_parse=0 run_outline=0 run_document=0 run_text=0 run_tree=0 run_app=0 run_jsonpath=0 \
        run_cancel=0
      declare "run_${arg:2:-5}=1"
      only=$((only + 1)) ;;
    *) args+=("$arg") ;;
  esac
done
if ((only > 1)); then
  echo "bench.sh: the --*-only options exclude each other" >&2
  exit 2
fi

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
data="${CORVID_BENCH_DATA:-$root/../shared/data}"
build="${CORVID_BENCH_BUILD:-$root/build/bench}" # another folder keeps parallel builds apart
big="$build/big-100M.json"
out="$build/bench.json"
ledger="$build/ledger.json"
outline_out="$build/outline.json"

cd "$root"
cmake --preset bench -B "$build" >&2
targets=()
[[ $run_parse == 1 ]] && targets+=(jsoncore_bench)
[[ $run_outline == 1 ]] && targets+=(outline_bench)
[[ $run_document == 1 ]] && targets+=(document_bench place_bench schemacheck_bench)
[[ $run_text == 1 ]] && targets+=(text_bench text_open_bench)
[[ $run_tree == 1 ]] && targets+=(tree_bench treefind_bench query_bench)
[[ $run_app == 1 ]] && targets+=(app_bench)
[[ $run_jsonpath == 1 ]] && targets+=(jsonpath_bench)
[[ $run_cancel == 1 ]] && targets+=(cancel_bench)
cmake --build "$build" --target "${targets[@]}" >&2

# Generated once, kept in the build folder (never committed). "generated 100M min" makes the
# one-line form, big-100M.min.json.
generated() {
  local file="$build/big-$1.json" form=()
  [[ ${2:-} == min ]] && file="$build/big-$1.min.json" form=(--indent 0)
  if [[ ! -s "$file" ]]; then
    echo "Generating $file" >&2
    python3 "$data/gen_large.py" --size "$1" ${form[@]+"${form[@]}"} --out "$file.tmp" >&2
    mv "$file.tmp" "$file"
  fi
}
[[ $run_text == 1 && $small == 1 && $only == 1 ]] || generated 100M
text_files=()
if [[ $run_text == 1 ]]; then
  generated 1M
  generated 10M
  if [[ $small == 1 ]]; then
    generated 10M min
    text_files=("$build/big-1M.json" "$build/big-10M.json" "$build/big-10M.min.json")
  else
    generated 100M min
    generated 1G
    text_files=("$build/big-1M.json" "$build/big-10M.json" "$big" "$build/big-100M.min.json"
      "$build/big-1G.json")
  fi
fi

if [[ $run_parse == 1 ]]; then
  # The table takes the median of five repetitions, run in random order so that a slow spell
  # of the machine does not fall on one library only.
  # The heap ledger first: fresh processes, one parse each (see jsoncore_bench.cpp).
  "$build/bench/jsoncore_bench" \
    --heap_ledger_out="$ledger" \
    --benchmark_min_time=0.1 \
    --benchmark_repetitions=5 \
    --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true \
    --benchmark_out="$out" --benchmark_out_format=json \
    ${args[@]+"${args[@]}"} "$data/bench" "$big" >&2
  python3 "$root/bench/bench_table.py" "$out" "$ledger"
fi

if [[ $run_outline == 1 ]]; then
  [[ $run_parse == 1 ]] && echo
  # Iteration counts are fixed in outline_bench; three repetitions in random order, medians.
  outline_args=()
  [[ $run_parse == 0 ]] && outline_args=(${args[@]+"${args[@]}"})
  "$build/bench/outline_bench" \
    --benchmark_repetitions=3 \
    --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true \
    --benchmark_out="$outline_out" --benchmark_out_format=json \
    ${outline_args[@]+"${outline_args[@]}"} "$big" >&2
  python3 "$root/bench/outline_table.py" "$outline_out"
fi
if [[ $run_document == 1 ]]; then
  [[ $run_parse == 1 || $run_outline == 1 ]] && echo
  QT_QPA_PLATFORM=offscreen "$build/bench/document_bench" "$big"
  echo
  QT_QPA_PLATFORM=offscreen "$build/bench/place_bench" "$big"
  # One line of 100 MB: the place far along it.
  generated 100M min
  echo
  QT_QPA_PLATFORM=offscreen "$build/bench/place_bench" "$build/big-100M.min.json"
  echo
  QT_QPA_PLATFORM=offscreen "$build/bench/schemacheck_bench" "$big"
fi
if [[ $run_text == 1 ]]; then
  [[ $run_parse == 1 || $run_outline == 1 || $run_document == 1 ]] && echo
  # --runs and --timeout go to both; the launch benchmark's own options to it alone.
  open_args=() view_args=()
  if [[ $only == 1 ]]; then
    open_args=(${args[@]+"${args[@]}"})
    for ((i = 0; i < ${#args[@]}; ++i)); do
      case "${args[i]}" in
        --runs | --timeout) view_args+=("${args[i]}" "${args[i + 1]:-}") ;;
      esac
    done
  fi
  # mousepad needs an X display: a virtual one of its own, larger than the window.
  xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bench/text_open_bench" \
    ${open_args[@]+"${open_args[@]}"} "${text_files[@]}"
  echo
  # The 10 MB text is left to the launches, but for the window and the find bar of a small run.
  view_files=()
  for file in "${text_files[@]}"; do
    [[ $small == 0 && $file == */big-10M.json ]] || view_files+=("$file")
  done
  QT_QPA_PLATFORM=offscreen "$build/bench/text_bench" ${view_args[@]+"${view_args[@]}"} \
    "${view_files[@]}"
fi
if [[ $run_tree == 1 ]]; then
  [[ $run_parse == 1 || $run_outline == 1 || $run_document == 1 || $run_text == 1 ]] && echo
  tree_args=()
  [[ $only == 1 ]] && tree_args=(${args[@]+"${args[@]}"})
  QT_QPA_PLATFORM=offscreen "$build/bench/tree_bench" ${tree_args[@]+"${tree_args[@]}"} "$big"
  echo
  QT_QPA_PLATFORM=offscreen "$build/bench/treefind_bench" ${tree_args[@]+"${tree_args[@]}"} "$big"
  echo
  QT_QPA_PLATFORM=offscreen "$build/bench/query_bench" ${tree_args[@]+"${tree_args[@]}"} "$big"
fi
if [[ $run_app == 1 ]]; then
  [[ $only == 0 ]] && echo
  app_args=()
  [[ $only == 1 ]] && app_args=(${args[@]+"${args[@]}"})
  "$build/bench/app_bench" ${app_args[@]+"${app_args[@]}"} "$big"
fi
if [[ $run_jsonpath == 1 ]]; then
  [[ $only == 0 ]] && echo
  jsonpath_args=()
  [[ $only == 1 ]] && jsonpath_args=(${args[@]+"${args[@]}"})
  "$build/bench/jsonpath_bench" ${jsonpath_args[@]+"${jsonpath_args[@]}"} "$big"
fi
if [[ $run_cancel == 1 ]]; then
  [[ $only == 0 ]] && echo
  cancel_args=()
  [[ $only == 1 ]] && cancel_args=(${args[@]+"${args[@]}"})
  QT_QPA_PLATFORM=offscreen "$build/bench/cancel_bench" ${cancel_args[@]+"${cancel_args[@]}"} "$big"
fi
