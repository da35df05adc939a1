#!/usr/bin/env bash
# Whole-process benchmark of `zandrel-cli export` against the floor program, on
# seeded English-like corpora of 1 MiB and 10 MiB.
#
#   bench/export/run.sh [BUILD_DIR]        (default: build-bench at the project root)
#
# BUILD_DIR must be configured with -DZANDREL_BUILD_BENCH=ON and built (Release).
# Environment: ROUNDS (default 11) timed rounds per size, SEED (default 1);
# REFERENCE_CLI, another build's zandrel-cli (the previous release) timed in the
# same rounds and checked for the same file; MEMORY_SIZES ("none": skip them).
#
# For each size it generates the corpus into BUILD_DIR/bench-data, checks that
# zandrel-cli and the floor write byte-identical files, then times the commands
# interleaved (the order alternates every round) and reports medians, and the
# peak memory of each (GNU time's maximum resident set size). Two floors run:
# the plain one (writes the file in place) and --durable, which also writes a
# temporary file, flushes it to disk and renames it, as zandrel-cli does.
# Then the peak memory of 100 MiB and 1 GiB texts (MEMORY_SIZES). Targets at
# 10 MiB: CPU time within 1.5 x the floor's, wall time within 1.2 x the durable
# floor's; peak memory under 32 MiB at every size.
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

