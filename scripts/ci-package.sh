#!/usr/bin/env bash
# Builds the Debian package of Zandrel (the window with its menu entry and
# icons, zandrel-cli, its manual page), installs it with apt-get as a user
# would, checks the installed programs from their installed paths, and removes
# the package again, checking that nothing of it is left.
#
# Build folder: build-pkg/. Installs into the system: run it as root (CI) or
# with sudo rights. A zandrel package installed before is removed first.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --package
jobs=$(nproc 2>/dev/null || echo 2)
[[ $jobs -gt 2 ]] && jobs=2
sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

cmake -S . -B build-pkg -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZANDREL_WERROR=ON \
  -DZANDREL_BUILD_GUI=ON -DZANDREL_BUILD_TESTS=OFF >/dev/null
cmake --build build-pkg -j "$jobs"
rm -rf build-pkg/packages
(cd build-pkg && cpack -G DEB >/dev/null)
debs=(build-pkg/packages/zandrel_*.deb)
deb="$PWD/${debs[0]}"
echo "package: $deb"
dpkg-deb --field "$deb" Package Version Depends

passed=0
failed=0
check() {  # check WHAT COMMAND...: runs the command, counts the result
  local what=$1
  shift
  if "$@" >/dev/null 2>&1; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $what" >&2
  fi
}

if dpkg-query -W -f='${Status}' zandrel 2>/dev/null | grep -q "ok installed"; then
  $sudo apt-get remove -y -qq zandrel >/dev/null
fi
installed=0
cleanup() {
  [[ $installed -eq 1 ]] && $sudo apt-get remove -y -qq zandrel >/dev/null 2>&1 || true
  rm -rf "$work"
}
work=$(mktemp -d)
trap cleanup EXIT

$sudo apt-get install -y -qq "$deb" >/dev/null
installed=1

# The programs on the PATH, from their installed places, run outside the tree.
check "zandrel-cli is /usr/bin/zandrel-cli" test "$(command -v zandrel-cli)" = /usr/bin/zandrel-cli
check "zandrel is /usr/bin/zandrel" test "$(command -v zandrel)" = /usr/bin/zandrel
check "zandrel-cli selftest" bash -c 'cd / && zandrel-cli selftest | grep -q "OK"'
check "zandrel-cli export" bash -c "cd '$work' && zandrel-cli export -o e.mid E && test \$(stat -c %s e.mid) -eq 42"
check "zandrel-cli --version" bash -c 'zandrel-cli --version | grep -qx "zandrel-cli [0-9.]*"'
check "every library the programs need is there" \
  bash -c '! ldd /usr/bin/zandrel /usr/bin/zandrel-cli | grep -q "not found"'
# The MIDI backends are modules beside the programs' library folder, loaded by a
# playback or --list-outputs, never by the window's start-up.
modules=$(dpkg-query -L zandrel | grep -E '/zandrel/libzandrel_midi_[a-z]+\.so$' || true)
check "the MIDI modules are installed" test -n "$modules"
check "every library the MIDI modules need is there" \
  bash -c "! ldd $(echo $modules) | grep -q 'not found'"
for m in $modules; do
  check "zandrel-cli play --list-outputs loads $(basename "$m")" bash -c \
    "cd / && LD_DEBUG=files zandrel-cli play --list-outputs 2>&1 >/dev/null | grep -q 'file=$m .*dynamically loaded'"
done
# Audio files and the live tone are the module libzandrel_audio.so, loaded by an
# audio command, never by a MIDI export. (The last check's grep reads the whole
# trace: quitting at the first match would end the export with SIGPIPE at its
# next line of trace, before the file is saved.)
audio_module=$(dpkg-query -L zandrel | grep -E '/zandrel/libzandrel_audio\.so$' || true)
check "the audio module is installed" test -n "$audio_module"
check "every library the audio module needs is there" \
  bash -c "! ldd $audio_module | grep -q 'not found'"
check "zandrel-cli links no audio library" \
  bash -c '! ldd /usr/bin/zandrel-cli | grep -Eq "sndfile|fluidsynth"'
check "zandrel-cli export -o e.wav loads the audio module" bash -c \
  "cd '$work' && LD_DEBUG=files zandrel-cli export -o e.wav E 2>&1 >/dev/null | grep 'file=$audio_module .*dynamically loaded' >/dev/null && test -s e.wav"
check "the window links no MIDI library" \
  bash -c '! ldd /usr/bin/zandrel | grep -Eq "rtmidi|fluidsynth|jack|asound"'
# The window starts (offscreen) and keeps running until it is stopped.
check "the window starts" bash -c \
  'QT_QPA_PLATFORM=offscreen timeout 5 zandrel; test $? -eq 124'

# The manual page renders.
check "man zandrel-cli" bash -c \
  'MANPAGER=cat MANWIDTH=80 man zandrel-cli 2>/dev/null | grep -Eq "zandrel-cli +- turn text into"'
check "man zandrel-cli without warnings" bash -c \
  'test -z "$(MANWIDTH=80 man --warnings zandrel-cli 2>&1 >/dev/null)"'

# The menu entry and its icons.
check "zandrel.desktop is installed" test -f /usr/share/applications/zandrel.desktop
check "zandrel.desktop is valid" desktop-file-validate /usr/share/applications/zandrel.desktop
check "the menu entry starts zandrel" grep -qx "Exec=zandrel" /usr/share/applications/zandrel.desktop
for size in 16 32 48 64 128 256; do
  check "icon ${size}x${size}" bash -c \
    "file /usr/share/icons/hicolor/${size}x${size}/apps/zandrel.png | grep -q 'PNG image data, $size x $size'"
done
check "scalable icon" test -f /usr/share/icons/hicolor/scalable/apps/zandrel.svg

# Removal leaves nothing of the package behind.
files=$(dpkg-query -L zandrel | while read -r f; do [[ -f $f ]] && echo "$f"; done)
$sudo apt-get remove -y -qq zandrel >/dev/null
installed=0
check "removed: not installed" bash -c \
  '! dpkg-query -W -f="\${Status}" zandrel 2>/dev/null | grep -q "ok installed"'
check "removed: zandrel-cli is gone from the PATH" bash -c '! command -v zandrel-cli'
leftover=""
for f in $files; do [[ -e $f ]] && leftover+=" $f"; done
check "removed: no file of the package is left${leftover}" test -z "$leftover"

echo "package: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
