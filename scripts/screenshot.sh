#!/usr/bin/env bash
# Starts the window on a virtual X display (Xvfb) and saves a picture of it into
# docs/screenshot.png. Needs xvfb, x11-apps (xwd), x11-utils (xwininfo, xdpyinfo)
# and netpbm (xwdtopnm, pnmtopng); no test uses it.
#   scripts/screenshot.sh [path/to/zandrel] [out.png]
set -euo pipefail
cd "$(dirname "$0")/.."
app=${1:-build/bin/zandrel}
out=${2:-docs/screenshot.png}
mkdir -p "$(dirname "$out")"
[[ -x "$app" ]] || { echo "no program at $app; build first (scripts/build.sh)" >&2; exit 1; }

tmp=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

# A free display number: the first without a lock file.
display=99
while [[ -e /tmp/.X${display}-lock ]]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 800x260x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  xdpyinfo -display ":$display" >/dev/null 2>&1 && break
  [[ -e /tmp/.X11-unix/X$display ]] && break
  sleep 0.1
done

DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$app" >"$tmp/app.log" 2>&1 &
pids+=($!)
# The window is up once X knows a top-level window named Zandrel.
for _ in $(seq 100); do
  DISPLAY=":$display" xwininfo -name Zandrel >/dev/null 2>&1 && break
  sleep 0.1
done
sleep 1  # let it paint
DISPLAY=":$display" xwd -silent -name Zandrel -out "$tmp/window.xwd"
xwdtopnm "$tmp/window.xwd" 2>/dev/null | pnmtopng >"$out"
echo "saved $out"
