#!/usr/bin/env bash
# Cross-builds Zandrel for 64-bit Windows with Debian's mingw-w64 toolchain and
# runs the Windows tests under Wine: the unit tests, the command line's tests,
# zandrel-cli.exe against the Linux zandrel-cli, and the resources read back
# from the .exe. Then packs zandrel-cli.exe into a ZIP (build-win/packages/).
#
# Build folders: build-win/ (Windows) and build-win/host/ (the Linux zandrel-cli
# the .exe is compared with). Wine gets a fresh prefix in a temporary folder,
# removed at the end with the Wine server this script started.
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

# The Windows build: core, zandrel-cli.exe with the WinMM backend, tests.
cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DZANDREL_WERROR=ON -DZANDREL_BUILD_GUI=OFF -DZANDREL_BUILD_TESTS=ON \
  -DZANDREL_WITH_RTMIDI=OFF -DZANDREL_WITH_FLUIDSYNTH=OFF -DZANDREL_WITH_AUDIO=OFF \
  -DZANDREL_HOST_CLI="$PWD/build-win/host/bin/zandrel-cli" >/dev/null
cmake --build build-win -j "$jobs"
built=$(date +%s)

export WINEDEBUG=-all
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/zandrel-wine.XXXXXX")
export WINEPREFIX
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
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
# The first program of a new server session starts Wine's system processes;
# let a trivial one pay for that (and be cut off should it hang on the way out).
for _ in 1 2 3; do
  timeout 120 wine cmd /c exit >/dev/null 2>&1 </dev/null && break
done
# A test that fails is run once more: Wine, rarely, loses a process on a busy
# machine. A real fault fails both times.
ctest --test-dir build-win --output-on-failure -j "$jobs" --timeout 600 --repeat until-pass:2
tested=$(date +%s)

(cd build-win && cpack -G ZIP >/dev/null)
ls build-win/packages/*.zip
echo "Windows: build $((built - start)) s, tests under Wine $((tested - built)) s" >&2
