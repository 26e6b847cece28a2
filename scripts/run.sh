#!/usr/bin/env bash
# The run command: installs what is missing, builds Corvid and opens it on the given file, or
# on data/sample.json when none is given.
#
#   scripts/run.sh [file.json]
#
# Without a display (a server, a container), run it under a virtual one:
#   xvfb-run -s '-screen 0 1280x1024x24' scripts/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/deps.sh build app
cmake --preset release -DCORVID_TESTS=OFF >/dev/null
cmake --build --preset release --target corvid -j "$(nproc)"

if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  echo "run.sh: no display. Run it under a virtual one:" >&2
  echo "  scripts/deps.sh e2e && xvfb-run -s '-screen 0 1280x1024x24' scripts/run.sh $*" >&2
  exit 1
fi

file=${1:-$root/data/sample.json}
exec build/release/app/shell/corvid "$file"
