#!/usr/bin/env bash
# The headless player on a busy performance: a building launched every other
# frame keeps the projectile table near full. Prints the time per display
# frame beside render() alone (bench_playfield's BM_Render), how much faster
# than real time it runs, and the peak memory for short and long runs.
#
#   bench/player_bench.sh [BUILD_DIR] [LONG_FRAMES]
set -euo pipefail
build=${1:-build/release}
long=${2:-100000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

awk -v frames="$long" 'BEGIN {
  print "1 down L 120 160"; print "3 down R 360 160"
  for (f = 5; f + 1 < frames; f += 2) {
    # (the info button in the corner is left alone)
    x = 20 + (f * 37) % 440; y = 20 + (f * 53) % 240
    printf "%d down B %d %d\n%d up B %d %d\n", f, x, y, f + 1, x, y
  }
}' > "$work/busy.script"

play() {  # frames [options...] -> "seconds peak_kib cpu_seconds"
  local frames=$1
  shift
  /usr/bin/time -f "%e %M %U %S" -o "$work/time" "$build/carombox" --headless \
    --script "$work/busy.script" --frames "$frames" --snapshots last --seed 1 \
    --out "$work/out" "$@" > /dev/null 2> "$work/log"
  awk '{ print $1, $2, $3 + $4 }' "$work/time"
}

read -r secs kib cpu < <(play 3600)
render_us=$("$build/bench/bench_playfield" --benchmark_filter='BM_Render/' \
  --benchmark_format=csv 2>/dev/null | awk -F, '/BM_Render/ { print $3 }')
awk -v s="$secs" -v r="$render_us" -v k="$kib" 'BEGIN {
  per = s / 3600 * 1e6
  printf "player: %.0f us a frame over 3600 frames (%.1fx real time), peak %d KiB\n", per, (1 / 60) / (s / 3600), k
  printf "render() alone: %.0f us a frame; player / render = %.2f\n", r, per / r
}'
read -r secs2 kib2 _ < <(play 20000)
read -r secs3 kib3 _ < <(play "$long")
echo "peak memory: $kib2 KiB at 20000 frames, $kib3 KiB at $long frames"

# What keeping the recording safe costs: its header is brought up to date once
# a second of sound, that is every 60 display frames.
"$build/bench/bench_recorder" --benchmark_filter=BM_WriteBuffer \
  --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
  awk -F, -v frame_us="$(awk -v s="$secs" 'BEGIN { print s / 3600 * 1e6 }')" '
    /BM_WriteBuffer\/0\/.*_median/ { plain = $3 }
    /BM_WriteBuffer\/1\/.*_median/ { each = $3 }
    END {
      update = (each - plain) / 1000
      printf "recording header update: %.1f us each, %.2f us a display frame (%.3f%% of a player frame)\n",
        update, update / 60, update / 60 / frame_us * 100
    }'

# The same 3600 frames (one minute) written as a video as well, at scale 1:
# how much faster than real time, and what the video costs beside the run
# without it, in wall time and in CPU time (the encoders run threads).
for ext in mp4 webm; do
  read -r vsecs vkib vcpu < <(play 3600 --video "$work/busy.$ext")
  awk -v s="$secs" -v c="$cpu" -v vs="$vsecs" -v vc="$vcpu" -v k="$vkib" -v ext="$ext" 'BEGIN {
    printf "player with --video .%s: %.0f us a frame (%.1fx real time), peak %d KiB; ", ext, vs / 3600 * 1e6, 60 / vs, k
    printf "%.2fx the wall time and %.2fx the CPU time of the run without video\n", vs / s, vc / c
  }'
done
