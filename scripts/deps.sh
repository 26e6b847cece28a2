#!/usr/bin/env bash
# Installs, with apt-get, the Debian 12 packages the given groups need; skips what is present.
# Groups: build, test, sanitize, bench, app, e2e (a real window under Xvfb, with screenshots),
# package (cpack's Debian package and the validators of its desktop files). Runs through sudo when not root.
set -euo pipefail

declare -A group=(
  [build]="g++ cmake ninja-build pkg-config libicu-dev python3-jsonschema"
  [test]="libgtest-dev locales clang-format json-schema-test-suite"
  [sanitize]="clang-19 libclang-rt-19-dev"
  [bench]="libbenchmark-dev rapidjson-dev libsimdjson-dev python3 mousepad xvfb xauth"
  [app]="qt6-base-dev qt6-translations-l10n fonts-dejavu-core"
  [e2e]="xvfb xauth xdotool x11-utils imagemagick"
  [package]="dpkg-dev fakeroot desktop-file-utils appstream shared-mime-info groff-base"
)

wanted=()
for g in "$@"; do
  [[ -n "${group[$g]:-}" ]] || { echo "deps.sh: unknown group '$g'" >&2; exit 2; }
  for pkg in ${group[$g]}; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      wanted+=("$pkg")
    fi
  done
done

as_root() { if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo "$@"; fi; }

if ((${#wanted[@]})); then
  echo "Installing: ${wanted[*]}"
  as_root apt-get update -q
  DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -q --no-install-recommends "${wanted[@]}"
fi

# The locale tests compare results under a decimal-comma locale.
if [[ " $* " == *" test "* ]] && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  echo "Generating the de_DE.UTF-8 locale"
  as_root sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
  as_root locale-gen >/dev/null
fi
