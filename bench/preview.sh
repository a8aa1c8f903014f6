#!/usr/bin/env bash
# The preview under real-time playback: a 1080p30 H.264 + AAC source played for SECONDS by the
# preview source against a sound sink consuming at the real rate (tidefin-preview-bench), without
# and with the wizard's filters (an overlay text and a flip), alternating with the ffmpeg tool
# decoding the same source at its real rate (-re) to the same pictures (BGRA, same filters) and
# 16-bit sound. Prints skipped pictures, the picture/sound offset, seek latency, CPU while playing
# and paused, and the CPU ratio ours/ffmpeg.
# Then the seeks: 1080p30 H.264 sources with key pictures 1 s, 4 s and 10 s apart, 12 seeks each
# from the paused state to the picture due at the target (median and worst), beside the ffmpeg
# tool's own exact seek to the same picture (-ss after -i, one picture out), and 12 seeks half a
# second ahead inside the key-picture interval.
#
# usage: bash bench/preview.sh [-s SECONDS] [-n REPS] [-k]   (-k: the seeks only)
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="$ROOT/bench/out/preview"
BUILD="${TIDEFIN_BUILD:-$ROOT/build/release}"
PLAYER="$BUILD/tests/tidefin-preview-bench"
TIME=/usr/bin/time
SECONDS_PLAYED=60
REPS=1
SEEKS_ONLY=0
while getopts "s:n:kh" opt; do
  case "$opt" in
    s) SECONDS_PLAYED="$OPTARG" ;;
    n) REPS="$OPTARG" ;;
    k) SEEKS_ONLY=1 ;;
    h) sed -n '2,14p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) exit 2 ;;
  esac
done
[ -x "$PLAYER" ] || { echo "bench: $PLAYER is missing; build the release tree with tests first" >&2; exit 1; }
mkdir -p "$OUT"

LENGTH=$((SECONDS_PLAYED + 15))
SRC="$ROOT/bench/out/source-1080p30-${LENGTH}s-h264-aac.mp4"
source "$ROOT/bench/sources.sh"
[ "$SEEKS_ONLY" = 1 ] || make_source "$SRC" 1920x1080 "$LENGTH" 8M

FONT=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
FF_TEXT="drawtext=fontfile=$FONT:text='Tidefin preview 12\\:34':fontsize=48:x=40:y=40:fontcolor=0xFFFF00:box=1:boxcolor=black,hflip"

value() { sed -n "s/^$2 //p" "$1"; }

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
RESULTS="$OUT/results.txt"
: >"$RESULTS"
for rep in $(seq 1 "$REPS"); do
  [ "$SEEKS_ONLY" = 1 ] && break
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
# ---- seeks ----
for gap in 1 4 10; do
  src="$ROOT/bench/out/source-1080p30-30s-key${gap}s-h264-aac.mp4"
  make_source "$src" 1920x1080 30 8M $((gap * 30))
  ours="$OUT/ours-seeks-key$gap.txt"
  "$PLAYER" "$src" seeks "$gap" >"$ours" || echo "  (ours showed a wrong picture, see $ours)"
  theirs="$OUT/ffmpeg-seeks-key$gap.txt"
  : >"$theirs"
  # The ffmpeg tool's exact seek to each far target: decoded up to the target, one picture out.
  while read -r _ target _; do
    t0=$(date +%s.%N)
    ffmpeg -nostdin -hide_banner -loglevel error -i "$src" -ss "$target" -frames:v 1 -f null -
    t1=$(date +%s.%N)
    echo "$target $(python3 -c "print(f'{($t1 - $t0) * 1000:.1f}')")" >>"$theirs"
  done < <(grep '^far_seek ' "$ours")
  {
    echo "== seeks, key pictures ${gap} s apart: 30 s of 1080p30 H.264 + AAC"
    grep -v '_seek ' "$ours" | sed 's/^/  ours  /'
    python3 - "$ours" "$theirs" <<'PY'
import statistics, sys
ours = {}
for line in open(sys.argv[1]):
    kind, *rest = line.split()
    if kind == "far_seek":
        ours[rest[0]] = float(rest[1])
theirs = {t: float(ms) for t, ms in (line.split() for line in open(sys.argv[2]))}
near = [float(l.split()[2]) for l in open(sys.argv[1]) if l.startswith("near_seek ")]
ratios = [ours[t] / theirs[t] for t in ours if theirs.get(t)]
med_ours, med_theirs = statistics.median(ours.values()), statistics.median(theirs.values())
def mark(ok): return "ok" if ok else "MISSED"
print(f"  ffmpeg -ss after -i: median {med_theirs:.0f} ms, worst {max(theirs.values()):.0f} ms")
print(f"  ratio ours/ffmpeg: of the medians {med_ours / med_theirs:.2f}, median of the seeks {statistics.median(ratios):.2f}, "
      f"worst seek {max(ratios):.2f}")
print(f"  targets: median within 1.2x ffmpeg ({med_ours / med_theirs:.2f}) {mark(med_ours <= 1.2 * med_theirs)}; "
      f"seek inside the key interval under 150 ms (worst {max(near):.0f} ms) {mark(max(near) <= 150)}")
PY
  } | tee -a "$RESULTS"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
