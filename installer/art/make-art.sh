#!/usr/bin/env bash
# tallowen's own pictures for the setup program, drawn with ImageMagick from
# shapes only (no font, so the same on every machine):
#   tallowen.ico  the setup's, the uninstaller's and the Apps entry's icon
#                 (256, 48, 32 and 16 pixels): a page of a thread, three
#                 lines of text in a speech bubble, on a blue tile
#   welcome.bmp   the welcome and finish pages' picture (164 x 314): the
#                 same bubble on a blue band
#
#   make-art.sh OUTPUT-FOLDER
set -euo pipefail
out=$1
mkdir -p "${out}"
tmp=$(mktemp -d)
trap 'rm -rf "${tmp}"' EXIT
blue='#1d5f8a'
dark='#0f3550'

# The bubble with its lines of text, drawn on 256 x 256.
bubble=(-fill white -draw 'roundrectangle 40,52 216,172 24,24'
        -draw 'polygon 72,166 68,218 122,166'
        -fill "${blue}" -draw 'roundrectangle 66,80 190,96 6,6'
        -draw 'roundrectangle 66,106 172,122 6,6' -draw 'roundrectangle 66,132 146,148 6,6')

convert -size 256x256 xc:none -fill "${blue}" -draw 'roundrectangle 8,8 247,247 44,44' \
  "${bubble[@]}" -strip "PNG32:${tmp}/256.png"
# The small sizes scaled down from it, each pixel an average of the ones it covers.
for size in 48 32 16; do
  convert "${tmp}/256.png" -filter Box -resize "${size}x${size}" -strip "PNG32:${tmp}/${size}.png"
done
convert "${tmp}/256.png" "${tmp}/48.png" "${tmp}/32.png" "${tmp}/16.png" \
  -define png:exclude-chunks=date,time "${out}/tallowen.ico"

convert -size 314x164 "gradient:${blue}-${dark}" -rotate 90 \
  \( -size 256x256 xc:none "${bubble[@]}" -resize 120x120 \) -geometry +22+48 -composite \
  -background "${blue}" -flatten -type TrueColor -strip "BMP3:${out}/welcome.bmp"
