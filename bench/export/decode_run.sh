#!/usr/bin/env bash
# zandrel-cli decode of the export of a seeded corpus, against the export
# itself: wall and CPU time (medians of interleaved rounds) and peak memory.
#
#   bench/export/decode_run.sh [BUILD_DIR]     (default: build-bench at the project root)
#
# BUILD_DIR needs zandrel-cli and zandrel-bench-corpus (-DZANDREL_BUILD_BENCH=ON).
# Environment: ROUNDS (default 7), SEED (default 1), SIZES (default "1M 10M").
# Exit status 1 when the decoded text is not the corpus's (upper-cased, word
# gaps as single spaces).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build-bench}" && pwd)
rounds=${ROUNDS:-7}
seed=${SEED:-1}
bin=$build/bin
data=$build/bench-data
mkdir -p "$data"

# "WALL CPU PEAK_KIB" of one run, output to /dev/null.
measure() {
  /usr/bin/time -f "%e %U %S %M" "$@" 2>&1 >/dev/null | tail -n 1 |
    awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

status=0
printf "%-5s %-8s %10s %10s %14s\n" size command "median s" "CPU s" "peak RSS MiB"
for size in ${SIZES:-1M 10M}; do
  corpus=$data/corpus-$size.txt
  mid=$data/decode-$size.mid
  "$bin/zandrel-bench-corpus" "$seed" "$size" "$corpus"
  "$bin/zandrel-cli" export --quiet -i "$corpus" -o "$mid"
  # The decoded text is the corpus upper-cased with every run of gaps one space.
  if ! "$bin/zandrel-cli" decode "$mid" | cmp -s - <(tr 'a-z' 'A-Z' <"$corpus" | tr -s ' \n' ' ' |
      sed 's/^ //; s/ $//'; echo); then
    echo "decode of $size does not give the corpus back" >&2
    status=1
  fi
  : >"$data/e.txt"; : >"$data/d.txt"
  for ((r = 0; r < rounds; r++)); do
    measure "$bin/zandrel-cli" export --quiet -i "$corpus" -o "$mid" >>"$data/e.txt"
    measure "$bin/zandrel-cli" decode "$mid" >>"$data/d.txt"
  done
  for cmd in export decode; do
    f=$data/${cmd:0:1}.txt
    printf "%-5s %-8s %10s %10s %14s\n" "$size" "$cmd" "$(cut -d' ' -f1 "$f" | median)" \
      "$(cut -d' ' -f2 "$f" | median)" \
      "$(cut -d' ' -f3 "$f" | sort -n | tail -n 1 | awk '{ printf "%.1f", $1 / 1024 }')"
  done
done
exit $status
