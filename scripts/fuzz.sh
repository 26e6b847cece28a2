#!/usr/bin/env bash
# Builds the sanitize preset and fuzzes each jsoncore target for a while with the JSON
# dictionary. New corpus entries go to a scratch directory; --keep merges the ones that add
# coverage into fuzz/corpus/<target>, so the regression run replays them from then on.
#
#   scripts/fuzz.sh                 # 60 s per target
#   scripts/fuzz.sh 180 --jobs 4    # 3 min per target, 4 parallel workers each
#   scripts/fuzz.sh --merge-only --keep --work /tmp/fuzz-work
set -euo pipefail

usage() {
    cat <<'EOF'
usage: scripts/fuzz.sh [SECONDS] [options]
  SECONDS            time per target (default 60)
  --target NAME      fuzz only this target (repeatable): fuzz_parser, fuzz_roundtrip, fuzz_content,
                     fuzz_edits, fuzz_paths, fuzz_jsonpath
  --work DIR         scratch directory (default build/sanitize/fuzz-work)
  --max-len N        largest input generated, in bytes (default 8192)
  --jobs N           parallel workers per target (libFuzzer fork mode, default 1)
  --keep             afterwards merge new inputs that add coverage into fuzz/corpus/<target>
  --merge-only       do not fuzz; only merge (with --keep) what is already in the scratch dir
  --no-build         use the binaries already built
  --build-dir DIR    where those binaries are (default build/sanitize)
  -- FLAGS...        further libFuzzer flags, e.g. -- -use_value_profile=1
EOF
}

repo=$(cd "$(dirname "$0")/.." && pwd)
seconds=60
targets=()
work=""
max_len=8192
jobs=1
keep=0
merge_only=0
build=1
build_dir=""
extra=()
while [[ $# -gt 0 ]]; do
    case "$1" in
    --target) targets+=("$2"); shift 2 ;;
    --work) work=$2; shift 2 ;;
    --max-len) max_len=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --merge-only) merge_only=1; shift ;;
    --no-build) build=0; shift ;;
    --build-dir) build_dir=$2; shift 2 ;;
    --) shift; extra=("$@"); break ;;
    -h | --help) usage; exit 0 ;;
    [0-9]*) seconds=$1; shift ;;
    *) echo "fuzz.sh: unknown argument '$1'" >&2; usage >&2; exit 2 ;;
    esac
done
[[ ${#targets[@]} -gt 0 ]] || targets=(fuzz_parser fuzz_roundtrip fuzz_content fuzz_edits fuzz_paths fuzz_jsonpath)

build_dir=${build_dir:-$repo/build/sanitize}
bin="$build_dir/fuzz"
work=${work:-$build_dir/fuzz-work}

if [[ $build -eq 1 ]]; then
    (cd "$repo" && cmake --preset sanitize >/dev/null && cmake --build --preset sanitize --target "${targets[@]}")
fi

# Deep inputs make deep ASan reports; a slow input is a hang to report, not to wait out.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=()
for target in "${targets[@]}"; do
    corpus="$work/$target/corpus"
    artifacts="$work/$target/artifacts"
    mkdir -p "$corpus" "$artifacts"
    if [[ $merge_only -eq 0 ]]; then
        echo "== $target: ${seconds}s, max_len $max_len, $jobs job(s); scratch $work/$target"
        # The first corpus directory receives new inputs; the repository's is only read.
        fork=()
        [[ $jobs -gt 1 ]] && fork=(-fork="$jobs" -ignore_crashes=1)
        status=0
        # A target with a dictionary of its own (fuzz/<target minus fuzz_>.dict) uses it.
        dict="$repo/fuzz/json.dict"
        [[ -f "$repo/fuzz/${target#fuzz_}.dict" ]] && dict="$repo/fuzz/${target#fuzz_}.dict"
        "$bin/$target" "${fork[@]}" -dict="$dict" -max_len="$max_len" -max_total_time="$seconds" \
            -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$artifacts/" \
            "${extra[@]}" "$corpus" "$repo/fuzz/corpus/$target" 2>"$work/$target/log.txt" || status=$?
        grep -aE '^#[0-9]+|^INFO: exiting|^Done|ERROR|SUMMARY|property violated' \
            "$work/$target/log.txt" | cut -c1-200 | tail -n 6 || true
        if [[ $status -ne 0 ]] || compgen -G "$artifacts/*" >/dev/null; then
            failed+=("$target")
            echo "!! $target: exit $status; artifacts in $artifacts, log $work/$target/log.txt"
            echo "   minimise: $bin/$target -minimize_crash=1 -runs=100000 -exact_artifact_path=min.bin $artifacts/<file>"
        fi
    fi
    if [[ $keep -eq 1 ]]; then
        echo "== $target: merging $corpus into fuzz/corpus/$target"
        "$bin/$target" -merge=1 -max_len="$max_len" "$repo/fuzz/corpus/$target" "$corpus" \
            2>"$work/$target/merge.txt"
        tail -n 1 "$work/$target/merge.txt"
    fi
done

if [[ ${#failed[@]} -gt 0 ]]; then
    echo "fuzz.sh: findings in: ${failed[*]}" >&2
    exit 1
fi
echo "fuzz.sh: no findings"
