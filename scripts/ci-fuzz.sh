#!/usr/bin/env bash
# Builds the libFuzzer targets with Clang (AddressSanitizer + UndefinedBehavior-
# Sanitizer) in build-fuzz and runs each for a bounded time from its committed
# seed corpus in fuzz/corpus/<target>/. A crash, a sanitizer report or a failed
# check in a target fails the script; the input that caused it is kept in
# build-fuzz/findings/.
#   scripts/ci-fuzz.sh              60 s per target
#   ZANDREL_FUZZ_SECONDS=600 scripts/ci-fuzz.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/install-deps.sh --test

seconds=${ZANDREL_FUZZ_SECONDS:-60}
jobs=$(nproc 2>/dev/null || echo 2)
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZANDREL_BUILD_FUZZ=ON -DZANDREL_SANITIZE=address,undefined -DZANDREL_WERROR=ON \
  -DZANDREL_BUILD_GUI=OFF -DZANDREL_BUILD_TESTS=OFF -DZANDREL_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target zandrel_fuzzers

export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
findings="$root/build-fuzz/findings"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$findings"
# The command-line target makes its scratch folder under TMPDIR.
export TMPDIR=$work
for target in track_fuzzer utf8_fuzzer cli_fuzzer midi_reader_fuzzer audio_reader_fuzzer; do
  bin=build-fuzz/bin/$target
  [[ -x $bin ]] || { echo "ci-fuzz: $target was not built" >&2; exit 1; }
  mkdir -p "$work/$target"
  # New inputs go to a scratch corpus; the committed seeds are only read.
  "$bin" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$findings/$target-" \
    "$work/$target" "fuzz/corpus/$target" 2>"$work/$target.log" || {
    tail -n 60 "$work/$target.log" >&2
    echo "ci-fuzz: $target found a fault; the input is in $findings/" >&2
    exit 1
  }
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$target.log" | grep -o '[0-9]*$')
  echo "ci-fuzz: $target: $runs inputs in ${seconds} s, no fault" >&2
done
