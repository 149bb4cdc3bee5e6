#!/bin/sh
# Tessaly against Debian's ffmpeg command line and HandBrakeCLI, side by side:
#   bench/peers.sh [--quick] [--sources LIST] [CASE...]
#   CASE: divx h264 copy batch h265 av1 remux (default: all)
#   LIST (or SOURCES=...), names apart by spaces or commas: clip h264-720p h264-1080p
#   hevc10-1080p dvd (default: all)
# Writes each source with tessaly-mkmedia (60 s; kept in SOURCE_DIR, default BUILD/bench-sources,
# and used again while the same tessaly-mkmedia wrote it), then for each source and case times
# every side with hyperfine (median of RUNS, default 3, after one warm-up), each run wrapped in
# /usr/bin/time for its peak memory, and measures each side's output: its bytes and the mean
# SSIM of its pictures against the source (libavfilter's ssim, through ffmpeg). It ends with the
# date, the machine, the sources as ffprobe describes them and two tables, a row for each
# source, case and mode, with the ratios ours / ffmpeg and ours / HandBrake.
# QUICK=1 or --quick: one run each, no warm-up, the one-thread H.264 case left out, 20 s
# sources and, unless cases are named, neither h265 nor av1.
# DURATION sets the sources' seconds (published figures use 60), BUILD the build folder.
# Needs the peers: apt-get install ffmpeg hyperfine handbrake-cli time (benchmarks only, never
# the product; without handbrake-cli its columns stay empty).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD:-$root/build}"
runs=${RUNS:-3}
quick=${QUICK:-0}
[ "$quick" = 0 ] && quick=""
all="divx h264 copy batch h265 av1 remux"
all_sources="clip h264-720p h264-1080p hevc10-1080p dvd"
sources=${SOURCES:-}
cases=""
while [ $# -gt 0 ]; do
    case $1 in
    --quick) quick=1 ;;
    --sources)
        [ $# -gt 1 ] || { echo "--sources needs a list ($all_sources)"; exit 2; }
        sources=$2
        shift ;;
    divx | h264 | copy | batch | h265 | av1 | remux) cases="$cases $1" ;;
    *) echo "unknown argument $1 (--quick, --sources LIST, cases: $all)"; exit 2 ;;
    esac
    shift
done
sources=$(echo "${sources:-$all_sources}" | tr ',' ' ')
# source_kind NAME: tessaly-mkmedia's kind, picture size, rate and file extension of a source.
source_kind() {
    case $1 in
    clip) echo "mp4-h264-aac 1280x720 25 mp4" ;; # the test tool's Constrained Baseline clip
    h264-720p) echo "bench-h264-high 1280x720 25 mp4" ;;
    h264-1080p) echo "bench-h264-high 1920x1080 25 mp4" ;;
    hevc10-1080p) echo "bench-hevc10-phone 1920x1080 30 mp4" ;;
    dvd) echo "bench-mpeg2-dvd 720x576 25 vob" ;;
    *) return 1 ;;
    esac
}
for name in $sources; do
    source_kind "$name" >/dev/null || { echo "unknown source $name (sources: $all_sources)"; exit 2; }
done
warmup=1
# A quick look: one run each on 20 s sources, the cases of the classic presets and the remux
# unless others are named (H.265 and AV1 take minutes even then).
if [ -n "$quick" ]; then
    runs=1 warmup=0
    duration=${DURATION:-20}
    cases=${cases:-divx h264 copy batch remux}
fi
duration=${duration:-${DURATION:-60}}
cases=${cases:-$all}
for tool in ffmpeg ffprobe hyperfine xargs nproc /usr/bin/time cksum; do
    command -v "$tool" >/dev/null || { echo "bench needs $tool (apt-get install ffmpeg hyperfine time)"; exit 1; }
done
handbrake=""
command -v HandBrakeCLI >/dev/null && handbrake=HandBrakeCLI

