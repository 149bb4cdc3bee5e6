#!/bin/sh
# Tessaly against Debian's ffmpeg command line with the same codec settings, side by side:
#   bench/peers.sh [CASE...]      CASE: divx h264 copy batch h265 av1 remux (default: all)
# Writes a 60 s 1280x720 25 fps H.264 + AAC clip with tessaly-mkmedia, then for each case
# times both sides with hyperfine (once with one codec thread each, once with each side's
# defaults), measures each side's peak memory with /usr/bin/time -v, and prints the ratios
# ours / peer. RUNS (default 3) sets hyperfine's runs per command, DURATION the clip's seconds.
# The cases of today's presets (h265, av1, remux) run our preset against ffmpeg with the same
# settings and HandBrakeCLI's nearest preset (when installed), at each side's defaults, and
# add each output's size and SSIM against the source (libavfilter's ssim, through ffmpeg).
# Needs the peers: apt-get install ffmpeg hyperfine handbrake-cli (benchmarks only, never the
# product; without handbrake-cli its column stays empty).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD:-$root/build}"
runs=${RUNS:-3}
# DURATION (default 60) shortens the clip for a quick look; published figures use 60 s.
duration=${DURATION:-60}
cases=${*:-divx h264 copy batch h265 av1 remux}
for tool in ffmpeg hyperfine python3; do
    command -v "$tool" >/dev/null || { echo "bench needs $tool (apt-get install $tool)"; exit 1; }
done
"$root/scripts/build.sh" "$build" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cli="$build/cli/tessaly-cli"
clip="$work/clip.mp4"
"$build/tools/mkmedia/tessaly-mkmedia" --duration "$duration" --size 1280x720 --rate 25 mp4-h264-aac "$clip"
mkdir -p "$work/batch" "$work/out"
for i in 1 2 3 4; do cp "$clip" "$work/batch/clip$i.mp4"; done
results="$work/results.txt"
: >"$results"

# The DivX settings of case divx, which are also those of the DivX preset the batch uses.
divx_ours="--option vcodec=mpeg4 --option vtag=DIVX --option s=640x480 --option r=25
    --option b=1000000 --option acodec=libmp3lame --option ab=128000 --option ar=44100
    --option ac=2"
divx_peer="-c:v mpeg4 -vtag DIVX -s 640x480 -r 25 -b:v 1000k -c:a libmp3lame -b:a 128k
    -ar 44100 -ac 2"
divx_preset=11

