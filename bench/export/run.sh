#!/usr/bin/env bash
# Whole-process benchmark of `zandrel-cli export` against the floor program, on
# seeded English-like corpora of 1 MiB and 10 MiB.
#
#   bench/export/run.sh [BUILD_DIR]        (default: build-bench at the project root)
#
# BUILD_DIR must be configured with -DZANDREL_BUILD_BENCH=ON and built (Release).
# Environment: ROUNDS (default 11) timed rounds per size, SEED (default 1).
#
# For each size it generates the corpus into BUILD_DIR/bench-data, checks that
# zandrel-cli and the floor write byte-identical files, then times the commands
# interleaved (the order alternates every round) and reports medians, and the
# peak memory of each (GNU time's maximum resident set size). Two floors run:
# the plain one (writes the file in place) and --durable, which also writes a
# temporary file, flushes it to disk and renames it, as zandrel-cli does.
# Exit status 1 when the files differ or a target is missed.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build-bench}" && pwd)
rounds=${ROUNDS:-11}
seed=${SEED:-1}
bin=$build/bin
data=$build/bench-data
for p in zandrel-cli zandrel-bench-floor zandrel-bench-corpus; do
  [[ -x $bin/$p ]] || { echo "missing $bin/$p (configure with -DZANDREL_BUILD_BENCH=ON and build)" >&2; exit 2; }
done
[[ -x /usr/bin/time ]] || { echo "GNU time (/usr/bin/time) is needed for peak memory" >&2; exit 2; }
mkdir -p "$data"

# Wall time of one run in seconds (bash's microsecond clock), output discarded.
wall() {
  local t0=$EPOCHREALTIME
  "$@" >/dev/null
  local t1=$EPOCHREALTIME
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f\n", b - a }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
peak_kib() { /usr/bin/time -f "%M" "$@" 2>&1 >/dev/null | tail -n 1; }

status=0
printf "zandrel-cli export against the floor: %s rounds, seed %s, %s\n" "$rounds" "$seed" "$(nproc) cores"
printf "%-6s %-14s %10s %10s %14s\n" size command "median s" "MiB/s in" "peak RSS MiB"
for size in 1M 10M; do
  corpus=$data/corpus-$size.txt
  "$bin/zandrel-bench-corpus" "$seed" "$size" "$corpus"
  in_bytes=$(stat -c %s "$corpus")
  cli=("$bin/zandrel-cli" export -i "$corpus" -o "$data/cli-$size.mid")
  floor=("$bin/zandrel-bench-floor" "$corpus" "$data/floor-$size.mid")
  durable=("$bin/zandrel-bench-floor" --durable "$corpus" "$data/durable-$size.mid")

  # Warm-up runs, which also make the files to compare.
  "${cli[@]}"; "${floor[@]}"; "${durable[@]}"
  if cmp -s "$data/cli-$size.mid" "$data/floor-$size.mid" &&
     cmp -s "$data/cli-$size.mid" "$data/durable-$size.mid"; then
    identical=yes
  else
    identical=NO; status=1
  fi

  : >"$data/t-cli" ; : >"$data/t-floor" ; : >"$data/t-durable"
  for ((r = 0; r < rounds; r++)); do
    if ((r % 2 == 0)); then
      wall "${floor[@]}" >>"$data/t-floor"; wall "${durable[@]}" >>"$data/t-durable"; wall "${cli[@]}" >>"$data/t-cli"
    else
      wall "${cli[@]}" >>"$data/t-cli"; wall "${durable[@]}" >>"$data/t-durable"; wall "${floor[@]}" >>"$data/t-floor"
    fi
  done
  m_cli=$(median <"$data/t-cli"); m_floor=$(median <"$data/t-floor"); m_durable=$(median <"$data/t-durable")
  p_cli=$(peak_kib "${cli[@]}"); p_floor=$(peak_kib "${floor[@]}"); p_durable=$(peak_kib "${durable[@]}")

  row() { awk -v s="$1" -v c="$2" -v t="$3" -v b="$in_bytes" -v k="$4" \
    'BEGIN { printf "%-6s %-14s %10.3f %10.1f %14.1f\n", s, c, t, b / 1048576 / t, k / 1024 }'; }
  row "$size" floor "$m_floor" "$p_floor"
  row "$size" floor-durable "$m_durable" "$p_durable"
  row "$size" zandrel-cli "$m_cli" "$p_cli"

  limit_kib=$(( (64 * 1048576 + 5 * in_bytes) / 1024 ))
  ratio=$(awk -v a="$m_cli" -v b="$m_floor" 'BEGIN { printf "%.2f", a / b }')
  ratio_d=$(awk -v a="$m_cli" -v b="$m_durable" 'BEGIN { printf "%.2f", a / b }')
  mem_ok=$([[ $p_cli -lt $limit_kib ]] && echo yes || echo NO)
  printf "%-6s output byte-identical: %s; cli/floor %sx, cli/floor-durable %sx; peak %s KiB < %s KiB: %s\n" \
    "$size" "$identical" "$ratio" "$ratio_d" "$p_cli" "$limit_kib" "$mem_ok"
  [[ $mem_ok == yes ]] || status=1
  if [[ $size == 10M ]] && awk -v r="$ratio_d" 'BEGIN { exit !(r > 2) }'; then status=1; fi
done
rm -f "$data"/t-cli "$data"/t-floor "$data"/t-durable
exit $status
