#!/usr/bin/env bash
# One Corvid per user, in real windows under Xvfb: ten `corvid FILE` launches at once (one of
# them a name that is not UTF-8) open ten windows in one process, and the other nine exit; the
# same ten again, given relative to another folder, open none twice; a launch naming a file open
# already brings its window forward; the launch-argument rules hold ("--", unknown options); a
# launch naming no file opens a new document there; a launch with no runtime folder runs alone;
# quitting takes the socket away.
# Usage: single_instance.sh <corvid binary>
set -uo pipefail
corvid=$1

for tool in Xvfb xdotool xwininfo; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/deps.sh e2e)"; exit 77; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}" ${alone:-}; do kill "$pid" 2>/dev/null; done
  [[ -n ${xvfb:-} ]] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  for log in "$work"/log.*; do [[ -s $log ]] && sed "s/^/  ${log##*/}: /" "$log"; done
  exit 1
}

# A runtime folder of this test's own: neither another test's Corvid nor the user's is reached.
source "$(dirname "$0")/../../scripts/xvfb_session.sh"
export XDG_STATE_HOME=$work/state
mkdir "$work/files"
names=()
for i in $(seq 0 8); do names+=("f$i.json"); done
names+=($'caf\xe9.json')
for name in "${names[@]}"; do printf '{"n": 1}\n' >"$work/files/$name"; done
# How each name shows in a title: a byte that is not UTF-8 as U+FFFD.
shown() { [[ $1 == $'caf\xe9.json' ]] && echo 'caf�.json' || echo "$1"; }

# The visible windows: "pid<TAB>title" a line.
windows() {
  local id
  for id in $(xdotool search --onlyvisible --name '\.json' 2>/dev/null); do
    printf '%s\t%s\n' "$(xdotool getwindowpid "$id" 2>/dev/null)" "$(xdotool getwindowname "$id" 2>/dev/null)"
  done
}
# Launches every name at once, each its own corvid, from the folder $2 with the names relative to
# it; leaves their pids in `launched`.
launch_all() {
  launched=()
  local name n=$1 from=$2 prefix=$3
  for name in "${names[@]}"; do
    (cd "$from" && exec "$corvid" "$prefix$name") >"$work/log.$n.${#launched[@]}" 2>&1 &
    launched+=($!)
    pids+=($!)
  done
}
running() { local pid alive=(); for pid in "$@"; do kill -0 "$pid" 2>/dev/null && alive+=("$pid"); done; echo "${alive[@]}"; }
# Each title names one file, each file once, every window belongs to process $1.
check_windows() {
  local list name count
  list=$(windows)
  [[ $(wc -l <<<"$list") == "${#names[@]}" ]] || fail "$2: ${#names[@]} windows expected, saw:
$list"
  [[ -z $(cut -f1 <<<"$list" | grep -vx "$1") ]] || fail "$2: windows of another process:
$list"
  for name in "${names[@]}"; do
    count=$(cut -f2 <<<"$list" | grep -cF "$(shown "$name")")
    [[ $count == 1 ]] || fail "$2: $name shows in $count windows:
$list"
  done
}

