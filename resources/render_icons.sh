#!/usr/bin/env bash
# Renders the icon's PNG sizes from zandrel.svg and packs them, each stored as a
# PNG, into zandrel.ico for Windows builds. Run after editing the SVG; the
# results are committed, so a build needs neither tool.
#   needs: rsvg-convert (librsvg2-bin), icotool (icoutils)
set -euo pipefail
cd "$(dirname "$0")"
ico_args=()
for size in 16 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" zandrel.svg -o "zandrel-$size.png"
  ico_args+=(--raw="zandrel-$size.png")
done
icotool -c -o zandrel.ico "${ico_args[@]}"