. "$root/bench/lib.sh"
bench_build tessaly-cli tessaly-mkmedia
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/cmd" "$work/out" "$work/mem" "$work/log" "$work/val" "$work/batch"
# The user's own settings (stored preset, quality, output folder) stay out of the figures.
XDG_CONFIG_HOME="$work/config"
export XDG_CONFIG_HOME
started=$(date +%s)
jobs=$(nproc) # tessaly-cli convert's default --jobs: one per core
# Confined to fewer cores than the host has (taskset, a cpuset), x265 and SVT-AV1 count the
# host's, and x265's pools move their threads off the cores given: the peers are told the
# cores, as they would find them on a machine of that size (tessaly-cli tells them itself).
x265_cores="" svt_ffmpeg="" hb_x265="" hb_svt=""
if [ "$jobs" -lt "$(nproc --all)" ]; then
    x265_cores=":pools=$jobs"
    svt_ffmpeg="-svtav1-params lp=$jobs"
    hb_x265="-x pools=$jobs"
    hb_svt="-x lp=$jobs"
fi

cli="$build/cli/tessaly-cli"
mkmedia="$build/tools/mkmedia/tessaly-mkmedia"
results="$work/results.txt"
: >"$results"
failed=""

# Sources are written once and kept: 60 s of 1080p H.265 takes minutes to write. A source is
# used again while the tessaly-mkmedia that wrote it is the one built now.
source_dir="${SOURCE_DIR:-$build/bench-sources}"
mkdir -p "$source_dir"
tool_id=$(cksum <"$mkmedia" | cut -d' ' -f1,2)
: >"$work/sources.txt"

# describe FILE: codec, profile, size, depth, rate, bit rates and sound, as ffprobe reads them.
describe() {
    ffprobe -v error -show_entries \
        stream=codec_type,codec_name,profile,width,height,pix_fmt,r_frame_rate,field_order,has_b_frames,bit_rate,sample_rate,channels:format=format_name,duration,bit_rate,size \
        -of default=noprint_wrappers=0 "$1" | awk -F= '
    function codec(c) {
        if (c == "h264") return "H.264"
        if (c == "hevc") return "H.265"
        if (c == "mpeg2video") return "MPEG-2"
        if (c == "aac") return "AAC"
        if (c == "ac3") return "AC-3"
        if (c == "mp2") return "MP2"
        return c
    }
    function rate(b) { return b ~ /^[0-9]+$/ ? sprintf("%.2f Mbit/s", b / 1e6) : "" }
    /^\[STREAM\]/ { delete s; next }
    /^\[\/STREAM\]/ {
        if (s["codec_type"] == "video") {
            depth = 8
            if (match(s["pix_fmt"], /p[0-9]+(le|be)$/)) depth = substr(s["pix_fmt"], RSTART + 1, RLENGTH - 3)
            chroma = "4:2:0"
            if (s["pix_fmt"] ~ /^yuvj?422/) chroma = "4:2:2"
            if (s["pix_fmt"] ~ /^yuvj?444/) chroma = "4:4:4"
            split(s["r_frame_rate"], fr, "/")
            fields = ""
            if (s["field_order"] == "progressive") fields = ", progressive"
            if (s["field_order"] == "tt") fields = ", interlaced top field first"
            if (s["field_order"] == "bb") fields = ", interlaced bottom field first"
            bits = rate(s["bit_rate"])
            if (bits != "") bits = ", " bits
            video = sprintf("%s %s, %sx%s, %s-bit %s, %g fps%s, %s%s", codec(s["codec_name"]),
                s["profile"], s["width"], s["height"], depth, chroma, fr[1] / (fr[2] ? fr[2] : 1),
                fields, s["has_b_frames"] > 0 ? "B-frames" : "no B-frames", bits)
        } else if (s["codec_type"] == "audio") {
            layout = s["channels"] " channels"
            if (s["channels"] == 1) layout = "mono"
            if (s["channels"] == 2) layout = "stereo"
            profile = ""
            if (s["profile"] ~ /^(LC|HE-AAC)$/) profile = " " s["profile"]
            kbits = ""
            if (s["bit_rate"] ~ /^[0-9]+$/) kbits = sprintf(" %d kbit/s", s["bit_rate"] / 1000)
            sound = sprintf("%s%s %g kHz %s%s", codec(s["codec_name"]), profile,
                s["sample_rate"] / 1000, layout, kbits)
        }
        next
    }
    /^\[FORMAT\]/ { in_format = 1; next }
    /^\[\/FORMAT\]/ { in_format = 0; next }
    { if (in_format) f[$1] = $2; else s[$1] = $2 }
    END {
        name = f["format_name"]
        if (name ~ /^mov/) name = "MP4"
        if (name == "mpeg") name = "MPEG-PS"
        printf "%s; %s; %s, %.0f s, %s in all, %.1f MB\n", video, sound, name, f["duration"],
            rate(f["bit_rate"]), f["size"] / 1e6
    }'
}

