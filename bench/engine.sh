#!/usr/bin/env bash
# The engine's speed against the ffmpeg tool and HandBrakeCLI, and its threaded engine against its
# own serial one, on identical work, alternating the sides within each repetition.
#
# usage: bash bench/engine.sh [-n REPS] [-c CASES] [-h]
#   -n REPS   repetitions per case and side (default 3)
#   -c CASES  letters out of "abefgh" (default all)
# Cases (source: 1920x1080 30 fps 10 s H.264 8 Mbit/s + AAC 48 kHz stereo, made once):
#   a  MPEG-4 Part 2 480x320 800 kbit/s + AAC 128 kbit/s, one codec thread per process/stage
#   b  the same with libx264 (preset medium)
#   e  1280x720 libx264 2.5 Mbit/s + AAC at each side's default threads
#   f  the " Flash Video (*.flv)" profile (FLV1 + MP3) at the defaults
#   g  the "DVD" target profile (PAL: MPEG-2 720x576 25 fps + AC-3, DVD program stream)
#   h  four of (e) at once
# Sides: tidefin (threaded engine), tidefin-serial (--set SerialEngine=1), ffmpeg, and
# HandBrakeCLI where it can do the same job (e, h). Figures: median wall time, CPU time (user +
# sys), peak memory, core use (CPU / cores / wall), and the ratios tidefin / each opponent.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="$ROOT/bench/out/engine"
LOGS="$OUT/logs"
CLI="${TIDEFIN_CLI:-$ROOT/build/release/src/cli/tidefin-cli}"
TIME=/usr/bin/time
REPS=3
CASES=abefgh
while getopts "n:c:h" opt; do
  case "$opt" in
    n) REPS="$OPTARG" ;;
    c) CASES="$OPTARG" ;;
    h) sed -n '2,18p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) exit 2 ;;
  esac
done
[[ "$REPS" =~ ^[1-9][0-9]*$ ]] || { echo "bench: -n needs a positive whole number" >&2; exit 2; }
[[ "$CASES" =~ ^[abefgh]+$ ]] || { echo "bench: -c takes letters out of abefgh" >&2; exit 2; }
[ -x "$CLI" ] || { echo "bench: $CLI is missing; build first (scripts/dev.sh build)" >&2; exit 1; }
HANDBRAKE="$(command -v HandBrakeCLI || true)"
[ -n "$HANDBRAKE" ] || echo "bench: HandBrakeCLI is missing (package handbrake-cli); its side is left out" >&2

