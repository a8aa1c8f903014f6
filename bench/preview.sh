#!/usr/bin/env bash
# The preview under real-time playback: a 1080p30 H.264 + AAC source played for SECONDS by the
# preview source against a sound sink consuming at the real rate (tidefin-preview-bench), without
# and with the wizard's filters (an overlay text and a flip), alternating with the ffmpeg tool
# decoding the same source at its real rate (-re) to the same pictures (BGRA, same filters) and
# 16-bit sound. Prints skipped pictures, the picture/sound offset, seek latency, CPU while playing
# and paused, and the CPU ratio ours/ffmpeg.
#
# usage: bash bench/preview.sh [-s SECONDS] [-n REPS]
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="$ROOT/bench/out/preview"
BUILD="${TIDEFIN_BUILD:-$ROOT/build/release}"
PLAYER="$BUILD/tests/tidefin-preview-bench"
TIME=/usr/bin/time
SECONDS_PLAYED=60
REPS=1
while getopts "s:n:h" opt; do
  case "$opt" in
    s) SECONDS_PLAYED="$OPTARG" ;;
    n) REPS="$OPTARG" ;;
    h) sed -n '2,10p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) exit 2 ;;
  esac
done
[ -x "$PLAYER" ] || { echo "bench: $PLAYER is missing; build the release tree with tests first" >&2; exit 1; }
mkdir -p "$OUT"

LENGTH=$((SECONDS_PLAYED + 15))
SRC="$ROOT/bench/out/source-1080p30-${LENGTH}s-h264-aac.mp4"
source "$ROOT/bench/sources.sh"
make_source "$SRC" 1920x1080 "$LENGTH" 8M

FONT=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
FF_TEXT="drawtext=fontfile=$FONT:text='Tidefin preview 12\\:34':fontsize=48:x=40:y=40:fontcolor=0xFFFF00:box=1:boxcolor=black,hflip"

value() { sed -n "s/^$2 //p" "$1"; }

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
RESULTS="$OUT/results.txt"
: >"$RESULTS"
for rep in $(seq 1 "$REPS"); do
  for variant in plain text; do
    ours="$OUT/ours-$variant-$rep.txt"
    if [ "$variant" = text ]; then "$PLAYER" "$SRC" "$SECONDS_PLAYED" text >"$ours"; else "$PLAYER" "$SRC" "$SECONDS_PLAYED" >"$ours"; fi
    vf="format=bgra"
    [ "$variant" = text ] && vf="$FF_TEXT,format=bgra"
    theirs="$OUT/ffmpeg-$variant-$rep.txt"
    "$TIME" -f "%U %S %e" -o "$theirs" ffmpeg -nostdin -hide_banner -loglevel error -re -t "$SECONDS_PLAYED" \
      -i "$SRC" -vf "$vf" -c:a pcm_s16le -f null -
    read -r fu fs fe <"$theirs"
    ff_cpu=$(python3 -c "print(f'{$fu + $fs:.2f}')")
    ours_cpu=$(value "$ours" play_cpu_s)
    ratio=$(python3 -c "print(f'{$ours_cpu / ($fu + $fs):.2f}')")
    {
      echo "== $variant (rep $rep): ${SECONDS_PLAYED} s of 1080p30 H.264 + AAC"
      sed 's/^/  ours  /' "$ours"
      echo "  ffmpeg -re cpu_s $ff_cpu wall_s $fe"
      echo "  cpu ratio ours/ffmpeg $ratio"
      skipped=$(value "$ours" pictures_skipped)
      worst=$(value "$ours" av_offset_p99_ms)
      seek=$(value "$ours" seek_worst_ms)
      paused=$(value "$ours" paused_cpu_percent)
      python3 - "$skipped" "$worst" "$seek" "$paused" <<'PY'
import sys
skipped, p99, seek, paused = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
def mark(ok): return "ok" if ok else "MISSED"
print(f"  targets: no skipped pictures ({skipped}) {mark(skipped == 0)}; "
      f"offset within 40 ms (p99 {p99:.1f} ms) {mark(abs(p99) <= 40)}; "
      f"seek under 150 ms (worst {seek:.0f} ms) {mark(seek < 150)}; "
      f"paused CPU under 1 % ({paused:.2f} %) {mark(paused < 1)}")
PY
    } | tee -a "$RESULTS"
  done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