# use_source NAME: writes the source (or finds it kept) and its four copies for the batch, and
# sets source, clip, ext and batch_files for the cases.
use_source() {
    source=$1
    set -- $(source_kind "$source")
    kind=$1 size=$2 rate=$3 ext=$4
    clip="$source_dir/$source-${duration}s.$ext"
    stamp="$tool_id $kind $size $rate $duration"
    if [ -f "$clip" ] && [ "$(cat "$clip.made-by" 2>/dev/null)" = "$stamp" ]; then
        echo "== source $source: kept from an earlier run ($clip)"
    else
        rm -f "$clip" "$clip.made-by"
        source_started=$(date +%s)
        "$mkmedia" --duration "$duration" --size "$size" --rate "$rate" "$kind" "$clip"
        echo "$stamp" >"$clip.made-by"
        echo "== source $source: written in $(($(date +%s) - source_started)) s ($clip)"
    fi
    printf '%s|%s\n' "$source" "$(describe "$clip")" >>"$work/sources.txt"
    rm -rf "$work/batch"
    mkdir -p "$work/batch"
    batch_files=""
    for i in 1 2 3 4; do
        cp "$clip" "$work/batch/clip$i.$ext"
        batch_files="$batch_files $work/batch/clip$i.$ext"
    done
}

# The DivX settings of case divx, which are also those of the DivX preset the batch uses.
# HandBrake has MPEG-4 Part 2 and MP3 but no AVI: its nearest is the same streams in Matroska.
divx_ours="--option vcodec=mpeg4 --option vtag=DIVX --option s=640x480 --option r=25
    --option b=1000000 --option acodec=libmp3lame --option ab=128000 --option ar=44100
    --option ac=2"
divx_peer="-c:v mpeg4 -vtag DIVX -s 640x480 -r 25 -b:v 1000k -c:a libmp3lame -b:a 128k
    -ar 44100 -ac 2"
divx_hb="-f av_mkv -e mpeg4 -b 1000 -w 640 -l 480 --custom-anamorphic --pixel-aspect 1:1
    -r 25 --cfr -E mp3 -B 128 -R 44.1 -6 stereo --crop-mode none"
divx_preset=11
ffmpeg="ffmpeg -nostdin -loglevel error -y"

# side NAME COMMAND: the command of one side of the case being measured, as a script of its
# own, so that hyperfine and /usr/bin/time take it whatever its quoting. It writes into
# $work/out/NAME (emptied before each run) and its messages go to $work/log/NAME.
side() {
    # The commands above are written over several lines: one line each here.
    printf 'set -e\nexec >/dev/null 2>%s\nmkdir -p %s\n%s\n' \
        "$work/log/$1" "$work/out/$1" "$(printf '%s' "$2" | tr '\n' ' ')" >"$work/cmd/$1.sh"
}

# each_at_once NAME COMMAND: the batch's files through COMMAND ({} is a file's name), as many at
# once as tessaly-cli converts, each process's peak memory kept for the sum.
each_at_once() {
    side "$1" "cd $work/batch && ls | xargs -P $jobs -I{} /usr/bin/time -f %M -a -o $work/mem/$1.each $2"
}

# ssim OUTPUT: the mean SSIM of OUTPUT's pictures against the clip's, the clip scaled to OUTPUT's
# size, each output picture paired with the clip's picture on screen at its time (the times as
# each file states them, not their order: a picture written a slot late counts as wrong); "-"
# when it cannot be measured. Equal files are measured once.
ssim() {
    key="$source:$(cksum <"$1" | cut -d' ' -f1,2)"
    value=$(awk -v k="$key" '$1 == k {print $2; exit}' "$work/ssim.cache" 2>/dev/null || true)
    if [ -z "$value" ]; then
        value=$(ffmpeg -nostdin -hide_banner -i "$1" -i "$clip" -lavfi \
            "[1:v][0:v]scale2ref=flags=bicubic[ref][out];[out]format=yuv420p[o];[ref]format=yuv420p[r];[o][r]ssim" \
            -f null - 2>&1 | awk -F'All:' '/SSIM Y:/ {split($2, a, " "); v = a[1]} END {print (v == "" ? "-" : v)}')
        echo "$key $value" >>"$work/ssim.cache"
    fi
    echo "$value"
}

