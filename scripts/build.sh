#!/bin/sh
# Configures and builds into the given folder; further arguments go to CMake.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
shift
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALY_WERROR=ON "$@" >/dev/null
cmake --build "$build"
