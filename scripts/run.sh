#!/usr/bin/env bash
# The run command: installs what is missing, builds Corvid and opens it on the given file, or
# on data/sample.json when none is given.
#
#   scripts/run.sh [file.json]
#
# Without a display (a server, a container), run it under a virtual one:
#   xvfb-run -s '-screen 0 1280x1024x24' scripts/run.sh
set -euo pipefail
# Named from where the command was given, before the folder changes.
file=$(realpath -- "${1:-$(dirname "$0")/../data/sample.json}")
cd "$(dirname "$0")/.."

scripts/deps.sh build app
# The test command's build folder, configured as it configures it, so neither undoes the other.
cmake --preset release >/dev/null
cmake --build --preset release --target corvid -j "$(nproc)"

if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  echo "run.sh: no display. Run it under a virtual one:" >&2
  echo "  scripts/deps.sh e2e && xvfb-run -s '-screen 0 1280x1024x24' scripts/run.sh $*" >&2
  exit 1
fi

exec build/release/app/shell/corvid "$file"
