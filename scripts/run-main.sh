#!/bin/sh
# Installs, builds and writes a sample clip with our own generator. With a display it starts the
# window (add the sample with Add, then Start); without one it converts the sample with the first
# output format preset through tessaly-cli (as the window's Add and Start would) and shows what
# the probe finds in the result.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build"
mkdir -p "$root/build/sample"
sample="$root/build/sample/sample.mp4"
"$root/build/tools/mkmedia/tessaly-mkmedia" --duration 5 --size 640x360 mp4-h264-aac "$sample"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    echo "Sample clip: $sample"
    exec "$root/build/app/tessaly"
fi
"$root/build/cli/tessaly-cli" convert --preset 0 --overwrite "$sample"
"$root/build/cli/tessaly-cli" probe "$root/build/sample/sample_(new).mp4"
