#!/usr/bin/env bash
# kill -9 during or after typing, RUNS times: the real corvid in a real window under Xvfb, keys
# typed by xdotool at random speed, the process killed at a random moment, then started again:
# "Recuperar documentos" must offer the copy, and the bytes recovered (saved back over the file
# with Ctrl+S) must be the final text when typing had stopped at least 4 s before the kill, and
# otherwise a text the document had within the 4 s before it (with no copy at all, the file's own
# text). Every copy left on disk must name bytes of the size it states (never torn).
# Prints one line per run and a summary; exits 1 if any run failed, 77 if a tool is missing.
#
# Usage: recovery_kill.sh <corvid binary> [runs (200)] [artifacts folder] [timed|any]
#
# "any" (what CTest runs) drops the two rules that depend on how fast a loaded machine writes
# the copies: a recovered text must then only be one the document went through.
set -uo pipefail
corvid=$1 runs=${2:-200} artifacts=${3:-.} states=${4:-timed}

for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/deps.sh e2e)"; exit 77; }
done

work=$(mktemp -d)
cleanup() {
  [[ -n ${typer:-} ]] && kill "$typer" 2>/dev/null
  [[ -n ${app:-} ]] && kill -9 "$app" 2>/dev/null
  [[ -n ${xvfb:-} ]] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/xvfb_session.sh"

now() { date +%s.%N; }
# Whether a file holds the original bytes, its final newline included.
is_original() { local b; b=$(cat "$1"; echo x); [[ "${b%x}" == "$original" ]]; }
# A uniform random number in [low, high).
random_between() { awk -v low="$1" -v high="$2" -v seed="$RANDOM$RANDOM" \
  'BEGIN { srand(seed); printf "%.3f", low + rand() * (high - low) }'; }
# Waits up to $2 seconds for a visible window whose name matches $1; prints its id.
window_named() {
  local deadline=$((SECONDS + $2)) id
  while ((SECONDS <= deadline)); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
    [[ -n $id ]] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
focus() { xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1" 2>/dev/null; }
wait_gone() { for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.05; done; kill -9 "$1" 2>/dev/null; }

# Every metadata file names a bytes file of the size it states.
copies_whole() {
  local meta name size
  for meta in "$1"/corvid/recovery/session-*/*.meta; do
    [[ -e $meta ]] || continue
    name=$(sed -n 's/^copy //p' "$meta") size=$(sed -n 's/^size //p' "$meta")
    [[ $(tail -1 "$meta") == end && -n $name && $(stat -c %s "$(dirname "$meta")/$name" 2>/dev/null) == "$size" ]] \
      || { echo "torn copy: $meta"; return 1; }
  done
}

original=$'[\n  1\n]\n'
letters=abcdefghijklmnopqrstuvwxyz
failures=0 stopped4=0 recovered=0
for run in $(seq "$runs"); do
  dir=$work/run && rm -rf "$dir" && mkdir -p "$dir"
  state=$dir/state doc=$dir/doc.json
  printf '%s' "$original" >"$doc"
  XDG_STATE_HOME=$state "$corvid" "$doc" >"$dir/corvid.log" 2>&1 &
  app=$!
  window=$(window_named 'doc\.json' 30)
  # A loaded X server can refuse a connection it answers a moment later: that is the server's,
  # not the recovery's, so the launch is tried once more (the copies are not touched yet).
  if [[ -z $window ]] && grep -q 'could not connect to display' "$dir/corvid.log" \
    && xdotool getmouselocation >/dev/null 2>&1; then
    wait_gone "$app"; sleep 1
    XDG_STATE_HOME=$state "$corvid" "$doc" >"$dir/corvid.log" 2>&1 &
    app=$!
    window=$(window_named 'doc\.json' 30)
  fi
  [[ -n $window ]] || {
    echo "run $run: FAIL no window"; sed 's/^/  corvid: /' "$dir/corvid.log"
    kill -0 "$xvfb" 2>/dev/null || { echo "  the X server is gone:"; sed 's/^/  Xvfb: /' "$work/xvfb.log"; }
    failures=$((failures + 1)); kill -9 "$app"; continue
  }
  focus "$window"
  sleep 0.3
  xdotool key --clearmodifiers ctrl+2; sleep 0.6
  xdotool key --clearmodifiers ctrl+End; sleep 0.2

  # Keys at a random pace; each line of the log is a key's letter and when it was sent.
  count=$((RANDOM % 25 + 1)) delay=$(random_between 0.04 0.12)
  typed="$dir/typed.log" && : >"$typed"
  (
    for ((k = 0; k < count; k++)); do
      c=${letters:k%26:1}
      echo "$c $(now)" >>"$typed"
      xdotool type --delay 0 "$c"
      sleep "$delay"
    done
  ) &
  typer=$!
  typing_span=$(awk -v n="$count" -v d="$delay" 'BEGIN { printf "%.3f", n * (d + 0.02) }')
  sleep "$(random_between 0 "$(awk -v s="$typing_span" 'BEGIN { print s + 6 }')")"
  killed_at=$(now)
  kill -9 "$app"
  wait "$app" 2>/dev/null
  kill "$typer" 2>/dev/null
  wait "$typer" 2>/dev/null
  typer= app=

  # The texts the document may come back as: each state k (k keys typed) that lasted until at
  # least 4 s before the kill, i.e. whose next key was sent later than that, and the last one.
  mapfile -t lines <"$typed"
  sent=${#lines[@]}
  allowed=()
  text=$original
  for ((k = 0; k <= sent; k++)); do
    if ((k == sent)); then
      allowed+=("$text")
    else
      at=${lines[k]#* }
      [[ $states == any ]] || awk -v at="$at" -v kill="$killed_at" 'BEGIN { exit !(at > kill - 4) }' \
        && allowed+=("$text")
      text+=${lines[k]%% *}
    fi
  done
  final=$text
  last_at=$killed_at
  ((sent > 0)) && last_at=${lines[sent - 1]#* }
  quiet=$(awk -v at="$last_at" -v kill="$killed_at" 'BEGIN { print (kill - at >= 4) ? 1 : 0 }')
  ((quiet)) && stopped4=$((stopped4 + 1))

  verdict=ok
  copies_whole "$state" || verdict="FAIL torn"
  if ls "$state"/corvid/recovery/session-*/*.meta >/dev/null 2>&1; then
    # Started again: the offer, "Recuperar" (the default button), then Ctrl+S over the file.
    XDG_STATE_HOME=$state "$corvid" >"$dir/restart.log" 2>&1 &
    app=$!
    if dialog=$(window_named 'Recuperar documentos' 15); then
      focus "$dialog"
      xdotool key --clearmodifiers Return
      if window=$(window_named 'doc\.json' 10); then
        is_original "$doc" || verdict="FAIL the original was written before saving"
        focus "$window"
        xdotool key --clearmodifiers ctrl+s
        for _ in $(seq 100); do is_original "$doc" || break; sleep 0.05; done
        xdotool key --clearmodifiers ctrl+q
      else
        verdict="FAIL no recovered window"
      fi
    else
      verdict="FAIL no offer although a copy was left"
    fi
    wait_gone "$app"
    app=
    got=$(cat "$doc"; echo x) && got=${got%x}
    recovered=$((recovered + 1))
  else
    got=$original
  fi

  if [[ $verdict == ok ]]; then
    verdict="FAIL recovered a text the document did not have within 4 s"
    for candidate in "${allowed[@]}"; do [[ "$got" == "$candidate" ]] && { verdict=ok; break; }; done
    [[ $states == timed ]] && ((quiet)) && [[ "$got" != "$final" ]] && verdict="FAIL typing had stopped 4 s before, the final text was not recovered"
  fi
  printf 'run %d: %s (typed %d of %d keys, %s s after the last, recovered %d chars)\n' "$run" "$verdict" \
    "$sent" "$count" "$(awk -v a="$last_at" -v b="$killed_at" 'BEGIN { printf "%.2f", b - a }')" \
    "$((${#got} - ${#original}))"
  if [[ $verdict != ok ]]; then
    failures=$((failures + 1))
    mkdir -p "$artifacts" && cp -r "$dir" "$artifacts/recovery-kill-failure-$run" 2>/dev/null
  fi
done

echo "recovery kill: $runs runs, $failures failed; $stopped4 killed at least 4 s after the last key; $recovered restarts through the offer"
((failures == 0))
