#!/bin/sh
# Builds the fuzz targets with clang and runs each for SECONDS (default 600):
#   fuzz/run.sh [--ci] [SECONDS [TARGET...]]
# Seeds are generated media, option lines taken from the option table and small hand-made
# texts; the corpora grow under build-fuzz/corpus and anything found lands in
# build-fuzz/findings/TARGET. A finding does not end the run; with --ci each target starts
# with no findings, an input may take longer before it counts as hung (the machine may be
# busy), and the script fails when any target found something.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
ci=0
[ "${1:-}" = --ci ] && ci=1 && shift
seconds=${1:-600}
[ $# -gt 0 ] && shift
targets=${*:-fuzz_probe fuzz_convert fuzz_options fuzz_presets fuzz_names fuzz_settings
fuzz_queue fuzz_cli_args fuzz_done_record}

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTESSALY_FUZZ=ON -DTESSALY_BUILD_TESTS=OFF -DTESSALY_WERROR=ON >/dev/null
cmake --build "$build"

export ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# What codec libraries keep of their own is not ours (the tests leave it out alike).
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp"

mkmedia="$build/tools/mkmedia/tessaly-mkmedia"
seeds="$build/seeds"
mkdir -p "$seeds"
# Appends each word to a dictionary file as an entry of its own.
words() {
    dict=$1
    shift
    for word; do
        printf '"%s"\n' "$word" >>"$dict"
    done
}
# Each set is made once; a set added later is made on the next run.
if [ ! -d "$seeds/media" ]; then
    mkdir -p "$seeds/media.new"
    for kind in $("$mkmedia" --list); do
        # Kinds of a size of their own (odd and tiny pictures) keep it.
        "$mkmedia" --duration 0.4 --size 64x48 --rate 10 "$kind" "$seeds/media.new/$kind" \
            >/dev/null 2>&1 ||
            "$mkmedia" --duration 0.4 --rate 10 "$kind" "$seeds/media.new/$kind" >/dev/null
    done
    mv "$seeds/media.new" "$seeds/media"
fi
# The first byte picks the recipe (convert) or the preset, quality and loudness (presets).
if [ ! -d "$seeds/convert" ]; then
    mkdir -p "$seeds/convert"
    i=0
    for file in "$seeds"/media/*; do
        printf "\\$(printf %o $((i % 4)))" | cat - "$file" >"$seeds/convert/$(basename "$file")"
        i=$((i + 1))
    done
fi
if [ ! -d "$seeds/presets" ]; then
    # SVT-AV1 takes no picture under 64 lines.
    mkdir -p "$seeds/presets" "$seeds/presets-media"
    i=0
    for kind in $("$mkmedia" --list); do
        "$mkmedia" --duration 0.4 --size 128x96 --rate 10 "$kind" \
            "$seeds/presets-media/$kind" >/dev/null 2>&1 ||
            cp "$seeds/media/$kind" "$seeds/presets-media/$kind"
        byte=$((i % 11 + 11 * (i / 11 % 4) + 44 * (i / 7 % 2)))
        printf "\\$(printf %o $byte)" | cat - "$seeds/presets-media/$kind" >"$seeds/presets/$kind"
        i=$((i + 1))
    done
fi
if [ ! -d "$seeds/options" ]; then
    mkdir -p "$seeds/options"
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
# Source names: the first line is the name, the rest the file "fuzzed" beside it.
if [ ! -d "$seeds/names" ]; then
    mkdir -p "$seeds/names"
    d="$seeds/names"
    printf 'clip.avi\n' >"$d/plain"
    printf 'file:sub/../clip.avi\n' >"$d/file"
    printf 'concat:clip.avi|../canary.avi\n' >"$d/concat"
    printf 'cache:clip.avi\n' >"$d/cache"
    printf 'subfile,,0,1000,:../canary.avi\n' >"$d/subfile"
    printf 'list.ffconcat\n' >"$d/ffconcat"
    printf 'list.m3u8\n' >"$d/hls"
    printf 'fuzzed\nffconcat version 1.0\nfile clip.avi\nfile ../canary.avi\n' >"$d/fuzzed-concat"
    printf 'fuzzed\n#EXTM3U\n#EXTINF:1,\nsub/clip.avi\n#EXTINF:1,\n../canary.mkv\n#EXT-X-ENDLIST\n' \
        >"$d/fuzzed-hls"
    printf 'fuzzed\n#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n../canary.m3u8\n' >"$d/fuzzed-variant"
    printf 'img%%03d.png\n' >"$d/pattern"
    for kind in ts-two-programs mp4-frag-late-video mkv-2audio-subs png-image; do
        printf 'fuzzed\n' | cat - "$seeds/media/$kind" >"$d/media-$kind"
    done
    printf '"../canary.avi"\n"file:"\n"concat:"\n"cache:"\n"async:"\n"subfile,,0,100,:"\n"|"\n' \
        >"$seeds/names.dict"
    printf '"%%d"\n"#EXTM3U"\n"#EXTINF:1,"\n"#EXT-X-ENDLIST"\n"ffconcat version 1.0"\n' \
        >>"$seeds/names.dict"
    printf '"file "\n"/proc/self/cwd/"\n"../"\n"sub/"\n"data:"\n"pipe:"\n"crypto:"\n"hls+"\n' \
        >>"$seeds/names.dict"
fi
# Settings files: the shipped ones and small tricky ones.
if [ ! -d "$seeds/settings" ]; then
    mkdir -p "$seeds/settings"
    d="$seeds/settings"
    cp "$build/catalogue/Tessaly.ini" "$d/shipped"
    cp "$build/catalogue/VideoFormat.dat" "$d/factory"
    printf '\357\273\277[Options]\r\nFormatNum=2\r\nOutputFormat=1\r\n[VideoFormat0]\r\nTitle=A, b\r\n' \
        >"$d/bom-crlf"
    printf '[VideoFormat1]\r\nTitle= "quoted, with blanks " \r\nFileType=.mkv' >>"$d/bom-crlf"
    printf 'Stray=1\n[options]\nformatnum = 0x3\n; comment\n# comment\n[VideoFormat0]\nTitle=x\n' \
        >"$d/case-hex"
    printf '[VideoFormat0]\nTitle=y\n[VideoFormat2]\nEdit=0\n[VideoFormat1\nTitle=z\n[]\n=v\n' \
        >>"$d/case-hex"
    printf '[Options]\nFormatNum=3\n[VideoFormat0]\nTitle=a\nVideoFormat=h264\nQuality=Best\n' \
        >"$d/truncated"
    printf 'Tracks=All\nRemux=1\nFastStart=1\n[VideoFormat1]\n[VideoFormat2]\nTitle=c\n' \
        >>"$d/truncated"
    printf '[Options]\nFormatNum=-1\nConvertToSamePath=0\nRecentOutputFolder=/x\n' >"$d/negative"
    printf '"[Options]"\n"[VideoFormat0]"\n"FormatNum="\n"OutputFormat="\n"Title="\n' \
        >"$seeds/settings.dict"
    for key in VideoFormat AudioFormat IsPSP Edit FileType FrameSize VideoBitrate Framerate \
        AudioBitrate SampleBitrate Channels Quality Tracks Remux Deinterlace Loudness FastStart \
        ConvertToSamePath OverwriteExistFile KeepSourceFolders RecentOutputFolder; do
        echo "\"$key=\"" >>"$seeds/settings.dict"
    done
fi
# Queue files of the window.
if [ ! -d "$seeds/queue" ]; then
    mkdir -p "$seeds/queue"
    d="$seeds/queue"
    printf '{"version":1,"rows":[{"input":{"FileName":"a.mp4","StartTime":1500},' >"$d/rows"
    printf '"output":{"FileName":"a_(new).mkv","VideoCodec":"libx264","DisableAudio":false,' >>"$d/rows"
    printf '"KeepStreams":[{"index":0,"codec":"copy"},{"index":2}]},' >>"$d/rows"
    printf '"texts":{"InputFile":"a.mp4","TotalTime":"0:01:00"},"durationMs":60000,' >>"$d/rows"
    printf '"status":"Done with warnings","reason":"short","endedWithoutError":true},' >>"$d/rows"
    printf '{"input":{"FileName":"b"},"output":{"FileName":"c"},"status":"Paused"}]}' >>"$d/rows"
    printf '{"version":1,"rows":[]}' >"$d/empty"
    printf '{"rows":{}}' >"$d/damaged"
    for key in version rows input output texts durationMs status reason endedWithoutError \
        FileName StartTime VideoCodec KeepStreams index codec Queued Converting Done Failed \
        Stopped Skipped Paused; do
        printf '"\\"%s\\""\n' "$key" >>"$seeds/queue.dict"
    done
    # Numbers at and past the ends of what the fields hold.
    words "$seeds/queue.dict" 1e300 -1e300 9.3e18 2147483648 -0.5 null true '[]' '{}'
fi
# tessaly-cli arguments, one a line; after a NUL byte the list "-" and "list" read.
if [ ! -d "$seeds/cli" ]; then
    mkdir -p "$seeds/cli"
    d="$seeds/cli"
    printf 'convert\n--from-list\nlist\n--shard\n2/3\n--jobs\n2\na.mp4\000b.mp4\r\n\n  \nc d.mkv\na.mp4\n' \
        >"$d/list"
    printf 'convert\n--from-list\n-\n--shard\n1/1\000x\ny\nx\n' >"$d/stdin"
    printf 'run\n--option\nvcodec=mpeg4\n--input-option\nss=1\n--threads\n2\nin.mp4\nout.avi' \
        >"$d/run"
    printf 'convert\n--preset\n18\n--quality\nSmall\n--output-dir\nout\n--overwrite\n--skip-done\n' \
        >"$d/every"
    printf '%b' '--keep-tree\n.\n--allow-urls\n--log-level\ninfo\n--quiet\n--loudness\nf.mp4' \
        >>"$d/every"
    : >"$seeds/cli.dict"
    for option in --option --input-option --quiet --allow-urls --threads --preset --quality \
        --loudness --output-dir --overwrite --jobs --from-list --shard --skip-done --keep-tree \
        --log-level; do
        printf '"%s\\x0A"\n' "$option" >>"$seeds/cli.dict"
    done
    words "$seeds/cli.dict" 0 -1 2147483648 4294967295 999999999 1/1 0/0
fi
# Records of completed conversions; after a NUL byte the fields of one more.
if [ ! -d "$seeds/done" ]; then
    mkdir -p "$seeds/done"
    d="$seeds/done"
    printf 'done\t/src/a%%09b.mp4\t100\t1700000000000000000\t0123456789abcdef\t/out/a.mp4\t50\n' \
        >"$d/record"
    printf 'done with warnings\t/s\tx\t1\t\t/o\t1\n%%zz\n\000done\n/src/c.mp4\nfedcba\nc.mp4\n9\n8\n3\n' \
        >>"$d/record"
    printf '\000done\nrel/a\t%%\nff\n.tessaly-done\n-1\n0\n-5\n' >"$d/fresh"
fi
clip="$seeds/media/avi-mpeg4-mp3"

# A hung input is one that takes this long; a busy machine slows every input alike.
timeout=30
[ $ci = 1 ] && timeout=120
total=0 stopped=0
for target in $targets; do
    corpus="$build/corpus/$target" findings="$build/findings/$target"
    [ $ci = 1 ] && rm -rf "$findings"
    mkdir -p "$corpus" "$findings"
    # Media targets take files up to 1 MB; texts stay within 64 KB.
    max_len=1048576 dict=""
    case $target in
        fuzz_probe) seed="$seeds/media" ;;
        fuzz_convert) seed="$seeds/convert" ;;
        fuzz_presets) seed="$seeds/presets" ;;
        fuzz_names) seed="$seeds/names" dict="-dict=$seeds/names.dict" ;;
        fuzz_options) seed="$seeds/options" dict="-dict=$seeds/options.dict" max_len=65536 ;;
        fuzz_settings) seed="$seeds/settings" dict="-dict=$seeds/settings.dict" max_len=65536 ;;
        fuzz_queue) seed="$seeds/queue" dict="-dict=$seeds/queue.dict" max_len=65536 ;;
        fuzz_cli_args) seed="$seeds/cli" dict="-dict=$seeds/cli.dict" max_len=65536 ;;
        fuzz_done_record) seed="$seeds/done" max_len=65536 ;;
        *) echo "unknown target $target" >&2 && exit 2 ;;
    esac
    echo "== $target for $seconds s"
    # Scratch files and anything an option writes stay in the build tree.
    (cd "$findings" && TMPDIR="$findings" TESSALY_FUZZ_MEDIA="$clip" "$build/fuzz/$target" \
        -max_total_time="$seconds" -timeout=$timeout -rss_limit_mb=4096 -max_len=$max_len \
        -artifact_prefix="$findings/" -print_final_stats=1 -close_fd_mask=3 \
        -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
        $dict "$corpus" "$seed") || {
        echo "== $target stopped early"
        stopped=$((stopped + 1))
    }
    found=$(find "$findings" -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' | wc -l)
    echo "== $target: $found finding(s) in $findings"
    total=$((total + found))
done
if [ $ci = 1 ] && [ $((total + stopped)) -gt 0 ]; then
    echo "== $total finding(s), $stopped target(s) stopped early" >&2
    exit 1
fi
