#!/bin/sh
# Builds the Debian package from the build tree into a temporary folder and reads it as dpkg
# would: its control fields, its dependencies (every one a package this Debian has, in a
# version that meets the constraint), and its files, exactly. Then the programs run from the
# unpacked tree. Nothing is installed on the machine.
set -u
build=${1:?the build folder}
id=${2:?the application id}
version=${3:?the version}
cpack=${4:?the cpack program}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() {
    echo "FAIL: $*"
    status=1
}

if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    fail "cpack -G DEB"
    exit 1
fi
deb=$work/tessaly_${version}_amd64.deb
[ -s "$deb" ] || {
    fail "cpack made no $(basename "$deb"): $(ls "$work")"
    exit 1
}

field() { dpkg-deb -f "$deb" "$1"; }
for expected in Package=tessaly Version=$version Architecture=amd64 Section=video \
    Priority=optional Homepage=https://github.com/tessaly-app/tessaly; do
    name=${expected%%=*}
    [ "$(field "$name")" = "${expected#*=}" ] || fail "$name is '$(field "$name")'"
done
field Maintainer | grep -Eq '^[^<>]+ <[^<>@ ]+@[^<> ]+>$' ||
    fail "Maintainer is not 'name <address>': $(field Maintainer)"
description=$(field Description)
[ "$(echo "$description" | wc -l)" -ge 3 ] || fail "Description has no long text: $description"
echo "$description" | awk 'length > 80 { exit 1 }' || fail "Description has lines over 80 columns"

# The media libraries are bound at run time: only Depends names them.
depends=$(field Depends)
for required in 'libavcodec59 (>= 7:5.1)' 'libavformat59 (>= 7:5.1)' 'libavutil57 (>= 7:5.1)' \
    'libswscale6 (>= 7:5.1)' 'libswresample4 (>= 7:5.1)' 'libavfilter8 (>= 7:5.1)' \
    libqt6core6 libqt6gui6 libqt6widgets6 libqt6svg6 libqt6network6 libqt6dbus6 libc6 libstdc++6; do
    case ", $depends, " in
    *", $required, "* | *", $required ("*) ;;
    *) fail "Depends names no $required: $depends" ;;
    esac
done
# Each one a real package of this system's Debian, installed here in a version that meets it.
echo "$depends" | tr ',' '\n' | while read -r package relation wanted; do
    wanted=${wanted%)}
    installed=$(dpkg-query -W -f='${db:Status-Status} ${Version}' "$package" 2>/dev/null)
    if [ "${installed%% *}" != installed ]; then
        echo "FAIL: Depends names $package, which is not installed here"
    elif [ -n "$relation" ] &&
        ! dpkg --compare-versions "${installed#* }" "${relation#(}" "$wanted"; then
        echo "FAIL: $package ${installed#* } does not meet ${relation#(} $wanted"
    fi
done >"$work/depends.txt"
[ -s "$work/depends.txt" ] && fail "$(cat "$work/depends.txt")"

# The files, and no other: the programs, their data, the menu entry, icons, metainfo, manual
# pages, completions, the changelog and the licence, all root's; the programs executable.
dpkg-deb -c "$deb" >"$work/contents.txt"
sed -n 's|^-.* \./usr/|usr/|p' "$work/contents.txt" | sort >"$work/files.txt"
{
    echo usr/bin/tessaly
    echo usr/bin/tessaly-cli
    echo usr/share/applications/$id.desktop
    echo usr/share/bash-completion/completions/tessaly-cli
    echo usr/share/doc/tessaly/changelog.gz
    echo usr/share/doc/tessaly/copyright
    echo usr/share/fish/vendor_completions.d/tessaly-cli.fish
    for size in 16 32 48 64 128 256; do
        echo usr/share/icons/hicolor/${size}x${size}/apps/$id.png
    done
    echo usr/share/icons/hicolor/scalable/apps/$id.svg
    echo usr/share/man/man1/tessaly-cli.1.gz
    echo usr/share/man/man1/tessaly.1.gz
    echo usr/share/metainfo/$id.metainfo.xml
    for file in License.txt Tessaly.html Tessaly.ini VideoFormat.dat faq.htm; do
        echo usr/share/tessaly/$file
    done
    echo usr/share/zsh/vendor-completions/_tessaly-cli
} | sort >"$work/expected.txt"
diff "$work/expected.txt" "$work/files.txt" >"$work/files.diff" ||
    fail "the package's files differ from the list (< missing, > extra): $(cat "$work/files.diff")"
grep -v ' root/root ' "$work/contents.txt" && fail "the entries above are not root's"
for program in tessaly tessaly-cli; do
    grep -q "^-rwxr-xr-x .* \./usr/bin/$program\$" "$work/contents.txt" ||
        fail "usr/bin/$program is not an executable of mode 755"
done

# Unpacked, as apt would lay it out: the pages and changelog are gzip files, the programs
# stripped, and they find their data in usr/share/tessaly.
root=$work/root
dpkg-deb -x "$deb" "$root"
for file in man/man1/tessaly.1 man/man1/tessaly-cli.1 doc/tessaly/changelog; do
    gzip -t "$root/usr/share/$file.gz" || fail "$file.gz is no gzip file"
done
first=$(gzip -dc "$root/usr/share/doc/tessaly/changelog.gz" | head -n 1)
[ "$first" = "tessaly ($version) stable; urgency=medium" ] || fail "the changelog begins: $first"
for program in tessaly tessaly-cli; do
    readelf -S "$root/usr/bin/$program" | grep -q '\.debug_info' && fail "$program is not stripped"
done
if command -v appstreamcli >/dev/null 2>&1; then
    appstreamcli validate-tree --no-net "$root" >"$work/tree.txt" 2>&1 ||
        fail "appstreamcli validate-tree: $(cat "$work/tree.txt")"
fi
export XDG_CONFIG_HOME="$work/config" HOME="$work/home"
presets=$("$root/usr/bin/tessaly-cli" presets 2>&1) || fail "tessaly-cli presets: $presets"
[ "$(echo "$presets" | wc -l)" -eq 29 ] || fail "tessaly-cli presets: $presets"
window=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/tessaly" --version 2>&1)
case $window in "tessaly $version (engine "*) ;; *) fail "tessaly --version: $window" ;; esac

[ $status -eq 0 ] && echo "$(basename "$deb"): fields, dependencies and files as expected"
exit $status
