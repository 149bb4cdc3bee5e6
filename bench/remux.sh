#!/bin/sh
# Remuxing: a 60 s 1280x720 H.264 + AAC clip copied into Matroska by Tessaly's session and by
# Debian's ffmpeg command line, side by side in one run.
# Needs the peers: apt-get install ffmpeg hyperfine (benchmarks only, never the product).
. "$(dirname "$0")/compare.sh"
compare 15 "$session $clip $work/ours.mkv vcodec=copy acodec=copy" \
    "ffmpeg -nostdin -loglevel error -y -i $clip -c copy $work/peer.mkv"
