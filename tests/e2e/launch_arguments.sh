#!/usr/bin/env bash
# Corvid's arguments never reach Qt: in a folder holding an empty file "-platformpluginpath",
# a folder "-platformpluginpath.d/" with a library posing as a Qt plugin, a file
# "-stylesheet=x.qss" and x.qss, "corvid *" loads neither; "corvid -- *" opens each as a file.
# A plain Qt application given the same arguments loads both, which shows the folder is real.
# File names that are not UTF-8 or hold a right-to-left override open and show in the titles.
# Usage: launch_arguments.sh <corvid> <plain Qt application> <fake plugin library>
set -uo pipefail
corvid=$1 plain=$2 plugin=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

export QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state
export XDG_RUNTIME_DIR=$work/runtime LAUNCH_MARK=$work/plugin-ran
# A theme name of the fake plugin's own: an installed theme plugin would otherwise come first.
export QT_QPA_PLATFORMTHEME=launch-test
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
folder=$work/folder
mkdir "$folder" && cd "$folder" || exit 1
: > ./-platformpluginpath
mkdir ./-platformpluginpath.d && cp "$plugin" ./-platformpluginpath.d/
printf '* { color: red; }\n' > x.qss
: > ./-stylesheet=x.qss
printf '{"a": 1}\n' > $'caf\xe9.json'
printf '[]\n' > $'factura\u202enosj.json'

# The control: Qt reading these names loads the plugin and the style sheet.
control=$(timeout 20 "$plain" * 2>&1)
[[ -e $LAUNCH_MARK ]] || fail "the control did not load the plugin: $control"
[[ $control == *"style sheet: file:///x.qss"* ]] || fail "the control took no style sheet: $control"
rm -f "$LAUNCH_MARK"

# corvid *: the first name is an unknown option, refused before anything starts.
refused=$(CORVID_LAUNCH_CHECK=1 timeout 20 "$corvid" * 2>&1 >/dev/null)
status=$?
[[ $status == 2 ]] || fail "corvid * ended with $status, not 2"
[[ $refused == *"corvid: opción desconocida «-platformpluginpath»"* ]] || fail "no error: $refused"
[[ -e $LAUNCH_MARK ]] && fail "corvid * loaded the plugin"

# corvid -- *: every name is a file, the plugin's folder included; nothing is loaded.
shown=$(CORVID_LAUNCH_CHECK=1 timeout 20 "$corvid" -- * 2>/dev/null)
status=$?
[[ $status == 0 ]] || fail "corvid -- * ended with $status: $shown"
[[ -e $LAUNCH_MARK ]] && fail "corvid -- * loaded the plugin"
expected=$(sort <<END
alert: «⁨-platformpluginpath.d⁩» es una carpeta, no un archivo.
window: ⁨-platformpluginpath⁩[*]
window: ⁨-stylesheet=x.qss⁩[*]
window: ⁨x.qss⁩[*]
window: ⁨caf�.json⁩[*]
window: ⁨factura�nosj.json⁩[*]
style sheet: 
END
)
[[ $(sort <<<"$shown") == "$expected" ]] || fail "corvid -- * showed:
$shown"

# Options: help and version print without a window; a file named like an option opens after --.
"$corvid" --help | grep -q '^Uso: corvid' || fail "no usage"
"$corvid" --version | grep -q '^Corvid ' || fail "no version"
printf '{}\n' > ./-h
shown=$(CORVID_LAUNCH_CHECK=1 timeout 20 "$corvid" -- -h 2>/dev/null)
[[ $shown == *"window: ⁨-h⁩[*]"* ]] || fail "corvid -- -h showed: $shown"
echo "PASS"
