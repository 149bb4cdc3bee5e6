#!/bin/sh
# The one-thread cost of each picture encoder the presets use, in nanoseconds of one core a
# pixel: the figures behind the engine's thread plan (engine/ThreadPlan.cpp).
#   bench/costs.sh [SOURCE]
# SOURCE (default: a 20 s 1280x720 High-profile H.264 clip written by tessaly-mkmedia) is
# scaled to 640x480 and encoded with one codec thread; a run that only scales is taken off.
# Environment: BUILD (default build), RUNS (default 3: the fastest counts).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
runs=${RUNS:-3}
cli="$build/cli/tessaly-cli"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source=${1:-}
if [ -z "$source" ]; then
    source="$work/source.mp4"
    kind=bench-h264-high
    "$build/tools/mkmedia/tessaly-mkmedia" --list | grep -qx "$kind" || kind=mp4-h264-aac
    "$build/tools/mkmedia/tessaly-mkmedia" --duration 20 --size 1280x720 --rate 25 "$kind" "$source"
fi
pictures=$(( $("$cli" probe --json "$source" | tr ',' '\n' | sed -n 's/.*"frames": *\([0-9]*\).*/\1/p' | head -n 1) + 0 ))
[ "$pictures" -gt 0 ] || pictures=$(( 20 * 25 ))
pixels=$(( 640 * 480 ))

# seconds OPTION...: the fewest processor seconds of RUNS conversions of the source.
seconds() {
    best=""
    i=0
    while [ $i -lt "$runs" ]; do
        if ! /usr/bin/time -f '%U %S' -o "$work/time" "$cli" run --quiet --threads 1 \
            --option s=640x480 --option an= "$@" "$source" "$work/out.null" >"$work/log" 2>&1; then
            echo -
            return
        fi
        t=$(awk '{print $1 + $2}' "$work/time")
        best=$(awk -v a="$t" -v b="${best:-$t}" 'BEGIN {print (a < b ? a : b)}')
        i=$((i + 1))
    done
    echo "$best"
}

base=$(seconds --option f=null --option vcodec=rawvideo)
printf '%-12s %10s\n' encoder 'ns/pixel'
for encoder in mpeg4 mpeg2video mpeg1video flv wmv2 h263p msmpeg4 \
    "libx264 --option crf=23" "libx265 --option crf=26" "libsvtav1 --option crf=35 --option preset=8" \
    "libvpx-vp9 --option crf=32 --option b=0" "libtheora --option q=6"; do
    set -- $encoder
    name=$1
    shift
    options=""
    while [ $# -gt 0 ]; do
        options="$options $1 $2"
        shift 2
    done
    # shellcheck disable=SC2086
    t=$(seconds --option f=null --option "vcodec=$name" $options)
    [ "$t" = - ] && { printf '%-12s %10s\n' "$name" failed; continue; }
    awk -v n="$name" -v t="$t" -v b="$base" -v f="$pictures" -v p="$pixels" \
        'BEGIN {printf "%-12s %10.1f\n", n, (t - b) * 1e9 / (f * p)}'
done