# measure CASE MODE OURS PEER: times both commands, then their peak memory.
measure() {
    # One line each: the commands are written over several lines above.
    name=$1 mode=$2 ours=$(echo $3) peer=$(echo $4)
    echo "== $name, $mode"
    hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$work/times.json" \
        -n tessaly "$ours" -n ffmpeg "$peer"
    ours_kb=$(/usr/bin/time -v sh -c "$ours" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ {print $2}')
    peer_kb=$(/usr/bin/time -v sh -c "$peer" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ {print $2}')
    python3 - "$work/times.json" "$name" "$mode" "$ours_kb" "$peer_kb" >>"$results" <<'PY'
import json, sys
times = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
name, mode, ours_kb, peer_kb = sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
print("%-6s %-9s %8.2f %8.2f %6.3f %8.1f %8.1f %6.3f" % (
    name, mode, times["tessaly"], times["ffmpeg"], times["tessaly"] / times["ffmpeg"],
    ours_kb / 1024, peer_kb / 1024, ours_kb / peer_kb))
PY
}

# ssim OUTPUT: the mean SSIM of OUTPUT's pictures against the clip's.
ssim() {
    ffmpeg -nostdin -hide_banner -i "$1" -i "$clip" -lavfi "[0:v][1:v]ssim" -f null - 2>&1 |
        awk -F'All:' '/SSIM/ {split($2, a, " "); print a[1]}'
}

# compare CASE OURS PEER [HANDBRAKE]: times each command, then each output's size and SSIM;
# the outputs are $work/out/ours.*, peer.* and hb.*.
compare() {
    name=$1 ours=$(echo $2) peer=$(echo $3) hb=$(echo ${4:-})
    echo "== $name"
    set -- -n tessaly "$ours" -n ffmpeg "$peer"
    [ -n "$hb" ] && set -- "$@" -n handbrake "$hb"
    hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$work/times.json" "$@"
    row="$name"
    for side in ours peer hb; do
        out=$(ls "$work"/out/$side.* 2>/dev/null | head -1)
        if [ -n "$out" ]; then
            row="$row $(stat -c %s "$out") $(ssim "$out")"
        else
            row="$row - -"
        fi
    done
    python3 - "$work/times.json" $row >>"$quality" <<'PY'
import json, sys
times = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
name, sizes = sys.argv[2], sys.argv[3:]
ours, peer, hb = times["tessaly"], times["ffmpeg"], times.get("handbrake")
def ratio(a, b):
    return "%6.3f" % (a / b) if a and b else "     -"
size = [int(sizes[i]) if sizes[i] != "-" else 0 for i in (0, 2, 4)]
print("%-6s %7.2f %7.2f %7s  %s %s  %8d %8s %8s  %s %s %s" % (
    name, ours, peer, "%.2f" % hb if hb else "-", ratio(ours, peer), ratio(ours, hb),
    size[0], size[1] or "-", size[2] or "-", sizes[1], sizes[3], sizes[5]))
PY
    rm -f "$work"/out/ours.* "$work"/out/peer.* "$work"/out/hb.*
}

# run_case CASE MODE OURS_THREADS PEER_THREADS
run_case() {
    name=$1 mode=$2 ours_threads=$3 peer_threads=$4
    ffmpeg="ffmpeg -nostdin -loglevel error -y $peer_threads"
    run="$cli run --quiet $ours_threads"
    case $name in
    divx)
        measure divx "$mode" "$run $divx_ours $clip $work/out/ours.avi" \
            "$ffmpeg -i $clip $divx_peer $peer_threads $work/out/peer.avi" ;;
    h264)
        measure h264 "$mode" "$run --option vcodec=libx264 --option b=1000000 --option acodec=aac
                --option ab=128000 $clip $work/out/ours.mp4" \
            "$ffmpeg -i $clip -c:v libx264 -b:v 1000k -c:a aac -b:a 128k $peer_threads
                $work/out/peer.mp4" ;;
    copy)
        measure copy "$mode" "$run --option vcodec=copy --option acodec=copy $clip
                $work/out/ours.mkv" \
            "$ffmpeg -i $clip -c copy $work/out/peer.mkv" ;;
    batch)
        # The peer's way with a list of files is one command per file, one after another.
        measure batch "$mode" "$cli convert --quiet --overwrite --preset $divx_preset
                --output-dir $work/out $ours_threads $work/batch/clip1.mp4 $work/batch/clip2.mp4
                $work/batch/clip3.mp4 $work/batch/clip4.mp4" \
            "for f in $work/batch/*.mp4; do $ffmpeg -i \$f $divx_peer $peer_threads
                $work/out/peer-\$(basename \$f .mp4).avi || exit 1; done" ;;
    *)
        echo "unknown case $name (divx h264 copy batch h265 av1 remux)"; exit 2 ;;
    esac
}

quality="$work/quality.txt"
: >"$quality"
handbrake=""
command -v HandBrakeCLI >/dev/null && handbrake="HandBrakeCLI"
ffmpeg="ffmpeg -nostdin -loglevel error -y"
convert="$cli convert --quiet --overwrite --output-dir $work/out"
hb_run() { # PRESET EXTENSION
    [ -n "$handbrake" ] && echo "$handbrake --preset '$1' -i $clip -o $work/out/hb.$2 >/dev/null 2>&1"
}
# Our presets write NAME_(new).EXT: moved to ours.EXT after the run, outside the timing.
for name in $cases; do
    case $name in
    h265)
        compare h265 "$convert --preset 19 $clip && mv $work/out/clip_\(new\).mp4 $work/out/ours.mp4" \
            "$ffmpeg -i $clip -c:v libx265 -crf 26 -preset medium -x265-params log-level=error
                -tag:v hvc1 -vf bwdif=deint=interlaced -c:a aac -b:a 160k -ar 48000 -ac 2
                -movflags +faststart $work/out/peer.mp4" \
            "$(hb_run 'H.265 MKV 720p30' mkv)" ;;
    av1)
        compare av1 "$convert --preset 21 $clip && mv $work/out/clip_\(new\).webm $work/out/ours.webm" \
            "$ffmpeg -i $clip -c:v libsvtav1 -crf 35 -preset 8 -vf bwdif=deint=interlaced
                -c:a libopus -b:a 128k -ar 48000 -ac 2 $work/out/peer.webm" \
            "$(hb_run 'AV1 MKV 2160p60 4K' mkv)" ;;
    remux)
        # HandBrake always re-encodes the pictures: no peer of its own here.
        compare remux "$convert --preset 28 $clip && mv $work/out/clip_\(new\).mp4 $work/out/ours.mp4" \
            "$ffmpeg -i $clip -map 0 -c copy -movflags +faststart $work/out/peer.mp4" ;;
    esac
done
cases=$(echo "$cases" | tr ' ' '\n' | grep -vxE 'h265|av1|remux' | tr '\n' ' ')

for name in $cases; do
    # Equal threads: one codec thread each, and one file at a time in the batch.
    if [ "$name" = batch ]; then one="--threads 1 --jobs 1"; else one="--threads 1"; fi
    run_case "$name" "1 thread" "$one" "-threads 1"
    run_case "$name" defaults "" ""
done

if [ -s "$results" ]; then
    echo
    echo "case   threads    tessaly   ffmpeg  ratio  tessaly   ffmpeg  ratio"
    echo "                      s        s              MiB      MiB"
    cat "$results"
fi
if [ -s "$quality" ]; then
    echo
    echo "case   tessaly  ffmpeg  hbrake  /ffmpeg /hbrake  tessaly   ffmpeg   hbrake  SSIM: ours ffmpeg hbrake"
    echo "             s       s       s                    bytes    bytes    bytes"
    cat "$quality"
fi
