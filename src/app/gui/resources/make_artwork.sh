#!/usr/bin/env bash
# Draws the windows' artwork (logos, engine icons, picture buttons, panel backgrounds) with ImageMagick.
# The PNG files are committed; run this only to change the artwork.
set -euo pipefail
cd "$(dirname "$0")"
font=$(fc-match -f '%{file}' 'Noto Sans CJK SC:bold')
blue='rgb(56,181,230)'
dark='rgb(20,90,140)'

# Logo: a rising bar chart in a rounded card with the name below it.
convert -size 148x100 xc:none -fill "$blue" -draw 'roundrectangle 2,2 145,97 14,14' \
  -fill white -draw 'rectangle 40,48 52,66' -draw 'rectangle 60,38 72,66' -draw 'rectangle 80,28 92,66' \
  -stroke white -strokewidth 3 -fill none -draw 'polyline 34,40 58,24 78,30 106,12' \
  -stroke none -fill white -draw 'polygon 110,6 114,18 100,16' \
  -font "$font" -pointsize 16 -fill white -gravity south -annotate +0+8 'Zelvoran' logo.png

convert -size 136x33 xc:none -fill "$blue" -draw 'roundrectangle 1,1 134,31 8,8' \
  -fill white -draw 'rectangle 10,18 15,26' -draw 'rectangle 18,13 23,26' -draw 'rectangle 26,8 31,26' \
  -font "$font" -pointsize 16 -annotate +40+23 'Zelvoran' logo_wide.png

# Picture buttons: a blue pill with a white caption.
convert -size 172x45 xc:none -fill "$blue" -draw 'roundrectangle 1,1 170,43 20,20' \
  -font "$font" -pointsize 20 -fill white -gravity center -annotate +0+0 '登 录' login_button.png
convert -size 187x42 xc:none -fill "$blue" -draw 'roundrectangle 1,1 185,40 19,19' \
  -font "$font" -pointsize 20 -fill white -gravity center -annotate +0+0 '确 定' confirm_button.png

# Engine panels: a light card behind the engine controls.
convert -size 230x289 xc:none -fill 'rgb(236,246,252)' -stroke 'rgb(170,215,240)' -strokewidth 2 \
  -draw 'roundrectangle 1,1 228,287 10,10' panel.png

# Engine icons: a monitor for PC, a phone for mobile.
convert -size 35x35 xc:none -fill "$dark" -draw 'roundrectangle 2,4 32,25 3,3' -fill "$blue" \
  -draw 'rectangle 5,7 29,22' -fill "$dark" -draw 'rectangle 14,25 20,30' -draw 'rectangle 9,30 25,32' engine_pc.png
convert -size 31x32 xc:none -fill "$dark" -draw 'roundrectangle 8,1 23,30 3,3' -fill "$blue" \
  -draw 'rectangle 10,5 21,24' -fill white -draw 'circle 15.5,27 15.5,28.5' engine_mobile.png

# The program icon.
convert -size 64x64 xc:none -fill "$blue" -draw 'roundrectangle 2,2 61,61 12,12' \
  -fill white -draw 'rectangle 12,38 20,52' -draw 'rectangle 26,28 34,52' -draw 'rectangle 40,18 48,52' app_icon.png
