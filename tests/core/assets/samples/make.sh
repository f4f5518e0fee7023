#!/usr/bin/env bash
# Regenerates the tiny sample files that the content sniffer is tested on, each made by the real
# tool of its format. The tests only read the committed files; run this by hand after installing:
#   apt-get install imagemagick libavif-bin ffmpeg python3-fonttools python3-brotli \
#     fonts-dejavu-core fonts-cantarell zip 7zip xz-utils bzip2 zstd ghostscript enscript
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# images
convert -size 4x4 xc:'#00d2ff' -strip "$tmp/px.png"
cp "$tmp/px.png" sample.png
for ext in jpg gif webp bmp tif ico; do convert "$tmp/px.png" -strip "sample.$ext"; done
avifenc --jobs 1 "$tmp/px.png" sample.avif >/dev/null

# audio and video, a few milliseconds each
ff() { ffmpeg -hide_banner -loglevel error -y -bitexact "$@"; }
tone=(-f lavfi -i "sine=frequency=440:sample_rate=8000:duration=0.03")
ff "${tone[@]}" -c:a libmp3lame -b:a 8k sample.mp3                               # with an ID3v2 tag
ff "${tone[@]}" -c:a libmp3lame -b:a 8k -id3v2_version 0 -write_xing 0 sample-bare.mp3  # frames only
ff "${tone[@]}" -c:a libvorbis sample.ogg
ff "${tone[@]}" -c:a libopus -ar 48000 sample.opus
ff "${tone[@]}" -c:a flac sample.flac
ff "${tone[@]}" -c:a pcm_s16le sample.wav
ff "${tone[@]}" -c:a pcm_s16be -f aiff sample.aiff
ff "${tone[@]}" -c:a aac -b:a 8k sample.m4a
ff "${tone[@]}" -c:a aac -b:a 8k -f adts sample.aac
frame=(-f lavfi -i "color=c=0x00d2ff:size=16x16:duration=0.04:rate=25")
ff "${frame[@]}" -c:v libx264 -pix_fmt yuv420p sample.mp4
ff "${frame[@]}" -c:v mpeg4 -f mov sample.mov
ff "${frame[@]}" -c:v libx264 -pix_fmt yuv420p -f 3gp sample.3gp
ff "${frame[@]}" -c:v libvpx sample.webm
ff "${frame[@]}" -c:v mpeg4 -f matroska sample.mkv
ff "${frame[@]}" -c:v mpeg4 sample.avi
ff "${frame[@]}" -c:v flv sample.flv
ff "${frame[@]}" -c:v mpeg1video -f mpeg sample.mpg
ff "${frame[@]}" -c:v mpeg1video -f mpegts sample.ts
ff "${frame[@]}" -c:v libtheora sample.ogv

# fonts: one glyph of Debian's fonts
subset() { /usr/bin/python3 -m fontTools.subset "$1" --text=H --no-hinting --output-file="$2" "${@:3}"; }
subset /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf sample.ttf
subset /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf sample.woff --flavor=woff
subset /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf sample.woff2 --flavor=woff2
subset /usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf sample.otf

# archives of one small file
echo "hlasivo" > "$tmp/a.txt"
(cd "$tmp" && zip -q -X archive.zip a.txt && tar --format=gnu -cf archive.tar a.txt \
  && 7zz a -bso0 -bsp0 archive.7z a.txt)
cp "$tmp/archive.zip" sample.zip; cp "$tmp/archive.tar" sample.tar; cp "$tmp/archive.7z" sample.7z
gzip -9 -n -c "$tmp/a.txt" > sample.gz
bzip2 -9 -c "$tmp/a.txt" > sample.bz2
xz -9 -c "$tmp/a.txt" > sample.xz
zstd -q -19 -c "$tmp/a.txt" > sample.zst

# documents
echo "Hlasivo" | enscript -q --no-header -w rtf -p sample.rtf
gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=sample.pdf -c showpage
echo "Hlasivo" | enscript -q --no-header -p sample.ps
