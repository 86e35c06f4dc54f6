#!/usr/bin/env bash
# Makes web/awake.mp4, the tiny video the deck page plays to keep a tablet's screen
# on where the browser has no screen wake lock: ten seconds of a black 64x64 picture
# with a silent sound track (browsers keep the screen on only for playing video that
# has sound). The file is kept in the repository; run this only to make it again.
# Needs ffmpeg (Debian: apt-get install ffmpeg). The same ffmpeg gives the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
ffmpeg -hide_banner -loglevel error -y \
  -f lavfi -i color=c=black:s=64x64:r=2 -f lavfi -i anullsrc=r=22050:cl=mono -t 10 \
  -c:v libx264 -profile:v baseline -level 3.0 -pix_fmt yuv420p -tune stillimage -crf 51 \
  -c:a aac -b:a 8k -movflags +faststart -map_metadata -1 \
  -fflags +bitexact -flags:v +bitexact -flags:a +bitexact web/awake.mp4
