#!/usr/bin/env bash
# Renders the product mark (icons/source/*.svg) into the committed artwork:
#   web/logo.png              1024x1024 RGB PNG (colour type 2, 8-bit, not interlaced) on the navy background
#   icons/32x32.png, icons/128x128.png, icons/128x128@2x.png   RGBA PNGs
#   icons/{16,24,48,64,512}x{size}.png   RGBA PNGs, the rest of the Linux package's hicolor set
#   icons/icon.ico            six PNG-compressed RGBA images: 16, 24, 32, 48, 64, 256
#   icons/icon.icns
# The build never runs this; it only embeds the files it wrote. Needs Debian's
# librsvg2-bin (rsvg-convert), imagemagick (convert) and icnsutils (png2icns).
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in rsvg-convert convert png2icns; do
  command -v "$tool" >/dev/null || { echo "render.sh: $tool missing (apt-get install librsvg2-bin imagemagick icnsutils)" >&2; exit 1; }
done

mark=icons/source/mark.svg
small=icons/source/mark-small.svg   # drawn on a 16-pixel grid, used where the full mark would blur
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# render SIZE -> $tmp/SIZE.png (RGBA, straight from the vector source)
render() {
  local size=$1 source=$mark
  ((size <= 16)) && source=$small
  rsvg-convert --width "$size" --height "$size" --keep-aspect-ratio "$source" --output "$tmp/$size.png"
}
for size in 16 24 32 48 64 128 256 512 1024; do render "$size"; done

# The logo has no alpha channel: flatten onto the navy background and force 8-bit RGB.
convert "$tmp/1024.png" -background '#060b13' -alpha remove -alpha off -strip \
  -define png:exclude-chunks=date,time -define png:color-type=2 -define png:bit-depth=8 \
  -interlace none "PNG24:web/logo.png"

cp "$tmp/32.png" icons/32x32.png
cp "$tmp/128.png" icons/128x128.png
cp "$tmp/256.png" icons/128x128@2x.png
for size in 16 24 48 64 512; do cp "$tmp/$size.png" "icons/${size}x${size}.png"; done

# ICO container written by hand: ImageMagick stores the small sizes as bitmaps, Windows wants PNGs here.
le16() { printf "$(printf '\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $(($1 >> 16 & 65535)); }
ico_sizes=(16 24 32 48 64 256)
{
  le16 0; le16 1; le16 ${#ico_sizes[@]}             # reserved, type 1 = icon, image count
  offset=$((6 + 16 * ${#ico_sizes[@]}))
  for size in "${ico_sizes[@]}"; do
    bytes=$(stat -c %s "$tmp/$size.png")
    dim=$((size >= 256 ? 0 : size))                  # 0 stands for 256
    printf "$(printf '\\x%02x\\x%02x' "$dim" "$dim")"  # width, height
    printf '\x00\x00'                                # palette size, reserved
    le16 1; le16 32                                  # planes, bits per pixel
    le32 "$bytes"; le32 "$offset"
    offset=$((offset + bytes))
  done
  for size in "${ico_sizes[@]}"; do cat "$tmp/$size.png"; done
} > icons/icon.ico

png2icns icons/icon.icns "$tmp/16.png" "$tmp/32.png" "$tmp/48.png" "$tmp/128.png" \
  "$tmp/256.png" "$tmp/512.png" "$tmp/1024.png" >/dev/null

echo "render.sh: wrote web/logo.png and the icon set"
