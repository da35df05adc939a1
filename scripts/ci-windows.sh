#!/usr/bin/env bash
# Cross-builds Zandrel for 64-bit Windows with Debian's mingw-w64 toolchain and
# runs the Windows tests under Wine: the unit tests, the command line's tests,
# zandrel-cli.exe against the Linux zandrel-cli, the resources read back from
# both .exe files, and the Win32 window driven on a virtual display (Xvfb).
# Then packs zandrel.exe and zandrel-cli.exe into a ZIP (build-win/packages/),
# unpacks it and starts both programs from it.
#
# Build folders: build-win/ (Windows) and build-win/host/ (the Linux zandrel-cli
# the .exe is compared with). Wine gets a fresh prefix in a temporary folder,
# removed at the end with the Wine server and the display this script started.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test --windows
jobs=$(nproc 2>/dev/null || echo 2)
[[ $jobs -gt 2 ]] && jobs=2
# Wine maps Unix file names through the locale: UTF-8, so Cyrillic names work.
export LC_ALL=C.UTF-8

start=$(date +%s)
# The Linux zandrel-cli, without the window and the MIDI backends.
cmake -S . -B build-win/host -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DZANDREL_BUILD_GUI=OFF \
  -DZANDREL_BUILD_TESTS=OFF -DZANDREL_WITH_RTMIDI=OFF -DZANDREL_WITH_FLUIDSYNTH=OFF -DZANDREL_WITH_AUDIO=OFF >/dev/null
cmake --build build-win/host -j "$jobs" --target zandrel-cli

# The Windows build: core, zandrel.exe (the Win32 window), zandrel-cli.exe with
# the WinMM backend, tests.
cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DZANDREL_WERROR=ON -DZANDREL_BUILD_GUI=OFF -DZANDREL_BUILD_TESTS=ON \
  -DZANDREL_WITH_RTMIDI=OFF -DZANDREL_WITH_FLUIDSYNTH=OFF -DZANDREL_WITH_AUDIO=OFF \
  -DZANDREL_HOST_CLI="$PWD/build-win/host/bin/zandrel-cli" >/dev/null
cmake --build build-win -j "$jobs"
built=$(date +%s)

export WINEDEBUG=-all
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/zandrel-wine.XXXXXX")
export WINEPREFIX
xvfb_pid=""
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
# No display: Wine's first start sets the prefix up without any window. Then
# wait until everything it started has finished and its server has gone.
DISPLAY= wineboot -i >/dev/null 2>&1
wineserver -w
# A persistent server, started with its output closed, so that no Wine server
# started by a test keeps that test's output pipes open.
wineserver -p >/dev/null 2>&1 </dev/null
# A virtual display for the window's tests; Xvfb names its display once ready.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$WINEPREFIX/display" \
  >/dev/null 2>&1 </dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s $WINEPREFIX/display ]] && break; sleep 0.1; done
DISPLAY=":$(head -n1 "$WINEPREFIX/display")"
export DISPLAY
# The first program of a new server session starts Wine's system processes;
# let a trivial one pay for that (and be cut off should it hang on the way out).
for _ in 1 2 3; do
  timeout 120 wine cmd /c exit >/dev/null 2>&1 </dev/null && break
done
# No window manager runs on the display: Wine draws the frames itself, and does
# not wait for one to answer when a window is shown or hidden.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 </dev/null
ctest --test-dir build-win --output-on-failure -j "$jobs" --timeout 600
tested=$(date +%s)

(cd build-win && cpack -G ZIP >/dev/null)
zip=$(ls build-win/packages/zandrel-*-windows-x86_64.zip)
echo "$zip"
# The ZIP as a user gets it: unpacked anywhere, both programs start from it.
unpacked=$(mktemp -d "$WINEPREFIX/drive_c/unpacked.XXXXXX")
unzip -q "$zip" -d "$unpacked"
root=$(dirname "$(find "$unpacked" -name zandrel.exe | head -n1)")
for f in zandrel.exe zandrel-cli.exe; do [[ -f $root/$f ]] || { echo "$f missing in the ZIP" >&2; exit 1; }; done
[[ -n $(find "$unpacked" -iname 'readme*.txt') ]] || { echo "readme missing in the ZIP" >&2; exit 1; }
timeout 60 wine "$root/zandrel-cli.exe" code SOS </dev/null | tr -d '\r' | grep -qx '... --- ...'
timeout 60 wine "$root/zandrel.exe" </dev/null >/dev/null 2>&1 &
window_pid=$!
shown=no
for _ in $(seq 300); do
  xwininfo -name Zandrel >/dev/null 2>&1 && { shown=yes; break; }
  sleep 0.1
done
kill "$window_pid" 2>/dev/null || true
wineserver -k >/dev/null 2>&1 || true
[[ $shown == yes ]] || { echo "zandrel.exe from the ZIP showed no window" >&2; exit 1; }
echo "ZIP: zandrel.exe showed its window, zandrel-cli.exe ran" >&2
echo "Windows: build $((built - start)) s, tests under Wine $((tested - built)) s" >&2
