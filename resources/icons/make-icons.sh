#!/usr/bin/env bash
# Regenerates the program's bitmaps from listar.svg and listar-16.xpm: 16- and 32-pixel images in the 16 colours
# of the classic palette (and the .ico of both), and the hicolor theme sizes for installing.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
convert -size 1x1 xc:black xc:'#800000' xc:'#008000' xc:'#808000' xc:'#000080' xc:'#800080' \
  xc:'#008080' xc:'#c0c0c0' xc:'#808080' xc:'#ff0000' xc:'#00ff00' xc:'#ffff00' xc:'#0000ff' \
  xc:'#ff00ff' xc:'#00ffff' xc:white +append "$tmp/palette.png"
for s in 32; do
  # Without smoothing the shapes keep their own palette colours at these sizes.
  sed 's/<svg /<svg shape-rendering="crispEdges" /' listar.svg >"$tmp/crisp.svg"
  rsvg-convert -w $s -h $s "$tmp/crisp.svg" -o "$tmp/$s.png"
  # Transparency stays on/off, as in a 16-colour icon's mask.
  convert "$tmp/$s.png" -channel A -threshold 50% +channel -dither None -remap "$tmp/palette.png" \
    -define png:color-type=3 "listar-$s.png"
done
# The 16-pixel image is drawn by the pixel: a scaled drawing loses the lines at that size.
convert listar-16.xpm -define png:color-type=3 listar-16.png
convert listar-16.png listar-32.png listar.ico
for s in 16 22 24 32 48 64 128 256; do
  mkdir -p "hicolor/${s}x${s}/apps"
  case $s in
    16|32) cp "listar-$s.png" "hicolor/${s}x${s}/apps/listar.png" ;;
    *) rsvg-convert -w $s -h $s listar.svg -o "hicolor/${s}x${s}/apps/listar.png" ;;
  esac
done
mkdir -p hicolor/scalable/apps
cp listar.svg hicolor/scalable/apps/listar.svg