# measure SIDE...: times the sides' scripts in rounds, each side once a round (after one warm-up
# each in the first), so that a machine whose speed drifts weighs on every side alike; then
# writes each side's median seconds, peak MiB, output bytes and SSIM to $work/val/SIDE
# ("failed" when it failed).
measure() {
    sides=$*
    set -- --style basic --runs 1 -N --export-csv "$work/times.csv"
    for s in $sides; do
        : >"$work/mem/$s"
        : >"$work/mem/$s.each"
        : >"$work/times.$s"
        set -- "$@" -n "$s" --prepare "rm -rf $work/out/$s"
    done
    for s in $sides; do
        set -- "$@" "/usr/bin/time -f %M -a -o $work/mem/$s sh $work/cmd/$s.sh"
    done
    round=0
    while [ "$round" -lt "$runs" ]; do
        warm=0
        [ "$round" = 0 ] && warm=$warmup
        if ! hyperfine --warmup "$warm" "$@"; then
            for s in $sides; do
                echo "-- $s: $(tr '\n' ' ' <"$work/cmd/$s.sh")"
                tail -5 "$work/log/$s" 2>/dev/null || true
                echo "failed failed failed failed" >"$work/val/$s"
            done
            failed="$failed $source/$case_name"
            return 0
        fi
        for s in $sides; do
            awk -F, -v s="$s" '$1 == s {print $4}' "$work/times.csv" >>"$work/times.$s"
        done
        round=$((round + 1))
    done
    for s in $sides; do
        seconds=$(sort -g "$work/times.$s" | awk '{v[NR] = $1}
            END {if (NR) printf "%.6f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}')
        # A side of several processes at once peaks at the sum of the largest of them; one
        # process (or one after another) at the largest one's peak.
        if [ -s "$work/mem/$s.each" ]; then
            kib=$(grep -E '^[0-9]+$' "$work/mem/$s.each" | sort -n | tail -n "$jobs" |
                awk '{t += $1} END {print t}')
        else
            kib=$(grep -E '^[0-9]+$' "$work/mem/$s" | sort -n | tail -n 1)
        fi
        mib=$(awk -v k="${kib:-0}" 'BEGIN {print (k > 0 ? sprintf("%.1f", k / 1024) : "-")}')
        first=$(ls "$work/out/$s" 2>/dev/null | head -n 1)
        if [ -n "$first" ]; then
            bytes=$(find "$work/out/$s" -type f -exec stat -c %s {} + | awk '{t += $1} END {print t}')
            quality=$(ssim "$work/out/$s/$first")
        else
            bytes="-" quality="-"
        fi
        echo "${seconds:--} $mib $bytes $quality" >"$work/val/$s"
    done
}

# row CASE MODE OURS FFMPEG HANDBRAKE: one line of the tables from three measured sides ("-" for
# none) on the current source: seconds, MiB, bytes and SSIM of each, in that order.
row() {
    line="$source|$1|$2"
    for field in 1 2 3 4; do
        for s in "$3" "$4" "$5"; do
            if [ "$s" = - ]; then
                line="$line|-"
            else
                line="$line|$(cut -d' ' -f$field "$work/val/$s")"
            fi
        done
    done
    echo "$line" >>"$results"
}

# run_case CASE MODE: measures one case at one mode (1 thread: one codec thread on each side,
# one file at a time; defaults: each side's own) and adds its rows.
run_case() {
    case_name=$1 mode=$2
    case_started=$(date +%s)
    echo "== $source: $case_name, $mode"
    hb="-"
    if [ "$mode" = "1 thread" ]; then
        ours="$cli run --quiet --threads 1"
        peer="$ffmpeg -threads 1 -filter_threads 1"
        peer_out="-threads 1"
        jobs_ours="--threads 1 --jobs 1"
    else
        ours="$cli run --quiet"
        peer="$ffmpeg" peer_out="" jobs_ours=""
        [ -n "$handbrake" ] && hb=hb
    fi
    hb_run="$handbrake -i $clip -o $work/out/hb"
    convert="$cli convert --quiet --overwrite --output-dir $work/out/ours"
    case $case_name in
    divx)
        side ours "$ours $divx_ours $clip $work/out/ours/clip.avi"
        side ffmpeg "$peer -i $clip $divx_peer $peer_out $work/out/ffmpeg/clip.avi"
        side hb "$hb_run/clip.mkv $divx_hb" ;;
    h264)
        side ours "$ours --option vcodec=libx264 --option b=1000000 --option acodec=aac
            --option ab=128000 $clip $work/out/ours/clip.mp4"
        # Ours (and HandBrake) give players' 8-bit H.264 of a 10-bit source; ffmpeg keeps the
        # depth unless told.
        side ffmpeg "$peer -i $clip -c:v libx264 -pix_fmt yuv420p -b:v 1000k -c:a aac -b:a 128k
            $peer_out $work/out/ffmpeg/clip.mp4"
        side hb "$hb_run/clip.mp4 -f av_mp4 -e x264 --encoder-preset medium -b 1000 -E av_aac
            -B 128 -6 stereo --crop-mode none" ;;
    copy)
        # HandBrake always re-encodes the pictures: no side of its own here.
        hb="-"
        side ours "$ours --option vcodec=copy --option acodec=copy $clip $work/out/ours/clip.mkv"
        side ffmpeg "$peer -i $clip -c copy $work/out/ffmpeg/clip.mkv" ;;
    batch)
        # The peers' way with a list of files is one command per file: one after another, and
        # as many at once as tessaly-cli converts (xargs -P).
        side ours "$convert --preset $divx_preset $jobs_ours $batch_files"
        side ffmpeg "for f in $batch_files; do $peer -i \$f $divx_peer $peer_out
            $work/out/ffmpeg/\$(basename \$f .$ext).avi; done"
        each_at_once ffmpeg_par "$peer -i {} $divx_peer $work/out/ffmpeg_par/{}.avi"
        side hb "for f in $batch_files; do $handbrake -i \$f -o $work/out/hb/\$(basename \$f .$ext).mkv
            $divx_hb; done"
        each_at_once hb_par "$handbrake -i {} -o $work/out/hb_par/{}.mkv $divx_hb"
        if [ "$mode" = "1 thread" ]; then
            measure ours ffmpeg
            row batch "1 thread, one file at a time" ours ffmpeg -
        else
            # Our one run stands against both ways of the peers.
            set -- ours ffmpeg
            [ "$hb" = - ] || set -- "$@" hb
            [ "$jobs" -gt 1 ] && set -- "$@" ffmpeg_par
            [ "$jobs" -gt 1 ] && [ "$hb" != - ] && set -- "$@" hb_par
            measure "$@"
            row batch "defaults, peers one by one" ours ffmpeg "$hb"
            if [ "$jobs" -gt 1 ]; then
                hb_par="-"
                [ "$hb" = - ] || hb_par=hb_par
                row batch "defaults, peers $jobs at once" ours ffmpeg_par "$hb_par"
            fi
        fi
        echo "   ($(($(date +%s) - case_started)) s)"
        return 0 ;;
    # Today's presets against ffmpeg with the same settings and HandBrake's nearest. Left to
    # itself ffmpeg's bwdif sends a frame per field, twice the pictures our presets encode.
    h265)
        side ours "$convert --preset 19 $clip"
        side ffmpeg "$peer -i $clip -c:v libx265 -crf 26 -preset medium -x265-params log-level=error$x265_cores
            -tag:v hvc1 -vf bwdif=mode=send_frame:deint=interlaced -c:a aac -b:a 160k -ar 48000 -ac 2
            -movflags +faststart $work/out/ffmpeg/clip.mp4"
        side hb "$hb_run/clip.mp4 -f av_mp4 -O -e x265 --encoder-preset medium -q 26 -E av_aac
            -B 160 -R 48 -6 stereo --crop-mode none $hb_x265" ;;
    av1)
        side ours "$convert --preset 21 $clip"
        side ffmpeg "$peer -i $clip -c:v libsvtav1 -crf 35 -preset 8 $svt_ffmpeg -vf bwdif=mode=send_frame:deint=interlaced
            -c:a libopus -b:a 128k -ar 48000 -ac 2 $work/out/ffmpeg/clip.webm"
        side hb "$hb_run/clip.webm -f av_webm -e svt_av1 --encoder-preset 8 -q 35 -E opus -B 128
            -6 stereo --crop-mode none $hb_svt" ;;
    remux)
        hb="-"
        side ours "$convert --preset 28 $clip"
        side ffmpeg "$peer -i $clip -map 0 -c copy -movflags +faststart $work/out/ffmpeg/clip.mp4" ;;
    esac
    if [ "$hb" = - ]; then measure ours ffmpeg; else measure ours ffmpeg hb; fi
    row "$case_name" "$mode" ours ffmpeg "$hb"
    echo "   ($(($(date +%s) - case_started)) s)"
}

