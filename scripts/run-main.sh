#!/bin/sh
# Installs, builds, writes a sample clip with our own generator and shows what the probe finds.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build"
mkdir -p "$root/build/sample"
sample="$root/build/sample/sample.avi"
"$root/build/tools/mkmedia/tessaly-mkmedia" --duration 5 avi-mpeg4-mp3 "$sample"
"$root/build/cli/tessaly-cli" probe "$sample"
