#!/usr/bin/env bash
# Regenerates the program icon's PNGs (hicolor theme layout) from ravik-vpn.svg.
# Needs rsvg-convert (Debian: librsvg2-bin). The PNGs are committed; run this after
# editing the SVG and commit both.
set -euo pipefail
cd "$(dirname "$0")"
for n in 16 32 48 64 128 256; do
  out="hicolor/${n}x${n}/apps/ravik-vpn.png"
  mkdir -p "$(dirname "$out")"
  rsvg-convert --width "$n" --height "$n" --format png --output "$out" ravik-vpn.svg
done
