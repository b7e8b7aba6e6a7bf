#!/usr/bin/env bash
# Renders the program's icon (data/icons/parlavent.svg) to the PNG the window
# shows. Run after changing the SVG; the PNG is committed so a build needs no
# SVG renderer. Needs ImageMagick (convert).
set -euo pipefail
cd "$(dirname "$0")/../data/icons"
convert -background none -density 96 parlavent.svg -resize 256x256 parlavent-256.png
echo "data/icons/parlavent-256.png"
