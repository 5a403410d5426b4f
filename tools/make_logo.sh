#!/bin/sh
# Draws the brand panel's logo picture (310x167 JPEG): a watchtower whose beacon sweeps
# the night sky, beside the name "Atalaya TCP". Needs ImageMagick (convert) and the
# DejaVu fonts. Run from the repository root:
#     sh tools/make_logo.sh
set -eu
out=platform/resources/images/logo.jpg
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
small=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
mkdir -p "$(dirname "$out")"
convert -size 310x167 gradient:'#0b2a55-#2f6fb5' \
  -fill 'rgba(255,230,120,0.30)' -stroke none \
  -draw "polygon 62,38 0,0 0,40" \
  -draw "polygon 62,38 150,0 120,0" \
  -fill '#1c1c28' -draw "polygon 40,160 84,160 72,52 52,52" \
  -fill '#2a2a3a' -draw "rectangle 44,44 80,52" \
  -fill '#1c1c28' -draw "polygon 42,44 82,44 62,22" \
  -fill '#ffd23c' -draw "circle 62,38 62,33" \
  -stroke '#3a3a4e' -strokewidth 2 \
  -draw "line 50,80 74,100" -draw "line 74,80 50,100" \
  -draw "line 47,110 77,132" -draw "line 77,110 47,132" \
  -stroke none -fill '#123b1e' -draw "rectangle 0,158 310,167" \
  -font "$font" -pointsize 30 -fill white -draw "text 100,82 'Atalaya'" \
  -font "$font" -pointsize 30 -fill '#ffd23c' -draw "text 100,118 'TCP'" \
  -font "$small" -pointsize 11 -fill '#cfe3ff' -draw "text 100,142 'vigía de la conexión a internet'" \
  -quality 90 -strip "$out"
