#!/usr/bin/env bash
# Cross-builds Zandrel for 64-bit Windows with Debian's mingw-w64 toolchain and
# runs the Windows tests under Wine: the unit tests, the command line's tests,
# zandrel-cli.exe against the Linux zandrel-cli, the resources read back from
# both .exe files, and the Win32 window driven on a virtual display (Xvfb).
# Then packs zandrel.exe and zandrel-cli.exe into a ZIP (build-win/packages/),
# unpacks it and starts both programs from it.
#
# Build folders: build-win/ (Windows) and build-win/host/ (the Linux zandrel-cli
# the .exe is compared with). The codec libraries zandrel-cli.exe links come
# from scripts/build-win-deps.sh (built once, then taken from its cache). Wine
# gets a fresh prefix in a temporary folder, removed at the end with the Wine
# server and the display this script started.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test --windows
jobs=$(nproc 2>/dev/null || echo 2)
[[ $jobs -gt 2 ]] && jobs=2
# Wine maps Unix file names through the locale: UTF-8, so Cyrillic names work.
export LC_ALL=C.UTF-8

start=$(date +%s)
win_deps=$(scripts/build-win-deps.sh)
deps_built=$(date +%s)
# The Linux zandrel-cli, without the window, the MIDI backends and FluidSynth:
# what the Windows program can do.
cmake -S . -B build-win/host -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DZANDREL_BUILD_GUI=OFF \
  -DZANDREL_BUILD_TESTS=OFF -DZANDREL_WITH_RTMIDI=OFF -DZANDREL_WITH_FLUIDSYNTH=OFF -DZANDREL_WITH_AUDIO=ON >/dev/null
cmake --build build-win/host -j "$jobs" --target zandrel-cli

# The Windows build: core, zandrel.exe (the Win32 window), zandrel-cli.exe with
# the WinMM backend and audio files, tests.
cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DZANDREL_WERROR=ON -DZANDREL_BUILD_GUI=OFF -DZANDREL_BUILD_TESTS=ON \
  -DZANDREL_WITH_RTMIDI=OFF -DZANDREL_WITH_FLUIDSYNTH=OFF -DZANDREL_WITH_AUDIO=ON \
  -DZANDREL_WIN_DEPS_PREFIX="$win_deps" \
  -DZANDREL_HOST_CLI="$PWD/build-win/host/bin/zandrel-cli" >/dev/null
cmake --build build-win -j "$jobs"
built=$(date +%s)

source scripts/wine-session.sh
wine_session_start zandrel-wine 1280x800x24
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
# Audio from the ZIP's program: an MP3 written and read back to the text.
(cd "$unpacked" && timeout 60 wine "$root/zandrel-cli.exe" export -o zip-check.mp3 PARIS </dev/null &&
  timeout 60 wine "$root/zandrel-cli.exe" decode zip-check.mp3 </dev/null) | tr -d '\r' | grep -qx 'PARIS'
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
echo "Windows: codec libraries $((deps_built - start)) s, build $((built - deps_built)) s," \
  "tests under Wine $((tested - built)) s" >&2
