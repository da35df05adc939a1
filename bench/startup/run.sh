#!/usr/bin/env bash
# Start-up time (process start to the window's first paint) and idle resident
# memory of Zandrel's window against a bare Qt Widgets window showing one line
# of text, and against the same window with no text at all (--no-text), on an
# Xvfb display (the xcb platform, as on a desktop) and on Qt's offscreen
# platform.
#   bench/startup/run.sh [build-folder]     (built with -DZANDREL_BUILD_BENCH=ON)
# Needs hyperfine and xvfb. Prints hyperfine's tables, the wall-time medians,
# the CPU-time means and the RSS medians.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-bench}
bare=$build/bin/zandrel-bench-startup-bare
form=$build/bin/zandrel-bench-startup-form
runs=${RUNS:-30}
for p in "$bare" "$form"; do [[ -x $p ]] || { echo "missing $p" >&2; exit 1; }; done

tmp=$(mktemp -d)
xvfb_pid=""
cleanup() {
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
display=99
while [[ -e /tmp/.X${display}-lock ]]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [[ -e /tmp/.X11-unix/X$display ]] && break; sleep 0.1; done

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

for platform in xcb offscreen; do
  export QT_QPA_PLATFORM=$platform DISPLAY=":$display"
  echo "== $platform: start-up to first paint"
  hyperfine -N --warmup 3 --runs "$runs" --export-json "$tmp/$platform.json" \
    -n bare-no-text "$bare --no-text" -n bare "$bare" -n zandrel "$form"
  /usr/bin/python3 - "$tmp/$platform.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
for floor in ("bare", "bare-no-text"):
    b, z = r[floor]["median"], r["zandrel"]["median"]
    print(f"medians: {floor} {b*1000:.1f} ms, zandrel {z*1000:.1f} ms, ratio {z/b:.2f}")
    cpu = {k: x["user"] + x["system"] for k, x in r.items()}
    b, z = cpu[floor], cpu["zandrel"]
    print(f"CPU time (user + system, means): {floor} {b*1000:.1f} ms, zandrel {z*1000:.1f} ms, ratio {z/b:.2f}")
PY
  echo "== $platform: resident set 500 ms after the first paint (median of 7, kB)"
  for p in "bare --no-text" bare form; do
    prog=$build/bin/zandrel-bench-startup-${p%% *}
    # shellcheck disable=SC2086  # the probe's option, if any, is a word of its own
    for _ in $(seq 7); do "$prog" ${p#"${p%% *}"} --idle-ms 500; done 2>/dev/null | median | sed "s/^/$p: /"
  done
done
