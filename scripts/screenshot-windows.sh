#!/usr/bin/env bash
# Starts the Win32 window (zandrel.exe of the cross build) under Wine on a
# virtual X display and saves a picture of it into docs/screenshot-windows.png.
# Wine draws the window's frame itself (no window manager runs on the display).
# Needs wine, xvfb, x11-apps (xwd), x11-utils (xwininfo) and netpbm
# (scripts/install-deps.sh --windows --screenshot); no test uses it.
#   scripts/screenshot-windows.sh [path/to/zandrel.exe] [out.png]
set -euo pipefail
cd "$(dirname "$0")/.."
app=${1:-build-win/bin/zandrel.exe}
out=${2:-docs/screenshot-windows.png}
mkdir -p "$(dirname "$out")"
[[ -f "$app" ]] || { echo "no program at $app; cross-build first (scripts/ci-windows.sh)" >&2; exit 1; }

source scripts/wine-session.sh
wine_session_start zandrel-shot 800x260x24

wine "$app" >/dev/null 2>&1 </dev/null &
# The window is up once X knows a top-level window named Zandrel.
for _ in $(seq 300); do
  xwininfo -name Zandrel >/dev/null 2>&1 && break
  sleep 0.1
done
sleep 2  # let it paint
xwd -silent -name Zandrel -out "$WINEPREFIX/window.xwd"
xwdtopnm "$WINEPREFIX/window.xwd" 2>/dev/null | pnmtopng >"$out"
echo "saved $out"
