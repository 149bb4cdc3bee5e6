#!/bin/sh
# Installs the build tree into a temporary prefix and runs the programs from there, as a user
# with a fresh configuration folder would: the files are in place, tessaly-cli lists the
# presets and the window starts (under Xvfb when there is one) and quits by itself.
set -u
build=${1:?the build folder}
id=${2:?the application id}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
status=0
fail() {
    echo "FAIL: $*"
    status=1
}

if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
    cat "$work/install.log"
    fail "cmake --install"
    exit 1
fi

for file in bin/tessaly bin/tessaly-cli \
    share/tessaly/Tessaly.html share/tessaly/faq.htm share/tessaly/License.txt \
    share/tessaly/Tessaly.ini share/tessaly/VideoFormat.dat \
    share/applications/$id.desktop share/icons/hicolor/scalable/apps/$id.svg \
    share/metainfo/$id.metainfo.xml \
    share/man/man1/tessaly-cli.1 share/man/man1/tessaly.1 \
    share/bash-completion/completions/tessaly-cli share/zsh/vendor-completions/_tessaly-cli \
    share/fish/vendor_completions.d/tessaly-cli.fish; do
    [ -s "$prefix/$file" ] || fail "$file is missing or empty"
done
for program in bin/tessaly bin/tessaly-cli; do
    [ -x "$prefix/$program" ] || fail "$program is not executable"
done
# The programs and nothing else: no test tools, no plug-ins, no library folder.
programs=$(cd "$prefix/bin" && ls | tr '\n' ' ')
[ "$programs" = "tessaly tessaly-cli " ] || fail "bin holds: $programs"
[ ! -e "$prefix/bin/LibAV" ] || fail "a LibAV folder was installed"

# Each PNG is a picture of its size: the width and height of its header.
for size in 16 32 48 64 128 256; do
    png=$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png
    if [ ! -s "$png" ]; then
        fail "${size}x${size} icon is missing"
        continue
    fi
    signature=$(od -An -tx1 -N8 "$png" | tr -d ' \n')
    [ "$signature" = "89504e470d0a1a0a" ] || fail "${size}x${size} icon is no PNG"
    dimensions=$(od -An -tu1 -j16 -N8 "$png" | tr -s ' \n' ' ')
    expected=$(printf ' 0 0 %d %d 0 0 %d %d ' $((size / 256)) $((size % 256)) \
        $((size / 256)) $((size % 256)))
    [ "$dimensions" = "$expected" ] || fail "${size}x${size} icon measures$dimensions"
done

# A user who never ran Tessaly: the settings come from the installed data folder.
export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" XDG_CACHE_HOME="$work/cache"
export HOME="$work/home"
mkdir -p "$HOME"
if "$prefix/bin/tessaly-cli" presets >"$work/presets.txt" 2>"$work/presets.err"; then
    lines=$(wc -l <"$work/presets.txt")
    [ "$lines" -eq 29 ] || fail "tessaly-cli presets listed $lines presets, not 29"
    grep -qxF ' 0  MP4 MPEG-4 Video (*.mp4)' "$work/presets.txt" || fail "no MP4 preset 0"
    grep -qxF '17  MPEG-2/SVCD/DVD Video (*.mpg)' "$work/presets.txt" || fail "no MPEG-2 preset 17"
    grep -qxF '28  MP4, no re-encoding (*.mp4)' "$work/presets.txt" || fail "no remux preset 28"
    [ -s "$XDG_CONFIG_HOME/Tessaly/Tessaly.ini" ] || fail "no user settings file was made"
else
    cat "$work/presets.txt" "$work/presets.err"
    fail "tessaly-cli presets"
fi

# The window: shown, its start checks done (the media libraries bound), then it quits.
if command -v xvfb-run >/dev/null 2>&1; then
    QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" \
        "$prefix/bin/tessaly" --quit-after-start >"$work/window.log" 2>&1
else
    QT_QPA_PLATFORM=offscreen "$prefix/bin/tessaly" --quit-after-start >"$work/window.log" 2>&1
fi
window=$?
if [ $window -ne 0 ]; then
    cat "$work/window.log"
    fail "the installed window exited with status $window"
fi

[ $status -eq 0 ] && echo "installed into a temporary prefix: files, presets and window as expected"
exit $status
