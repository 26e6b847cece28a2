#!/usr/bin/env bash
# End to end: open a fixture, switch to text, type, switch back, edit a value in the tree, undo,
# save and compare the saved bytes; rename a key with F2 and save again; then close with unsaved
# work and cancel. Screenshots of both modes go to the artifacts folder.
# Usage: end_to_end.sh <corvid binary> <this source folder> <artifacts folder>
set -uo pipefail
corvid=$1 source=$2 artifacts=$3

for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/deps.sh e2e)"; exit 77; }
done

work=$(mktemp -d)
cleanup() {
  [[ -n ${app:-} ]] && kill "$app" 2>/dev/null
  [[ -n ${xvfb:-} ]] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; import -window root "$artifacts/e2e-failure.png" 2>/dev/null; exit 1; }

source "$(dirname "$0")/../../scripts/xvfb_session.sh"
export XDG_STATE_HOME=$work/state
cp "$source/fixture.json" "$work/doc.json"
"$corvid" "$work/doc.json" >"$work/corvid.log" 2>&1 &
app=$!

window=$(timeout 15 xdotool search --sync --onlyvisible --name 'doc\.json' | head -1)
[[ -n $window ]] || fail "no window for doc.json"
xdotool windowfocus --sync "$window" 2>/dev/null
sleep 0.5
key() { xdotool key --clearmodifiers "$@"; sleep 0.4; }
import -window root "$artifacts/e2e-tree.png"

# Text mode: 1 becomes 12.
key ctrl+2
key ctrl+Home Down End Left
xdotool type --delay 50 '2'; sleep 0.6
import -window root "$artifacts/e2e-text.png"

# Tree mode: "a" becomes 7, and undo brings back 12.
key ctrl+1
sleep 0.5
key Home Down Return
key ctrl+a
xdotool type --delay 50 '7'
key Return
key ctrl+z
key ctrl+s

# Waits for the file to hold exactly the expected bytes (the save writes on a worker).
saved_as() {
  for _ in $(seq 50); do
    [[ "$(cat "$work/doc.json"; echo x)" == "$1"$'\nx' ]] && return
    sleep 0.1
  done
  echo "saved bytes:"; od -c "$work/doc.json" | head -20
  fail "the saved bytes differ from the expected ones ($2)"
}
saved_as "$(printf '{\n  "a": 12,\n  "b": [\n    true,\n    null\n  ]\n}\n')" "value edit"

# F2 renames the key of the number member "a" to "c".
key Home Down F2
key ctrl+a
xdotool type --delay 50 'c'
key Return
key ctrl+s
expected=$(printf '{\n  "c": 12,\n  "b": [\n    true,\n    null\n  ]\n}\n')
saved_as "$expected" "key renamed with F2"

# Unsaved work (the rename undone), then close and cancel: the window stays, the file too.
key ctrl+z
key ctrl+w
prompt=$(timeout 5 xdotool search --sync --onlyvisible --name '^Corvid$' | head -1)
[[ -n $prompt ]] || fail "no prompt before closing unsaved work"
import -window root "$artifacts/e2e-close-prompt.png"
key Escape
sleep 0.5
kill -0 "$app" 2>/dev/null || fail "corvid quit although closing was cancelled"
xdotool search --onlyvisible --name 'doc\.json' >/dev/null || fail "the window closed although closing was cancelled"
[[ "$(cat "$work/doc.json"; echo x)" == "$expected"$'\nx' ]] || fail "cancelling the close changed the file"

# Save and close the last window: corvid quits by itself, with status 0, and a sanitized build
# has reported nothing (its leak check runs at that exit). Without a window manager the focus
# does not come back from the prompt by itself.
xdotool windowfocus --sync "$window" 2>/dev/null
sleep 0.3
key ctrl+s
key ctrl+w
for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app" 2>/dev/null && fail "corvid did not quit when its last window closed"
wait "$app"
status=$?
app=
if grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$work/corvid.log"; then
  cat "$work/corvid.log"
  fail "the sanitizers reported errors"
fi
[[ $status -eq 0 ]] || { cat "$work/corvid.log"; fail "corvid exited with status $status"; }

echo "PASS: end to end; screenshots in $artifacts"
