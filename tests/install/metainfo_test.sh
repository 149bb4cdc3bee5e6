#!/bin/sh
# What software centres read: the AppStream checker finds no error and no warning, the newest
# release is the version the build has, and the menu entry, the icon and the metainfo all go
# by the one application id. Exits 77 (skipped) where appstream is not installed.
set -u
metainfo=${1:?the metainfo file}
entry=${2:?the desktop entry}
version=${3:?the version}
command -v appstreamcli >/dev/null 2>&1 || exit 77
status=0
fail() {
    echo "FAIL: $*"
    status=1
}

if ! out=$(appstreamcli validate --no-net "$metainfo" 2>&1); then
    fail "appstreamcli validate: $out"
fi
# Errors and warnings fail; infos and pedantic remarks do not.
echo "$out" | grep -E '^ *[EW]: ' && fail "appstreamcli validate reports the lines above"

id=$(basename "$metainfo" .metainfo.xml)
tag() { sed -n "s|.*<$1[^>]*>\([^<]*\)</$1>.*|\1|p" "$metainfo" | head -n 1; }
[ "$(tag id)" = "$id" ] || fail "the component id '$(tag id)' is not the file's name '$id'"
[ "$(tag launchable)" = "$(basename "$entry")" ] ||
    fail "it launches '$(tag launchable)', not $(basename "$entry")"
[ "$(basename "$entry")" = "$id.desktop" ] || fail "the desktop entry is not named $id.desktop"
[ "$(tag icon)" = "$id" ] || fail "its icon is '$(tag icon)', not $id"
icon=$(sed -n 's/^Icon=//p' "$entry")
[ "$icon" = "$id" ] || fail "the desktop entry's icon is '$icon', not $id"

# The newest release comes first.
release=$(grep -m 1 '<release ' "$metainfo")
case $release in
*" version=\"$version\""*) ;;
*) fail "the newest release is not $version: $release" ;;
esac
echo "$release" | grep -Eq ' date="[0-9]{4}-[0-9]{2}-[0-9]{2}"' || fail "$version has no date"
exit $status
