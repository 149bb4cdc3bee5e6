#!/bin/sh
# How Tessaly copes with a large catalogue and a large queue:
#   [ADDED=N] bench/scale.sh [PRESETS [ROWS]]   (defaults 10000 and 10000)
# Makes a settings file of PRESETS output format presets (the shipped ones, then copies of the
# first under titles of their own) and times, each with /usr/bin/time (seconds and peak
# memory): `tessaly-cli presets` and a 1 s conversion with the last preset. Then
# tessaly-queue-bench times a queue of ROWS rows: writing and reading queue.json, a save of the
# window's queue store (its thread's part and the write), listing the rows in the window's job
# list and giving each its picture, then the window itself with a restored queue of ROWS rows
# (opening, the shown rows' pictures, peak memory) and ADDED files (default 1000) handed to it
# at once (rows shown, all read, the longest wait of its event loop); tessaly-pictures-bench
# the pictures of a restored queue of 50 rows, decoded and then from the cache. BUILD sets the
# build folder (default build).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD:-$root/build}"
presets=${1:-10000}
rows=${2:-10000}
added=${ADDED:-1000}
command -v /usr/bin/time >/dev/null || { echo "bench needs /usr/bin/time (apt-get install time)"; exit 1; }

. "$root/bench/lib.sh"
bench_build tessaly-cli tessaly-mkmedia tessaly-queue-bench \
    tessaly-pictures-bench tessaly_catalogue_files

bench_work
mkdir -p "$XDG_CONFIG_HOME/Tessaly" "$work/out"
cli="$build/cli/tessaly-cli"

# The shipped presets, then copies of the first up to PRESETS, FormatNum saying how many.
awk -v total="$presets" '
    /^\[/ { first = $0 == "[VideoFormat0]" }
    first && /=/ && !/^Title=/ { keys = keys $0 "\n" }
    /^FormatNum=/ { shipped = substr($0, 11) + 0; $0 = "FormatNum=" total }
    { print }
    END {
        for (i = shipped; i < total; i++)
            printf "\n[VideoFormat%d]\nTitle=Preset %d of the bench (*.mp4)\n%s", i, i, keys
    }' "$build/catalogue/Tessaly.ini" >"$XDG_CONFIG_HOME/Tessaly/Tessaly.ini"
"$build/tools/mkmedia/tessaly-mkmedia" --duration 1 --size 320x240 mp4-h264-aac "$work/clip.mp4" >/dev/null

# timed NAME COMMAND...: one run, its seconds and peak memory.
timed() {
    name=$1
    shift
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >"$work/log" 2>&1 ||
        { echo "$name failed:"; tail -5 "$work/log"; exit 1; }
    read -r seconds kib <"$work/time"
    printf '%-34s %8.2f s %8d MiB\n' "$name" "$seconds" $((kib / 1024))
}

echo "$(date -u +%F), $(nproc) cores, $(sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | head -1)"
timed "presets, $presets presets" "$cli" presets
timed "1 s clip, preset $((presets - 1))" "$cli" convert --preset $((presets - 1)) --overwrite \
    --output-dir "$work/out" "$work/clip.mp4"
cp "$build/catalogue/Tessaly.ini" "$work/window.ini"
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$build/bench/tessaly-queue-bench" "$rows" \
    "$work/clip.mp4" "$work/window.ini" "$added" 2>/dev/null
"$build/bench/tessaly-pictures-bench" "$work/clip.mp4" 50 2>/dev/null
