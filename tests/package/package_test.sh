#!/usr/bin/env bash
# Usage: package_test.sh BUILD_DIR APP_ID VERSION
# Makes the Debian package with cpack, unpacks it into a temporary root, and checks what a user
# installing it gets: the files in their places, dependencies that are Debian packages (the
# libraries' from dpkg-shlibdeps), a desktop entry, AppStream metadata and manual page that pass
# their validators, and the MIME association for every JSON type the system knows.
# Exits 77 (skipped) when the package tools are missing (scripts/deps.sh package).
set -uo pipefail
build=$1 id=$2 version=$3

for tool in cpack dpkg-deb dpkg-shlibdeps dpkg-query desktop-file-validate appstreamcli man; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing (scripts/deps.sh package)"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
deb="$work/out/corvid_${version}_amd64.deb"
[[ -f $deb ]] || { ls "$work/out"; echo "FAIL: no $(basename "$deb")"; exit 1; }

field() { dpkg-deb --field "$deb" "$1"; }
[[ $(field Package) == corvid ]] || fail "Package is '$(field Package)'"
[[ $(field Version) == "$version" ]] || fail "Version is '$(field Version)'"
[[ $(field Architecture) == amd64 ]] || fail "Architecture is '$(field Architecture)'"

# Every dependency names a Debian package: one installed here, since the binary was built
# against them. The shared libraries come with the versions dpkg-shlibdeps found.
depends=$(field Depends)
echo "Depends: $depends"
IFS=',' read -ra clauses <<<"$depends"
for clause in "${clauses[@]}"; do
  IFS='|' read -ra alternatives <<<"$clause"
  for alternative in "${alternatives[@]}"; do
    name=$(awk '{print $1}' <<<"$alternative")
    dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q 'install ok installed' \
      || fail "dependency '$name' is not a Debian package installed here"
  done
done
for library in libc6 libstdc++6 libqt6widgets6 libqt6gui6 libqt6core6 libicu72 qt6-qpa-plugins; do
  grep -Eq "(^|, )${library//+/\\+}( \(>= [^)]+\))?(,|$)" <<<"$depends" || fail "Depends lacks $library"
done
grep -Eq "(^|, )libqt6widgets6 \(>= " <<<"$depends" || fail "libqt6widgets6 has no version from dpkg-shlibdeps"

# Everything belongs to root, as dpkg will install it.
if dpkg-deb --contents "$deb" | awk '{print $2}' | grep -v '^root/root$' | grep -q .; then
  fail "files not owned by root/root"
fi

root="$work/root"
dpkg-deb --extract "$deb" "$root"
expected=(
  usr/bin/corvid
  "usr/share/applications/$id.desktop"
  "usr/share/icons/hicolor/scalable/apps/$id.svg"
  "usr/share/metainfo/$id.metainfo.xml"
  usr/share/man/man1/corvid.1.gz
)
for file in "${expected[@]}"; do
  [[ -f $root/$file ]] || fail "missing /$file"
done
actual=$(cd "$root" && find . -type f | sed 's|^\./||' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
[[ $actual == "$wanted" ]] || fail "unexpected files: $(comm -23 <(echo "$actual") <(echo "$wanted") | tr '\n' ' ')"

[[ -x $root/usr/bin/corvid ]] || fail "/usr/bin/corvid is not executable"
out=$("$root/usr/bin/corvid" --version 2>&1)
[[ $out == "Corvid $version" ]] || fail "corvid --version says '$out'"

desktop="$root/usr/share/applications/$id.desktop"
report=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate"
echo "$report" | grep -Ei 'error|warning' && fail "desktop-file-validate reports"
grep -qx "Icon=$id" "$desktop" || fail "desktop entry's icon is not $id"
grep -qx 'Exec=corvid -- %F' "$desktop" || fail "desktop entry's Exec line"

metainfo="$root/usr/share/metainfo/$id.metainfo.xml"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
grep -q "<release version=\"$version\"" "$metainfo" || fail "metainfo has no release $version"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" \
  || fail "metainfo does not launch $id.desktop"

manual="$root/usr/share/man/man1/corvid.1.gz"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$manual" 2>&1 >/dev/null)
[[ -z $warnings ]] || fail "man page warnings: $warnings"
LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$manual" 2>/dev/null | grep -q -- '--version' \
  || fail "man page does not describe --version"

# The desktop offers Corvid for application/json and every type shared-mime-info derives from it.
mime_line=$(grep '^MimeType=' "$desktop")
subclasses=/usr/share/mime/subclasses
json_types=(application/json)
if [[ -f $subclasses ]]; then
  frontier=(application/json)
  while ((${#frontier[@]})); do
    parent=${frontier[0]} frontier=("${frontier[@]:1}")
    while read -r child; do
      [[ " ${json_types[*]} " == *" $child "* ]] && continue
      json_types+=("$child") frontier+=("$child")
    done < <(awk -v p="$parent" '$2 == p {print $1}' "$subclasses")
  done
fi
for type in "${json_types[@]}"; do
  [[ "$mime_line" == *"=$type;"* || "$mime_line" == *";$type;"* ]] || fail "MimeType lacks $type"
  grep -q "<mediatype>$type</mediatype>" "$metainfo" || fail "metainfo lacks mediatype $type"
done
((${#json_types[@]} > 1)) || fail "no JSON subtypes found in $subclasses"

((failures == 0)) && echo "package: corvid_${version}_amd64.deb checked"
exit $((failures > 0))