for src in $sources; do
    use_source "$src"
    for name in $cases; do
        case $name in
        h265 | av1 | remux) run_case "$name" defaults ;; # the presets' own threads
        h264)
            # One thread of libx264 over the whole clip takes minutes: not in a quick look.
            [ -n "$quick" ] || run_case h264 "1 thread"
            run_case h264 defaults ;;
        *)
            run_case "$name" "1 thread"
            run_case "$name" defaults ;;
        esac
    done
done

cpu=$(awk -F': *' '/^model name/ {print $2; exit}' /proc/cpuinfo)
hb_version="not installed"
[ -z "$handbrake" ] || hb_version=$("$handbrake" --version 2>/dev/null | awk '/^HandBrake/ {print $2}')
echo
echo "Date: $(date -u +%F)"
echo "Machine: $(nproc) cores, ${cpu:-unknown CPU}, Linux $(uname -r)"
echo "Peers: ffmpeg $(ffmpeg -version | awk 'NR == 1 {print $3}'), HandBrake $hb_version; tessaly $build_type build"
if [ -n "$quick" ]; then
    echo "Runs: one run each (quick)"
else
    echo "Runs: medians of $runs runs after a warm-up"
fi
echo "Sources ($duration s each, written by tessaly-mkmedia):"
awk -F'|' '{printf "- %s: %s\n", $1, $2}' "$work/sources.txt"
echo
awk -F'|' '
function ratio(a, b) { return (a + 0 > 0 && b + 0 > 0) ? sprintf("%.3f", a / b) : "-" }
function secs(a) { return a ~ /^[0-9.]+$/ ? sprintf("%.2f", a) : a }
function diff(a, b) { return (a ~ /^[0-9.]+$/ && b ~ /^[0-9.]+$/) ? sprintf("%+.4f", a - b) : "-" }
{ line[NR] = $0 }
END {
    print "Wall time (s) and peak memory (MiB):"
    print ""
    printf "| %-12s | %-5s | %-28s | %7s | %7s | %9s | %11s | %7s | %7s | %7s | %9s | %11s | %7s |\n", \
        "source", "case", "mode", "tessaly", "ffmpeg", "HandBrake", "ours/ffmpeg", "ours/HB", \
        "tessaly", "ffmpeg", "HandBrake", "ours/ffmpeg", "ours/HB"
    print "|--------------|-------|------------------------------|--------:|--------:|----------:|------------:|--------:|--------:|--------:|----------:|------------:|--------:|"
    for (i = 1; i <= NR; i++) {
        split(line[i], f, "|")
        printf "| %-12s | %-5s | %-28s | %7s | %7s | %9s | %11s | %7s | %7s | %7s | %9s | %11s | %7s |\n", \
            f[1], f[2], f[3], secs(f[4]), secs(f[5]), secs(f[6]), ratio(f[4], f[5]), ratio(f[4], f[6]), \
            f[7], f[8], f[9], ratio(f[7], f[8]), ratio(f[7], f[9])
    }
    print ""
    print "Output (bytes, all files of the case) and mean SSIM against the source (and its difference):"
    print ""
    printf "| %-12s | %-5s | %-28s | %10s | %10s | %10s | %11s | %7s | %8s | %8s | %9s | %11s |\n", \
        "source", "case", "mode", "tessaly", "ffmpeg", "HandBrake", "ours/ffmpeg", "ours/HB", \
        "tessaly", "ffmpeg", "HandBrake", "ours-ffmpeg"
    print "|--------------|-------|------------------------------|-----------:|-----------:|-----------:|------------:|--------:|---------:|---------:|----------:|------------:|"
    for (i = 1; i <= NR; i++) {
        split(line[i], f, "|")
        printf "| %-12s | %-5s | %-28s | %10s | %10s | %10s | %11s | %7s | %8s | %8s | %9s | %11s |\n", \
            f[1], f[2], f[3], f[10], f[11], f[12], ratio(f[10], f[11]), ratio(f[10], f[12]), \
            f[13], f[14], f[15], diff(f[13], f[14])
    }
}' "$results"
echo
echo "Took $(($(date +%s) - started)) s."
if [ -n "$failed" ]; then
    echo "Failed:$failed"
    exit 1
fi
