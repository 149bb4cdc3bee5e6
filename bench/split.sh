#!/bin/sh
# convert --split against one run, with the H.264 constant-quality preset:
#   bench/split.sh [SECONDS [SIZE]]   (defaults 600 and 1920x1080)
# Writes a source of SECONDS with tessaly-mkmedia (KIND, default mp4-h264-aac; a keyframe
# every second), then times
#   (a) one run pinned to one core, against two processes pinned to a core each making the
#       pieces (--split 2 --shard 1/2 and 2/2 into a shared --chunk-dir, standing in for two
#       one-core machines) and the join; the target is at most 0.6 of the one run's time;
#   (b) one run on every core this script may use, against --split auto on them.
# Each output's SSIM against the source (tessaly-ssim, every EVERY-th picture, default 10)
# says whether the quality is the same. The cores are those the script may run on (taskset);
# (a) uses the first two. BUILD sets the build folder (default build).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD:-$root/build}"
seconds=${1:-600}
size=${2:-1920x1080}
kind=${KIND:-mp4-h264-aac}
every=${EVERY:-10}
preset=18 # MP4 H.264 Video, constant quality

. "$root/bench/lib.sh"
bench_build tessaly-cli tessaly-mkmedia tessaly-ssim

bench_work
cli="$build/cli/tessaly-cli"

# The cores this process may run on, one a line.
cores=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status | tr ',' '\n' |
    awk -F- '{ last = NF > 1 ? $2 : $1; for (c = $1; c <= last; c++) print c }')
first=$(echo "$cores" | sed -n 1p)
second=$(echo "$cores" | sed -n 2p)
all=$(echo "$cores" | paste -sd, -)
[ -n "$second" ] || { echo "bench/split.sh needs at least two cores"; exit 1; }

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc; }
# convert OUTDIR CORES ARGS...: one conversion of the source pinned to CORES.
convert() {
    out=$1 set=$2
    shift 2
    taskset -c "$set" "$cli" convert --quiet --preset $preset --output-dir "$work/$out" "$@" \
        "$work/source.mp4" >>"$work/log" 2>&1 || { echo "convert $* failed:"; tail -5 "$work/log"; exit 1; }
}
ssim() { "$build/bench/tessaly-ssim" "$work/source.mp4" "$work/$1"/*.mp4 "$every"; }

echo "$(date -u +%F), cores $all of $(nproc --all), $(sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | head -1)"
t0=$(now)
taskset -c "$all" "$build/tools/mkmedia/tessaly-mkmedia" --duration "$seconds" --size "$size" \
    "$kind" "$work/source.mp4" >/dev/null
echo "source: $kind, $size, $seconds s ($(elapsed "$t0" "$(now)") s to write)"

# A row as soon as it is measured: NAME SECONDS [BASE].
row() {
    if [ $# -eq 3 ]; then
        printf '%-46s %9.1f %7.2f\n' "$1" "$2" "$(echo "$2 / $3" | bc -l)"
    else
        printf '%-46s %9.1f %7s\n' "$1" "$2" "1.00"
    fi
}
printf '%-46s %9s %7s\n' "" "wall (s)" "ratio"

t0=$(now)
convert one "$first"
one=$(elapsed "$t0" "$(now)")
row "(a) one run, one core" "$one"
t0=$(now)
convert pieces "$first" --split 2 --shard 1/2 --chunk-dir "$work/chunks" &
a=$!
convert pieces "$second" --split 2 --shard 2/2 --chunk-dir "$work/chunks" &
b=$!
wait $a
wait $b
made=$(elapsed "$t0" "$(now)")
convert two "$first" --split 2 --join --chunk-dir "$work/chunks"
two=$(elapsed "$t0" "$(now)")
row "    two processes, a core each, and the join" "$two" "$one"
row "    of which the pieces" "$made" "$one"

t0=$(now)
convert plain "$all"
plain=$(elapsed "$t0" "$(now)")
row "(b) one run, cores $all" "$plain"
t0=$(now)
convert split "$all" --split auto
split=$(elapsed "$t0" "$(now)")
row "    --split auto on them" "$split" "$plain"

echo "SSIM against the source (one picture in $every):"
for output in one two plain split; do
    printf '  %-6s %s\n' "$output" "$(ssim "$output")"
done
