#!/usr/bin/env bash
# Installs, from Debian's packages, whatever Zandrel needs to build, run and test
# and is not on this machine yet. Non-interactive; does nothing when all is there.
#   scripts/install-deps.sh            build and run
#   scripts/install-deps.sh --test     plus the tools the test suite uses
#   scripts/install-deps.sh --windows  plus the Windows cross build and Wine
#   scripts/install-deps.sh --package  plus what building and checking the Debian package needs
#   scripts/install-deps.sh --screenshot  the tools that picture the windows (scripts/screenshot*.sh)
# The options can be combined.
set -euo pipefail

want=(
  cmake g++ ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  librtmidi-dev libfluidsynth-dev fluid-soundfont-gm libcli11-dev libsndfile1-dev
  libasound2-dev libjack-jackd2-dev
)
if [[ " $* " == *" --test "* ]]; then
  want+=(
    libgtest-dev libgmock-dev libbenchmark-dev
    python3 python3-mido python3-rtmidi xvfb xauth
    jackd2 fluidsynth sox hyperfine time
    clang libclang-rt-14-dev
    python3-numpy libsox-fmt-all opus-tools multimon-ng pulseaudio pulseaudio-utils ebook2cw
  )
fi
if [[ " $* " == *" --windows "* ]]; then
  # mingw-w64 cross compiler (posix threads), GoogleTest's sources to build with
  # it, Wine to run the .exe files, icoutils to read their resources back, a
  # virtual display for the Win32 window's tests and xwininfo to find it there;
  # what scripts/build-win-deps.sh needs to fetch, check, unpack and build
  # Debian's sources of the codec libraries.
  want+=(g++-mingw-w64-x86-64-posix googletest wine wine64 icoutils xvfb x11-utils unzip
    dpkg-dev debian-archive-keyring patch make bzip2 xz-utils)
  # The live tone under Wine: a PulseAudio server of the test's own to play to,
  # its recorder, and a CW decoder to read the recording.
  want+=(pulseaudio pulseaudio-utils multimon-ng)
fi
if [[ " $* " == *" --screenshot "* ]]; then
  want+=(xvfb x11-apps x11-utils netpbm)
fi
if [[ " $* " == *" --package "* ]]; then
  want+=(dpkg-dev file man-db desktop-file-utils)
fi

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
echo "Installing: ${missing[*]}" >&2
$sudo apt-get update -qq
# jackd2 asks whether to enable real-time priority; answer for it.
echo "jackd2 jackd/tweak_rt_limits boolean false" | $sudo debconf-set-selections
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
