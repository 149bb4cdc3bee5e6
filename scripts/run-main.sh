#!/bin/sh
# Installs, builds, writes a sample clip with our own generator, converts it with the first
# output format preset (as the window's Add and Start would) and shows what the probe finds in
# the result.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build"
mkdir -p "$root/build/sample"
sample="$root/build/sample/sample.mp4"
"$root/build/tools/mkmedia/tessaly-mkmedia" --duration 5 --size 640x360 mp4-h264-aac "$sample"
"$root/build/cli/tessaly-cli" convert --preset 0 --overwrite "$sample"
"$root/build/cli/tessaly-cli" probe "$root/build/sample/sample_(new).mp4"
