# Shared by the comparison scripts: builds, checks the peers, writes the 60 s clip, and
# compares two commands with hyperfine and /usr/bin/time -v.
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
session="$build/bench/tessaly-session"

# compare RUNS OURS PEER
compare() {
    runs=$1 ours=$2 peer=$3
    hyperfine --warmup 1 --runs "$runs" --export-json "$work/times.json" -n tessaly "$ours" \
        -n ffmpeg "$peer"
    python3 - "$work/times.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
print("median seconds: tessaly %.4f, ffmpeg %.4f; ratio ours/peer %.3f" % (
    r["tessaly"]["median"], r["ffmpeg"]["median"], r["tessaly"]["median"] / r["ffmpeg"]["median"]))
PY
    ours_kb=$(/usr/bin/time -v $ours 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ {print $2}')
    peer_kb=$(/usr/bin/time -v $peer 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ {print $2}')
    echo "peak memory: tessaly ${ours_kb} kB, ffmpeg ${peer_kb} kB; ratio ours/peer" \
        "$(python3 -c "print(round($ours_kb/$peer_kb, 3))")"
}