# Wall time and CPU time (user + system) of one run in seconds, output
# discarded: "WALL CPU", from the children's resource usage (microseconds).
measure() {
  python3 - "$@" <<'PY'
import resource, subprocess, sys, time
def cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime
c0 = cpu()  # what this interpreter's own start-up left there (a launcher's children)
t0 = time.perf_counter()
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, check=True)
t1 = time.perf_counter()
print("%.4f %.4f" % (t1 - t0, cpu() - c0))
PY
}
wall() { measure "$@" | cut -d' ' -f1; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
peak_kib() { /usr/bin/time -f "%M" "$@" 2>&1 >/dev/null | tail -n 1; }

status=0
printf "zandrel-cli export against the floor: %s rounds, seed %s, %s\n" "$rounds" "$seed" "$(nproc) cores"
printf "%-6s %-14s %10s %10s %10s %14s\n" size command "median s" "CPU s" "MiB/s in" "peak RSS MiB"
for size in 1M 10M; do
  corpus=$data/corpus-$size.txt
  "$bin/zandrel-bench-corpus" "$seed" "$size" "$corpus"
  in_bytes=$(stat -c %s "$corpus")
  cli=("$bin/zandrel-cli" export -i "$corpus" -o "$data/cli-$size.mid")
  floor=("$bin/zandrel-bench-floor" "$corpus" "$data/floor-$size.mid")
  durable=("$bin/zandrel-bench-floor" --durable "$corpus" "$data/durable-$size.mid")
  ref=()
  [[ -n ${REFERENCE_CLI:-} ]] && ref=("$REFERENCE_CLI" export -i "$corpus" -o "$data/ref-$size.mid")

  # Warm-up runs, which also make the files to compare.
  "${cli[@]}"; "${floor[@]}"; "${durable[@]}"
  if cmp -s "$data/cli-$size.mid" "$data/floor-$size.mid" &&
     cmp -s "$data/cli-$size.mid" "$data/durable-$size.mid"; then
    identical=yes
  else
    identical=NO; status=1
  fi
  if ((${#ref[@]})); then
    "${ref[@]}"
    cmp -s "$data/cli-$size.mid" "$data/ref-$size.mid" || { identical=NO; status=1; }
  fi

  : >"$data/t-cli" ; : >"$data/t-floor" ; : >"$data/t-durable"; : >"$data/t-ref"
  for ((r = 0; r < rounds; r++)); do
    if ((r % 2 == 0)); then
      measure "${floor[@]}" >>"$data/t-floor"; measure "${durable[@]}" >>"$data/t-durable"; measure "${cli[@]}" >>"$data/t-cli"
      ((${#ref[@]})) && measure "${ref[@]}" >>"$data/t-ref"
    else
      ((${#ref[@]})) && measure "${ref[@]}" >>"$data/t-ref"
      measure "${cli[@]}" >>"$data/t-cli"; measure "${durable[@]}" >>"$data/t-durable"; measure "${floor[@]}" >>"$data/t-floor"
    fi
  done
  m_cli=$(cut -d' ' -f1 "$data/t-cli" | median); m_floor=$(cut -d' ' -f1 "$data/t-floor" | median)
  m_durable=$(cut -d' ' -f1 "$data/t-durable" | median)
  c_cli=$(cut -d' ' -f2 "$data/t-cli" | median); c_floor=$(cut -d' ' -f2 "$data/t-floor" | median)
  c_durable=$(cut -d' ' -f2 "$data/t-durable" | median)
  p_cli=$(peak_kib "${cli[@]}"); p_floor=$(peak_kib "${floor[@]}"); p_durable=$(peak_kib "${durable[@]}")

  row() { awk -v s="$1" -v c="$2" -v t="$3" -v u="$4" -v b="$in_bytes" -v k="$5" \
    'BEGIN { printf "%-6s %-14s %10.3f %10.3f %10.1f %14.1f\n", s, c, t, u, b / 1048576 / t, k / 1024 }'; }
  row "$size" floor "$m_floor" "$c_floor" "$p_floor"
  row "$size" floor-durable "$m_durable" "$c_durable" "$p_durable"
  row "$size" zandrel-cli "$m_cli" "$c_cli" "$p_cli"
  if ((${#ref[@]})); then
    row "$size" previous-cli "$(cut -d' ' -f1 "$data/t-ref" | median)" "$(cut -d' ' -f2 "$data/t-ref" | median)" \
      "$(peak_kib "${ref[@]}")"
    rm -f "$data/ref-$size.mid"
  fi

  limit_kib=$(( 32 * 1024 ))
  ratio=$(awk -v a="$m_cli" -v b="$m_floor" 'BEGIN { printf "%.2f", a / b }')
  ratio_d=$(awk -v a="$m_cli" -v b="$m_durable" 'BEGIN { printf "%.2f", a / b }')
  ratio_c=$(awk -v a="$c_cli" -v b="$c_floor" 'BEGIN { printf "%.2f", a / b }')
  mem_ok=$([[ $p_cli -lt $limit_kib ]] && echo yes || echo NO)
  printf "%-6s output byte-identical: %s; wall cli/floor %sx, cli/floor-durable %sx; CPU cli/floor %sx; peak %s KiB < %s KiB: %s\n" \
    "$size" "$identical" "$ratio" "$ratio_d" "$ratio_c" "$p_cli" "$limit_kib" "$mem_ok"
  [[ $mem_ok == yes ]] || status=1
  if [[ $size == 10M ]]; then
    awk -v r="$ratio_d" 'BEGIN { exit !(r > 1.2) }' && status=1
    awk -v r="$ratio_c" 'BEGIN { exit !(r > 1.5) }' && status=1
  fi
done

# Peak memory of larger texts: flat, whatever the length. A text of 1 GiB makes
# a track past the chunk's 4 GiB, so that export ends with "MIDI track too long"
# after about a fifth of the text; its peak memory is measured all the same.
memory_sizes=${MEMORY_SIZES:-100M 1G}
[[ $memory_sizes == none ]] && memory_sizes=""
for size in $memory_sizes; do
  corpus=$data/corpus-$size.txt
  "$bin/zandrel-bench-corpus" "$seed" "$size" "$corpus"
  p=$( (/usr/bin/time -f "%M" "$bin/zandrel-cli" export -i "$corpus" -o "$data/cli-$size.mid" || true) 2>&1 >/dev/null | tail -n 1)
  printf "%-6s zandrel-cli export peak RSS %.1f MiB (limit 32 MiB): %s\n" "$size" "$(awk -v k="$p" 'BEGIN { print k / 1024 }')" \
    "$([[ $p -lt $limit_kib ]] && echo yes || echo NO)"
  [[ $p -lt $limit_kib ]] || status=1
  rm -f "$corpus" "$data/cli-$size.mid"
done
rm -f "$data"/t-cli "$data"/t-floor "$data"/t-durable "$data"/t-ref
exit $status
