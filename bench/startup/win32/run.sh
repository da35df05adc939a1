#!/usr/bin/env bash
# Start-up time (process start to the window shown and painted) and idle memory
# of the Win32 window against a bare Win32 window with one button, both under
# Wine on an Xvfb display, with a persistent Wine server (as on a desktop where
# Wine already runs). Also zandrel.exe's size, as built and stripped.
#   bench/startup/win32/run.sh [cross-build-folder]
#     (cross build configured with -DZANDREL_BUILD_BENCH=ON; needs hyperfine,
#      wine, xvfb). Prints hyperfine's table, the ratio and the memory medians.
set -euo pipefail
cd "$(dirname "$0")/../../.."
build=${1:-build-win}
bare=$build/bin/zandrel-bench-startup-win-bare.exe
form=$build/bin/zandrel-bench-startup-win-form.exe
runs=${RUNS:-30}
for p in "$bare" "$form" "$build/bin/zandrel.exe"; do [[ -f $p ]] || { echo "missing $p" >&2; exit 1; }; done

source scripts/wine-session.sh
wine_session_start zandrel-bench-wine 1024x768x24

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

echo "== start-up to the window shown and painted, under Wine"
hyperfine -N --warmup 3 --runs "$runs" --export-json "$WINEPREFIX/startup.json" \
  -n bare "wine $bare" -n zandrel "wine $form"
/usr/bin/python3 - "$WINEPREFIX/startup.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
b, z = r["bare"]["median"], r["zandrel"]["median"]
print(f"medians: bare {b*1000:.1f} ms, zandrel {z*1000:.1f} ms, ratio {z/b:.2f}")
PY
echo "== working set 500 ms after the window was shown (median of 7, kB)"
for p in bare form; do
  prog=$build/bin/zandrel-bench-startup-win-$p.exe
  for _ in $(seq 7); do wine "$prog" --idle-ms 500 </dev/null | tr -d '\r'; done | median | sed "s/^/$p: /"
done
echo "== zandrel.exe size (bytes)"
stripped=$WINEPREFIX/zandrel-stripped.exe
x86_64-w64-mingw32-strip -o "$stripped" "$build/bin/zandrel.exe"
echo "as built: $(stat -c %s "$build/bin/zandrel.exe"), stripped (as in the ZIP): $(stat -c %s "$stripped")"