mkdir -p "$OUT" "$LOGS"
rm -f "$OUT"/*.out.* "$LOGS"/* "$OUT/checks.txt"
RAW="$OUT/raw.tsv"
: >"$RAW"

SRC="$ROOT/bench/out/source-1080p30-10s-h264-aac.mp4"
source "$ROOT/bench/sources.sh"
make_source "$SRC" 1920x1080 10 8M
# The user's defaults: a settings folder without a settings file (one codec thread per processor).
DEFAULTS_HOME="$OUT/default-settings"
mkdir -p "$DEFAULTS_HOME"

# side_cmd CASE SIDE OUTPUT-BASE -> CMD (the command) and EXT
side_cmd() {
  local kase="$1" side="$2" base="$3" serial=()
  [ "$side" = tidefin-serial ] && serial=(--set SerialEngine=1)
  local ours=(env "XDG_CONFIG_HOME=$DEFAULTS_HOME" "$CLI" convert "$SRC")
  case "$kase" in
    a | b)
      EXT=mp4
      local vc=mpeg4 x=()
      [ "$kase" = b ] && vc=libx264 && x=(--option preset=medium)
      case "$side" in
        tidefin*) CMD=("${ours[@]}" "$base.$EXT" --set ThreadCount=1 "${serial[@]}"
          --set "VideoOptions.EncoderVideoCodecName=$vc" --set VideoOptions.FrameWidth=480
          --set VideoOptions.FrameHeight=320 --set VideoOptions.Bitrate=800000
          --set AudioOptions.EncoderAudioCodecName=aac --set AudioOptions.Bitrate=128000
          --set AudioOptions.AudioSampleRate=48000 --set AudioOptions.AudioChannels=2
          --option g=250 --option qmin=2 --option qmax=31 "${x[@]}") ;;
        ffmpeg)
          local fx=(-c:v mpeg4)
          [ "$kase" = b ] && fx=(-c:v libx264 -preset medium)
          CMD=(ffmpeg -nostdin -hide_banner -loglevel error -y -threads 1 -i "$SRC" -threads 1 -filter_threads 1
            -sws_flags bicubic "${fx[@]}" -s 480x320 -b:v 800k -g 250 -qmin 2 -qmax 31
            -c:a aac -b:a 128k -ar 48000 -ac 2 "$base.$EXT") ;;
        *) CMD=() ;;
      esac ;;
    e | h)
      EXT=mp4
      case "$side" in
        tidefin*) CMD=("${ours[@]}" "$base.$EXT" "${serial[@]}"
          --set VideoOptions.EncoderVideoCodecName=libx264 --set VideoOptions.FrameWidth=1280
          --set VideoOptions.FrameHeight=720 --set VideoOptions.Bitrate=2500000
          --set AudioOptions.EncoderAudioCodecName=aac --set AudioOptions.Bitrate=128000
          --set AudioOptions.AudioSampleRate=48000 --set AudioOptions.AudioChannels=2
          --option g=250 --option qmin=2 --option qmax=31) ;;
        ffmpeg) CMD=(ffmpeg -nostdin -hide_banner -loglevel error -y -i "$SRC" -sws_flags bicubic -c:v libx264
          -s 1280x720 -b:v 2500k -g 250 -qmin 2 -qmax 31 -c:a aac -b:a 128k -ar 48000 -ac 2 "$base.$EXT") ;;
        handbrake)
          if [ -z "$HANDBRAKE" ]; then CMD=(); return; fi
          CMD=("$HANDBRAKE" -i "$SRC" -o "$base.$EXT" -f av_mp4 -e x264 --encoder-preset medium -b 2500
            -w 1280 -l 720 --crop 0:0:0:0 --keep-display-aspect -r 30 --cfr
            --encopts "keyint=250:qpmin=2:qpmax=31" -E av_aac -B 128 -R 48 -6 stereo) ;;
      esac ;;
    f)
      EXT=flv
      case "$side" in
        tidefin*) CMD=("${ours[@]}" "$base.$EXT" --profile " Flash Video (*.flv)" "${serial[@]}") ;;
        ffmpeg) CMD=(ffmpeg -nostdin -hide_banner -loglevel error -y -i "$SRC" -c:v flv -b:v 768k
          -c:a libmp3lame -b:a 96k -ar 44100 -ac 2 "$base.$EXT") ;;
        *) CMD=() ;;
      esac ;;
    g)
      EXT=vob
      case "$side" in
        tidefin*) CMD=("${ours[@]}" "$base.$EXT" --profile "DVD" "${serial[@]}") ;;
        ffmpeg) CMD=(ffmpeg -nostdin -hide_banner -loglevel error -y -i "$SRC" -target pal-dvd -b:v 6000k
          -c:a ac3 -b:a 448k -ar 48000 -ac 2 "$base.$EXT") ;;
        *) CMD=() ;;
      esac ;;
  esac
}

now() { echo "$EPOCHREALTIME"; }

# measure CASE SIDE REP COUNT -> COUNT processes of the case at once; one line in RAW:
# case side rep wall cpu peak_kib (peak: the sum over processes that run at once)
measure() {
  local kase="$1" side="$2" rep="$3" count="$4" t0 t1 i pids=() status=0
  t0=$(now)
  for i in $(seq 1 "$count"); do
    side_cmd "$kase" "$side" "$OUT/$kase-$side-$rep-$i.out"
    [ ${#CMD[@]} -gt 0 ] || return 0
    "$TIME" -f "%U %S %M" -o "$LOGS/$kase-$side-$rep-$i.time" "${CMD[@]}" >"$LOGS/$kase-$side-$rep-$i.log" 2>&1 &
    pids+=($!)
  done
  for i in "${!pids[@]}"; do wait "${pids[$i]}" || status=$?; done
  t1=$(now)
  if [ "$status" -ne 0 ]; then
    echo "bench: $kase/$side failed; the end of its output:" >&2
    tail -n 5 "$LOGS/$kase-$side-$rep-1.log" >&2 || true
    return 0
  fi
  python3 - "$kase" "$side" "$rep" "$t0" "$t1" "$LOGS/$kase-$side-$rep-"*.time >>"$RAW" <<'PY'
import sys
kase, side, rep, t0, t1, *files = sys.argv[1:]
cpu = peak = 0.0
for f in files:
    u, s, m = open(f).read().split()[-3:]
    cpu += float(u) + float(s)
    peak += int(m)
print(kase, side, rep, f"{float(t1) - float(t0):.3f}", f"{cpu:.2f}", int(peak))
PY
}

SIDES=(tidefin ffmpeg tidefin-serial handbrake)
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for kase in $(echo "$CASES" | grep -o .); do
  count=1
  [ "$kase" = h ] && count=4
  echo "bench: case $kase, $REPS repetitions"
  for rep in $(seq 1 "$REPS"); do
    for side in "${SIDES[@]}"; do measure "$kase" "$side" "$rep" "$count"; done
    # Keep the first repetition's outputs for the checks.
    [ "$rep" = 1 ] || rm -f "$OUT/$kase-"*"-$rep-"*.out.*
  done
  # The two engines must write the same streams (only the interleaving may differ).
  a="$(ls "$OUT/$kase-tidefin-1-1.out."* 2>/dev/null || true)"
  b="$(ls "$OUT/$kase-tidefin-serial-1-1.out."* 2>/dev/null || true)"
  if [ -n "$a" ] && [ -n "$b" ]; then
    ha="$(ffmpeg -nostdin -v error -i "$a" -map 0 -c copy -f streamhash -hash md5 - | tr '\n' ' ')"
    hb="$(ffmpeg -nostdin -v error -i "$b" -map 0 -c copy -f streamhash -hash md5 - | tr '\n' ' ')"
    if [ "$ha" = "$hb" ]; then echo "check $kase: threaded and serial engines wrote the same packets" >>"$OUT/checks.txt"
    else echo "check $kase: threaded and serial engines' packets DIFFER" >>"$OUT/checks.txt"; fi
  fi
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$RAW" "$(nproc)" <<'PY' | tee "$OUT/results.txt"
import sys, statistics
from collections import defaultdict
runs = defaultdict(list)
for line in open(sys.argv[1]):
    k, side, rep, wall, cpu, peak = line.split()
    runs[(k, side)].append((float(wall), float(cpu), int(peak) / 1024))
cores = int(sys.argv[2])
titles = {"a": "(a) MPEG-4 480x320, 1 codec thread", "b": "(b) x264 480x320, 1 codec thread",
          "e": "(e) x264 720p, default threads", "f": "(f) Flash profile, default threads",
          "g": "(g) DVD target, default threads", "h": "(h) 4 x (e) at once"}
targets = {"a": 0.65, "b": 0.65, "e": 0.98, "f": 0.85, "g": 0.98, "h": 1.0}
def med(k, s):
    r = runs.get((k, s))
    return tuple(statistics.median(x[i] for x in r) for i in range(3)) if r else None
print(f"{'case':<38} {'side':<15} {'wall s':>7} {'CPU s':>7} {'busy':>6} {'peak MiB':>9}")
lines = []
for k in "abefgh":
    ours = med(k, "tidefin")
    if not ours:
        continue
    for s in ("tidefin", "tidefin-serial", "ffmpeg", "handbrake"):
        m = med(k, s)
        if m:
            print(f"{titles[k]:<38} {s:<15} {m[0]:7.2f} {m[1]:7.2f} {100 * m[1] / cores / m[0]:5.0f}% {m[2]:9.1f}")
    for s in ("ffmpeg", "tidefin-serial", "handbrake"):
        m = med(k, s)
        if not m:
            continue
        rw, rc, rm = ours[0] / m[0], ours[1] / m[1], ours[2] / m[2]
        line = f"{k}: tidefin/{s:<15} wall {rw:.3f}  CPU {rc:.3f}  memory {rm:.3f}"
        if s == "ffmpeg":
            t = targets[k]
            line += f"   targets: wall <= {t} {'ok' if rw <= t else 'MISSED'}, memory <= 1.25 {'ok' if rm <= 1.25 else 'MISSED'}"
            pairs = statistics.median(a[0] / b[0] for a, b in zip(runs[(k, 'tidefin')], runs[(k, s)]))
            line += f"; back-to-back pairs {pairs:.3f}"
        lines.append(line)
print()
for l in lines:
    print("  " + l)
PY
[ -f "$OUT/checks.txt" ] && cat "$OUT/checks.txt"
