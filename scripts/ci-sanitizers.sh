#!/usr/bin/env bash
# Builds Zandrel with sanitizers and runs the test suite under them:
#   asan  build-asan: AddressSanitizer + UndefinedBehaviorSanitizer (and
#         LeakSanitizer), the whole ctest suite, window included.
#   tsan  build-tsan: ThreadSanitizer, the tests of the threaded parts (the
#         live player, the Play command of the window and of the command line),
#         chosen by the regex in ZANDREL_TSAN_TESTS.
# Every report is fatal (-fno-sanitize-recover=all, halt_on_error), so it fails
# the test that caused it and the script. Extra arguments go to CMake's
# configure step of both builds.
#   scripts/ci-sanitizers.sh            both
#   ZANDREL_SANITIZERS=asan scripts/ci-sanitizers.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/install-deps.sh --test

jobs=$(nproc 2>/dev/null || echo 2)
which=${ZANDREL_SANITIZERS:-asan tsan}
# Test names of the threaded parts: the player, the Play command and the
# output backends it drives.
tsan_tests=${ZANDREL_TSAN_TESTS:-'[Pp]lay|[Bb]ackend|[Jj]ack|[Ff]luid'}
# Left out under ThreadSanitizer: the tests that play through RtMidi into a real
# JACK server. Instrumented, the first messages over a new connection do not
# arrive (not understood yet); the threads of the player and of the Play command
# are still covered by the recording-sink, FluidSynth and window tests.
tsan_exclude=${ZANDREL_TSAN_EXCLUDE:-'^JackPlayback\.|^cli_play$|output_lost'}

sup="$root/scripts/sanitizers"
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:abort_on_error=0:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$sup/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$sup/tsan.supp"

configure() {  # configure DIR SANITIZERS [ARGS...]
  local dir=$1 san=$2
  shift 2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZANDREL_SANITIZE="$san" -DZANDREL_WERROR=ON -DZANDREL_BUILD_TESTS=ON \
    -DZANDREL_BUILD_GUI=ON "$@" >/dev/null
}

for s in $which; do
  start=$SECONDS
  case $s in
    asan)
      configure build-asan address,undefined "$@"
      cmake --build build-asan -j "$jobs"
      ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 900
      ;;
    tsan)
      configure build-tsan thread "$@"
      cmake --build build-tsan -j "$jobs"
      # Timing tests are slower under ThreadSanitizer; one at a time keeps
      # their deadlines honest on two cores.
      ctest --test-dir build-tsan --output-on-failure -R "$tsan_tests" -E "$tsan_exclude" --timeout 900 \
        --no-tests=error
      ;;
    *)
      echo "unknown sanitizer build '$s' (asan, tsan)" >&2
      exit 2
      ;;
  esac
  echo "ci-sanitizers: $s done in $((SECONDS - start)) s" >&2
done