# Ten at once: one process stays with ten windows, nine hand their file over and end well.
launch_all 1 "$work" files/
first=("${launched[@]}")
for _ in $(seq 600); do
  (($(windows | wc -l) >= ${#names[@]})) && [[ $(running "${first[@]}" | wc -w) == 1 ]] && break
  sleep 0.1
done
primary=$(running "${first[@]}")
[[ $(wc -w <<<"$primary") == 1 ]] || fail "running after ten launches: ${primary:-none}"
for pid in "${first[@]}"; do
  [[ $pid == "$primary" ]] && continue
  wait "$pid"; status=$?
  [[ $status == 0 ]] || fail "a launch that handed its file over ended with $status"
done
[[ -S $XDG_RUNTIME_DIR/corvid-instance ]] || fail "no socket in the runtime folder"
check_windows "$primary" "ten launches"

# The same ten again, from another folder (a name reaches the instance made absolute): every
# launch ends, and no file opens a second time.
mkdir "$work/files/sub"
launch_all 2 "$work/files/sub" ../
again=("${launched[@]}")
for _ in $(seq 600); do [[ -z $(running "${again[@]}") ]] && break; sleep 0.1; done
[[ -z $(running "${again[@]}") ]] || fail "launches of open files did not end"
for pid in "${again[@]}"; do wait "$pid" || fail "a launch of an open file ended with $?"; done
check_windows "$primary" "the same ten again"

# A file open already: its window comes to the top of the others. (Whether it takes the focus
# is the window manager's call, made with the launch's activation token; there is none here.)
topmost() { xwininfo -root -children | grep -m1 -o '"[^"]*\.json[^"]*"'; }
(cd "$work/files" && "$corvid" f2.json) >"$work/log.raise" 2>&1 || fail "the raising launch ended with $?"
for _ in $(seq 100); do [[ $(topmost) == *f2.json* ]] && break; sleep 0.1; done
[[ $(topmost) == *f2.json* ]] || fail "the window of f2.json did not come forward; on top: $(topmost)"
(cd "$work/files" && "$corvid" f7.json) >"$work/log.raise" 2>&1 || fail "the raising launch ended with $?"
for _ in $(seq 100); do [[ $(topmost) == *f7.json* ]] && break; sleep 0.1; done
[[ $(topmost) == *f7.json* ]] || fail "the window of f7.json did not come forward; on top: $(topmost)"
check_windows "$primary" "after bringing two forward"

# The launch's own rules hold before anything is handed over: an unknown option is refused
# there, and after "--" a name that looks like an option is a file.
(cd "$work/files" && "$corvid" -stylesheet=x.qss) >"$work/log.refused" 2>&1
status=$?
[[ $status == 2 ]] || fail "an unknown option ended with $status, not 2"
printf '{}\n' >"$work/files/-stylesheet=x.qss"
(cd "$work/files" && "$corvid" -- -stylesheet=x.qss) >"$work/log.dashes" 2>&1 || fail "corvid -- -stylesheet=x.qss ended with $?"
window=$(timeout 30 xdotool search --sync --onlyvisible --name 'stylesheet=x\.qss' | head -1)
[[ -n $window && $(xdotool getwindowpid "$window") == "$primary" ]] || fail "the file after -- did not open in the instance"

# A launch naming no file: a new document, in the instance.
"$corvid" >"$work/log.new" 2>&1 || fail "a launch without files ended with $?"
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Sin t' | head -1)
[[ -n $window && $(xdotool getwindowpid "$window") == "$primary" ]] || fail "a launch without files opened no new document in the instance"

# No runtime folder: the launch runs by itself, in a process of its own.
printf '[]\n' >"$work/files/g.json"
(cd "$work/files" && exec env -u XDG_RUNTIME_DIR "$corvid" g.json) >"$work/log.alone" 2>&1 &
alone=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name 'g\.json' | head -1)
[[ -n $window && $(xdotool getwindowpid "$window") == "$alone" ]] || fail "no window of its own for a launch without a runtime folder"
kill "$alone"; wait "$alone" 2>/dev/null; alone=

# Quitting ends the instance and takes its socket away.
other=$(xdotool search --onlyvisible --name 'f5\.json' | head -1)
xdotool windowfocus --sync "$other" 2>/dev/null
xdotool key --clearmodifiers ctrl+q
for _ in $(seq 100); do kill -0 "$primary" 2>/dev/null || break; sleep 0.1; done
kill -0 "$primary" 2>/dev/null && fail "Ctrl+Q did not quit"
[[ -e $XDG_RUNTIME_DIR/corvid-instance ]] && fail "the socket stayed after quitting"
echo "PASS"
