#!/bin/sh
# A queue of many short files through `tessaly-cli convert`:
#   bench/many.sh [FILES]   (default 2000)
# Writes one 0.2 s 160x120 H.264/AAC clip with tessaly-mkmedia, links it under FILES names and
# converts them all with PRESET (default 27: every stream copied into Matroska, so that
# opening and planning weigh most) at JOBS files at once (default 2). Each run is timed with
# /usr/bin/time (seconds, peak memory) while tessaly-opens counts the opens of the sources.
# BEFORE=path/to/another/tessaly-cli runs that one too, in rounds with ours (RUNS rounds,
# default 1), for a before/after table. BUILD sets the build folder (default build).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD:-$root/build}"
files=${1:-2000}
preset=${PRESET:-27}
jobs=${JOBS:-2}
runs=${RUNS:-1}
command -v /usr/bin/time >/dev/null || { echo "bench needs /usr/bin/time (apt-get install time)"; exit 1; }

. "$root/bench/lib.sh"
bench_build tessaly-cli tessaly-mkmedia tessaly-opens

bench_work
mkdir -p "$work/in"
"$build/tools/mkmedia/tessaly-mkmedia" --duration 0.2 --size 160x120 mp4-h264-aac "$work/clip.mp4" >/dev/null
i=0
while [ "$i" -lt "$files" ]; do
    ln "$work/clip.mp4" "$work/in/clip$i.mp4"
    i=$((i + 1))
done
find "$work/in" -name '*.mp4' | sort >"$work/list"

# run NAME CLI: one conversion of every file; its seconds, peak memory and the sources' opens.
run() {
    rm -rf "$work/out"
    /usr/bin/time -f "%e %M" -o "$work/time" "$build/bench/tessaly-opens" "$work/in" \
        "$2" convert --quiet --preset "$preset" --jobs "$jobs" --output-dir "$work/out" \
        --from-list "$work/list" >"$work/opens" 2>"$work/log" ||
        { echo "$1 failed:"; tail -5 "$work/log"; exit 1; }
    read -r seconds kib <"$work/time"
    read -r opens opened <"$work/opens"
    made=$(find "$work/out" -name '*.mkv' | wc -l)
    printf '| %-6s | %6d | %8.2f | %8d | %8d | %6.2f |\n' "$1" "$made" "$seconds" \
        $((kib / 1024)) "$opens" "$(echo "$opens $opened" | awk '{ print $1 / $2 }')"
}

echo "$(date -u +%F), $(nproc) cores, $(sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | head -1)"
echo "$files links of one 0.2 s clip, preset $preset, $jobs at once"
echo "| build  | files  | wall s   | peak MiB | opens    | a file |"
echo "|--------|-------:|---------:|---------:|---------:|-------:|"
round=0
while [ "$round" -lt "$runs" ]; do
    [ -n "${BEFORE:-}" ] && run before "$BEFORE"
    run ours "$build/cli/tessaly-cli"
    round=$((round + 1))
done
