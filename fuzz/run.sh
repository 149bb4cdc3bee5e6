#!/bin/sh
# Builds the fuzz targets with clang and runs each for SECONDS (default 600):
#   fuzz/run.sh [SECONDS [TARGET...]]
# Seeds are generated media and option lines taken from the option table; the corpora grow
# under build-fuzz/corpus and anything found lands in build-fuzz/findings/TARGET; a finding
# does not end the run.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
seconds=${1:-600}
[ $# -gt 0 ] && shift
targets=${*:-fuzz_probe fuzz_convert fuzz_options}

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTESSALY_FUZZ=ON -DTESSALY_BUILD_TESTS=OFF -DTESSALY_WERROR=ON >/dev/null
cmake --build "$build"

mkmedia="$build/tools/mkmedia/tessaly-mkmedia"
seeds="$build/seeds"
if [ ! -d "$seeds" ]; then
    mkdir -p "$seeds/media" "$seeds/convert" "$seeds/options"
    for kind in $("$mkmedia" --list); do
        # Kinds of a size of their own (odd and tiny pictures) keep it.
        "$mkmedia" --duration 0.4 --size 64x48 --rate 10 "$kind" "$seeds/media/$kind" \
            >/dev/null 2>&1 ||
            "$mkmedia" --duration 0.4 --rate 10 "$kind" "$seeds/media/$kind" >/dev/null
    done
    # The conversion target's first byte picks its output recipe.
    i=0
    for file in "$seeds"/media/*; do
        printf "\\$(printf %o $((i % 4)))" | cat - "$file" >"$seeds/convert/$(basename "$file")"
        i=$((i + 1))
    done
    # Every option of the table, alone and as a typical pair of input and output lines.
    names=$("$mkmedia" --options)
    : >"$seeds/options.dict"
    for name in $names; do
        echo "\"$name=\"" >>"$seeds/options.dict"
        printf '%s=1\n\n%s=2\n' "$name" "$name" >"$seeds/options/$name"
    done
    printf 'ss=0.1\n\nvcodec=mpeg4\ns=64x48\nb=200000\nacodec=mp2\nab=64000\n' >"$seeds/options/typical"
    printf '\ncroptop=2\npadleft=4\npadcolor=ff0000\nr=10\naspect=16:9\n' >"$seeds/options/picture"
fi
clip="$seeds/media/avi-mpeg4-mp3"

export ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for target in $targets; do
    corpus="$build/corpus/$target" findings="$build/findings/$target"
    mkdir -p "$corpus" "$findings"
    case $target in
        fuzz_probe) seed="$seeds/media" dict="" ;;
        fuzz_convert) seed="$seeds/convert" dict="" ;;
        fuzz_options) seed="$seeds/options" dict="-dict=$seeds/options.dict" ;;
    esac
    echo "== $target for $seconds s"
    # Scratch files and anything an option writes stay in the build tree.
    (cd "$findings" && TMPDIR="$findings" TESSALY_FUZZ_MEDIA="$clip" "$build/fuzz/$target" \
        -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -max_len=65536 \
        -artifact_prefix="$findings/" -print_final_stats=1 -close_fd_mask=3 \
        -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
        $dict "$corpus" "$seed") || echo "== $target stopped early"
    found=$(find "$findings" -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' | wc -l)
    echo "== $target: $found finding(s) in $findings"
done
