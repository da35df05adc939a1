#!/usr/bin/env bash
# Audio export against ebook2cw (Debian's text-to-Morse audio renderer, run as a
# black box) on the same 10 KiB text at 18 WPM: Ogg Vorbis and MP3 at ebook2cw's
# sample rate (11025 Hz), timed by hyperfine one run at a time in interleaved
# rounds (the order alternates every round), medians taken. Then WAV and FLAC
# at 44.1 kHz against real time, and peak memory (GNU time) from 10 KiB to 1 MiB.
#   bench/audio/run.sh BUILD_DIR        (ROUNDS=5 SEED=1 OUT=BUILD_DIR/bench-audio)
# Exit status 1 when a target is missed.
set -euo pipefail
build=${1:?usage: bench/audio/run.sh BUILD_DIR}
rounds=${ROUNDS:-5}
seed=${SEED:-1}
out=${OUT:-$build/bench-audio}
cli=$build/bin/zandrel-cli
corpus=$build/bin/zandrel-bench-corpus
for tool in hyperfine ebook2cw soxi /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh --test)" >&2; exit 2; }
done
mkdir -p "$out"
"$corpus" "$seed" 10240 "$out/t10k.txt"
"$corpus" "$seed" 102400 "$out/t100k.txt"
"$corpus" "$seed" 1048576 "$out/t1m.txt"
# ebook2cw keeps its configuration in $HOME; give it a folder of its own.
export HOME=$out/home
mkdir -p "$HOME"

median() { python3 -c 'import sys,statistics; print("%.3f" % statistics.median(map(float, sys.argv[1:])))' "$@"; }
# One hyperfine run of each command, in the order given; prints the two times.
pair() {
  hyperfine -N --runs 1 --style none --export-json "$out/h.json" "$1" "$2" >/dev/null 2>&1
  python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"]; print(r[0]["mean"], r[1]["mean"])' "$out/h.json"
}

status=0
"$cli" export -i "$out/t10k.txt" -o "$out/len.flac" --rate 8000
seconds=$(soxi -D "$out/len.flac")
echo "10 KiB at 18 WPM: $seconds s of Morse"

for fmt in ogg mp3; do
  ours="$cli export -i $out/t10k.txt --rate 11025 -o $out/z.$fmt"
  flag=""
  [[ $fmt == ogg ]] && flag="-O"
  theirs="ebook2cw -w 18 -s 11025 $flag -o $out/e_$fmt $out/t10k.txt"
  z=(); e=()
  for ((r = 0; r < rounds; r++)); do
    if ((r % 2 == 0)); then read -r a b < <(pair "$ours" "$theirs"); else read -r b a < <(pair "$theirs" "$ours"); fi
    z+=("$a"); e+=("$b")
  done
  zm=$(median "${z[@]}"); em=$(median "${e[@]}")
  ratio=$(python3 -c "print('%.2f' % ($zm / $em))")
  echo "$fmt 11025 Hz: zandrel-cli $zm s, ebook2cw $em s, ratio $ratio ($(python3 -c "print(round($seconds / $zm))")x real time)"
  python3 -c "import sys; sys.exit(0 if $ratio <= 1.0 else 1)" || { echo "  MISSED: ratio above 1.0"; status=1; }
done

# WAV and FLAC into the output folder (a disk: the save's flush to disk is
# part of the time) and, when there is one, into a tmpfs folder (no disk).
dirs=("$out")
[[ -d /dev/shm ]] && dirs+=("$(mktemp -d /dev/shm/zandrel-bench.XXXXXX)")
for dir in "${dirs[@]}"; do
  for fmt in wav flac; do
    target=$([[ $fmt == wav ]] && echo 5000 || echo 1000)
    t=()
    for ((r = 0; r < rounds; r++)); do
      hyperfine -N --runs 1 --style none --export-json "$out/h.json" \
        "$cli export -i $out/t10k.txt -o $dir/z.$fmt" >/dev/null 2>&1
      t+=("$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["mean"])' "$out/h.json")")
    done
    m=$(median "${t[@]}")
    x=$(python3 -c "print(round($seconds / $m))")
    echo "$fmt 44100 Hz into $dir: $m s, ${x}x real time (target ${target}x)"
    ((x >= target)) || { echo "  MISSED"; status=1; }
    rm -f "$dir/z.$fmt"
  done
done
[[ ${#dirs[@]} -gt 1 ]] && rm -rf "${dirs[1]}"
rm -f "$out"/z.* "$out"/e_*

# Peak memory: the same command on 10 KiB, 100 KiB and 1 MiB (FLAC at 8 kHz,
# so that 165 hours of Morse stay small on disk).
for size in 10k 100k 1m; do
  /usr/bin/time -f "%M" -o "$out/mem" "$cli" export -i "$out/t$size.txt" --rate 8000 -o "$out/m.flac"
  echo "peak memory, $size text: $(cat "$out/mem") KiB"
done
rm -f "$out/m.flac" "$out/len.flac"
exit $status
