#!/bin/sh
# Installs, builds, writes a sample clip with our own generator, converts it to DivX AVI with
# tessaly-cli and shows what the probe finds in the result.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build"
mkdir -p "$root/build/sample"
sample="$root/build/sample/sample.mp4"
converted="$root/build/sample/sample_(new).avi"
"$root/build/tools/mkmedia/tessaly-mkmedia" --duration 5 --size 640x360 mp4-h264-aac "$sample"
"$root/build/cli/tessaly-cli" run --option vcodec=mpeg4 --option vtag=DIVX \
    --option s=640x480 --option b=1000000 --option acodec=libmp3lame --option ab=128000 \
    "$sample" "$converted"
"$root/build/cli/tessaly-cli" probe "$converted"
