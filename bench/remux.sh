#!/bin/sh
# Remuxing speed and memory: a 60 s 1280x720 H.264 + AAC clip copied into Matroska by
# Tessaly's session and by Debian's ffmpeg command line, side by side in one run.
# Needs the peers: apt-get install ffmpeg hyperfine (benchmarks only, never the product).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$root/scripts/build.sh" "$build" >/dev/null
for tool in ffmpeg hyperfine; do
    command -v "$tool" >/dev/null || { echo "bench needs $tool (apt-get install $tool)"; exit 1; }
done
clip="$work/clip.mp4"
"$build/tools/mkmedia/tessaly-mkmedia" --duration 60 --size 1280x720 --rate 25 mp4-h264-aac "$clip"

ours="$build/bench/tessaly-remux $clip $work/ours.mkv"
peer="ffmpeg -nostdin -loglevel error -y -i $clip -c copy $work/peer.mkv"
hyperfine --warmup 2 --runs 15 --export-json "$work/times.json" -n tessaly "$ours" -n ffmpeg "$peer"

python3 - "$work/times.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
print("median seconds: tessaly %.4f, ffmpeg %.4f; ratio ours/peer %.2f" % (
    r["tessaly"]["median"], r["ffmpeg"]["median"], r["tessaly"]["median"] / r["ffmpeg"]["median"]))
PY
peak() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ {print $2}'; }
ours_kb=$(peak $ours)
peer_kb=$(peak $peer)
echo "peak memory: tessaly ${ours_kb} kB, ffmpeg ${peer_kb} kB; ratio ours/peer $(python3 -c "print(round($ours_kb/$peer_kb, 2))")"
