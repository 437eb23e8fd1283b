#!/bin/sh
# Draws the maker's logo in black and in white for the About dialog:
# tools/logos/make-logos.sh  (needs rsvg-convert and cwebp; the images are
# committed, so the build itself needs neither)
set -eu
here=$(dirname "$0")
out=$here/../../ui/themes
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for shade in black white; do
  ink=$([ "$shade" = black ] && echo '#000000' || echo '#ffffff')
  sed -e "s/INK/$ink/g" "$here/voldrake.svg" > "$tmp/$shade.svg"
  rsvg-convert -w 600 -h 440 -o "$tmp/$shade.png" "$tmp/$shade.svg"
  cwebp -quiet -lossless -exact -z 9 "$tmp/$shade.png" -o "$out/voldrake-$shade.webp"
done
