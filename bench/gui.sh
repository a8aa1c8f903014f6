#!/usr/bin/env bash
# The desktop application under load: four 720p conversions started through the main window
# (offscreen), the main thread's event latency meanwhile, and the same four conversions as four
# tidefin-cli processes at once, alternately, in one run. Prints the figures and the wall-time
# ratio window / command line.
#
# usage: bash bench/gui.sh [-n REPS]
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="$ROOT/bench/out/gui"
BUILD="${TIDEFIN_BUILD:-$ROOT/build/release}"
CLI="$BUILD/src/cli/tidefin-cli"
GUIBENCH="$BUILD/tests/gui/tidefin-gui-bench"
PROFILE="MPEG-4 Video (*.mp4)"
THREADS=2
COUNT=4
REPS=3
while getopts "n:h" opt; do
  case "$opt" in
    n) REPS="$OPTARG" ;;
    h) sed -n '2,7p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) exit 2 ;;
  esac
done
for f in "$CLI" "$GUIBENCH"; do
  [ -x "$f" ] || { echo "bench: $f is missing; build the release tree with tests first" >&2; exit 1; }
done

mkdir -p "$OUT"
SRC="$ROOT/bench/out/source-720p30-20s-h264-aac.mp4"
if [ ! -s "$SRC" ]; then
  ffmpeg -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "testsrc2=size=1280x720:rate=30:duration=20" \
    -f lavfi -i "sine=frequency=440:beep_factor=4:sample_rate=48000:duration=20" \
    -c:v libx264 -preset veryfast -b:v 4M -g 60 -pix_fmt yuv420p -c:a aac -b:a 192k -ac 2 \
    -shortest -movflags +faststart "$SRC.part.mp4"
  mv "$SRC.part.mp4" "$SRC"
fi

export QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$OUT/config"
gui_walls=() cli_walls=() p99s=() maxes=()
for rep in $(seq 1 "$REPS"); do
  rm -rf "$OUT/run" && mkdir -p "$OUT/run"
  result="$("$GUIBENCH" "$SRC" "$OUT/run" "$COUNT" "$PROFILE" "$THREADS" 2>/dev/null)"
  gui_walls+=("$(sed -n 's/^gui_wall_s=//p' <<<"$result")")
  p99s+=("$(sed -n 's/^latency_p99_ms=//p' <<<"$result")")
  maxes+=("$(sed -n 's/^latency_max_ms=//p' <<<"$result")")

  rm -rf "$OUT/run" && mkdir -p "$OUT/run"
  start=$(date +%s.%N)
  pids=()
  for i in $(seq 1 "$COUNT"); do
    "$CLI" convert "$SRC" "$OUT/run/cli-$i.mp4" --profile "$PROFILE" --set ThreadCount=$THREADS >/dev/null 2>&1 &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p"; done
  cli_walls+=("$(python3 -c "import sys; print(float(sys.argv[2]) - float(sys.argv[1]))" "$start" "$(date +%s.%N)")")
  echo "rep $rep: window ${gui_walls[-1]} s (p99 ${p99s[-1]} ms, max ${maxes[-1]} ms), command line ${cli_walls[-1]} s"
done

python3 - "${gui_walls[*]}" "${cli_walls[*]}" "${p99s[*]}" <<'PY'
import statistics, sys
gui = [float(x) for x in sys.argv[1].split()]
cli = [float(x) for x in sys.argv[2].split()]
p99 = [float(x) for x in sys.argv[3].split()]
g, c = statistics.median(gui), statistics.median(cli)
print(f"four 720p conversions: window {g:.2f} s, tidefin-cli {c:.2f} s, ratio {g / c:.3f} (target <= 1.05)")
print(f"main-thread event latency p99: median {statistics.median(p99):.1f} ms, worst {max(p99):.1f} ms (target < 50 ms)")
PY
