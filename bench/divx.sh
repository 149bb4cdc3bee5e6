#!/bin/sh
# DivX conversion: a 60 s 1280x720 H.264 + AAC clip to MPEG-4 tagged DIVX 640x480 25 fps at
# 1000 kbit/s with MP3 at 128 kbit/s in AVI, by Tessaly's session and by Debian's ffmpeg with
# the same settings and one codec thread each (the session's thread count), side by side.
# Needs the peers: apt-get install ffmpeg hyperfine (benchmarks only, never the product).
. "$(dirname "$0")/compare.sh"
compare 5 "$session $clip $work/ours.avi vcodec=mpeg4 vtag=DIVX s=640x480 r=25 b=1000000 acodec=libmp3lame ab=128000" \
    "ffmpeg -nostdin -loglevel error -y -threads 1 -i $clip -c:v mpeg4 -vtag DIVX -s 640x480 -r 25 -b:v 1000k -threads 1 -c:a libmp3lame -b:a 128k $work/peer.avi"
