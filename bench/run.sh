#!/usr/bin/env bash
# Side-by-side benchmark: tidefin-cli against the ffmpeg tool on identical work, run alternately
# in one run. Prints median wall time, CPU time and peak memory per side and the ratios.
#
# usage: bash bench/run.sh [-n REPS] [-c CASES] [-h]
#   -n REPS   repetitions per case (default 3; the stream-copy case runs 3x as many, it is short)
#   -c CASES  which cases to run, letters out of "abcde" (default abcde)
# The engine binary is build/release/src/cli/tidefin-cli unless TIDEFIN_CLI names another.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="$ROOT/bench/out"
WORK="$OUT/work"
LOGS="$OUT/logs"
CLI="${TIDEFIN_CLI:-$ROOT/build/release/src/cli/tidefin-cli}"
TIME=/usr/bin/time

REPS=3
CASES=abcde
while getopts "n:c:h" opt; do
  case "$opt" in
    n) REPS="$OPTARG" ;;
    c) CASES="$OPTARG" ;;
    h) sed -n '2,9p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) exit 2 ;;
  esac
done
if ! [[ "$REPS" =~ ^[1-9][0-9]*$ ]]; then echo "bench: -n needs a positive whole number" >&2; exit 2; fi
if [[ ! "$CASES" =~ ^[abcde]+$ ]]; then echo "bench: -c takes letters out of abcde" >&2; exit 2; fi
COPY_REPS=$((REPS * 3))

for tool in ffmpeg ffprobe python3; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/dev.sh setup installs it)" >&2; exit 1; }
done
[ -x "$TIME" ] || { echo "bench: $TIME is missing (package 'time'; scripts/dev.sh setup installs it)" >&2; exit 1; }
[ -x "$CLI" ] || { echo "bench: $CLI is missing; build first (scripts/dev.sh build)" >&2; exit 1; }

mkdir -p "$OUT" "$WORK" "$LOGS"
rm -f "$WORK"/* "$LOGS"/*
RAW="$OUT/raw.tsv"          # one line per measured run: case side rep wall user sys peak_kib
CHECKS="$OUT/checks.txt"    # the comparison of both sides' outputs
: >"$RAW"
: >"$CHECKS"

# ---------------------------------------------------------------------------------------------
source "$ROOT/bench/sources.sh"

# The source: 1280x720, 30 fps, 20 s, H.264 (4 Mbit/s) + AAC.
SRC="$OUT/source-720p30-20s-h264-aac.mp4"
make_source "$SRC" 1280x720 20 4M
# The source of case (e): 1920x1080, 30 fps, 10 s, H.264 (8 Mbit/s) + AAC.
SRC_HD="$OUT/source-1080p30-10s-h264-aac.mp4"
if [[ "$CASES" == *e* ]]; then make_source "$SRC_HD" 1920x1080 10 8M; fi
# Case (e) runs at the user's defaults: our tool reads its thread count from a settings folder of
# its own with no settings file (the defaults: one codec thread per processor), ffmpeg chooses its
# own threads.
DEFAULTS_HOME="$OUT/default-settings"
mkdir -p "$DEFAULTS_HOME"
HD_VBITRATE=2500000
HD_WIDTH=1280
HD_HEIGHT=720

# ---------------------------------------------------------------------------------------------
# The work. Both sides get the same encoders, sizes, bit rates, GOP, quantiser bounds, scaler
# flags, audio format and one codec thread (decoder, encoder and filter graph).
VBITRATE=800000
ABITRATE=128000
GOP=250
QMIN=2
QMAX=31
WIDTH=480
HEIGHT=320
ARATE=48000
ACHANNELS=2
X264_PRESET=medium

# ours_cmd CASE OUTPUT -> fills the array CMD with our command line for that case
ours_cmd() {
  local kase="$1" out="$2"
  CMD=("$CLI" convert "$SRC" "$out" --set ThreadCount=1)
  if [ "$kase" = e ]; then
    CMD=(env "XDG_CONFIG_HOME=$DEFAULTS_HOME" "$CLI" convert "$SRC_HD" "$out"
      --set VideoOptions.EncoderVideoCodecName=libx264
      --set "VideoOptions.FrameWidth=$HD_WIDTH" --set "VideoOptions.FrameHeight=$HD_HEIGHT"
      --set "VideoOptions.Bitrate=$HD_VBITRATE"
      --set AudioOptions.EncoderAudioCodecName=aac --set "AudioOptions.Bitrate=$ABITRATE"
      --set "AudioOptions.AudioSampleRate=$ARATE" --set "AudioOptions.AudioChannels=$ACHANNELS"
      --option "g=$GOP" --option "qmin=$QMIN" --option "qmax=$QMAX")
    return
  fi
  case "$kase" in
    a | b | d)
      local vcodec=mpeg4
      if [ "$kase" = b ]; then vcodec=libx264; fi
      CMD+=(--set "VideoOptions.EncoderVideoCodecName=$vcodec"
        --set "VideoOptions.FrameWidth=$WIDTH" --set "VideoOptions.FrameHeight=$HEIGHT"
        --set "VideoOptions.Bitrate=$VBITRATE"
        --set AudioOptions.EncoderAudioCodecName=aac --set "AudioOptions.Bitrate=$ABITRATE"
        --set "AudioOptions.AudioSampleRate=$ARATE" --set "AudioOptions.AudioChannels=$ACHANNELS"
        --option "g=$GOP" --option "qmin=$QMIN" --option "qmax=$QMAX")
      if [ "$kase" = b ]; then CMD+=(--option "preset=$X264_PRESET"); fi
      ;;
    c)
      CMD+=(--set VideoOptions.VideoStreamCopy=1 --set AudioOptions.AudioStreamCopy=1)
      ;;
  esac
}

# ffmpeg_cmd CASE OUTPUT -> fills the array CMD with the ffmpeg command line doing the same work
ffmpeg_cmd() {
  local kase="$1" out="$2"
  CMD=(ffmpeg -nostdin -hide_banner -loglevel error -y -threads 1 -i "$SRC" -threads 1 -filter_threads 1)
  if [ "$kase" = e ]; then
    CMD=(ffmpeg -nostdin -hide_banner -loglevel error -y -i "$SRC_HD" -sws_flags bicubic -c:v libx264
      -s "${HD_WIDTH}x${HD_HEIGHT}" -b:v "$HD_VBITRATE" -g "$GOP" -qmin "$QMIN" -qmax "$QMAX"
      -c:a aac -b:a "$ABITRATE" -ar "$ARATE" -ac "$ACHANNELS" "$out")
    return
  fi
  case "$kase" in
    a | b | d)
      local vcodec=(-c:v mpeg4)
      if [ "$kase" = b ]; then vcodec=(-c:v libx264 -preset "$X264_PRESET"); fi
      CMD+=(-sws_flags bicubic "${vcodec[@]}" -s "${WIDTH}x${HEIGHT}" -b:v "$VBITRATE" -g "$GOP"
        -qmin "$QMIN" -qmax "$QMAX" -c:a aac -b:a "$ABITRATE" -ar "$ARATE" -ac "$ACHANNELS")
      ;;
    c)
      CMD+=(-c:v copy -c:a copy)
      ;;
  esac
  CMD+=("$out")
}

ext_of() { if [ "$1" = c ]; then echo mkv; else echo mp4; fi; }

# Prints the shell form of CMD with the long paths shortened, for the report.
show_cmd() {
  local s
  s="$(printf '%q ' "${CMD[@]}")"
  s="${s//"$CLI"/tidefin-cli}"
  s="${s//"$SRC_HD"/SOURCE-1080p.mp4}"
  s="${s//"$SRC"/SOURCE.mp4}"
  s="${s//"$DEFAULTS_HOME"/EMPTY-SETTINGS-FOLDER}"
  s="${s//"$WORK"\//}"
  echo "${s% }"
}

now() { echo "$EPOCHREALTIME"; }
elapsed() { python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.3f}')" "$1" "$2"; }

# start_measured TAG -> starts CMD under /usr/bin/time in the background; its pid goes in LAST_PID
start_measured() {
  local tag="$1"
  "$TIME" -f "%e %U %S %M" -o "$LOGS/$tag.time" "${CMD[@]}" >"$LOGS/$tag.log" 2>&1 &
  LAST_PID=$!
}

# time_line TAG -> "user sys peak_kib" of a finished measured run
time_line() { tail -n 1 "$LOGS/$1.time" | awk '{print $2, $3, $4}'; }

fail_run() {
  local tag="$1" status="$2"
  echo "bench: run $tag failed (exit status $status); the end of its output:" >&2
  tail -n 5 "$LOGS/$tag.log" >&2 || true
}

# run_one CASE SIDE REP -> one measured run of CMD (already set); appends to RAW
run_one() {
  local kase="$1" side="$2" rep="$3" tag="$1-$2-$3" t0 t1 status=0
  t0=$(now)
  start_measured "$tag"
  wait "$LAST_PID" || status=$?
  t1=$(now)
  if [ "$status" -ne 0 ]; then fail_run "$tag" "$status"; return 1; fi
  echo "$kase $side $rep $(elapsed "$t0" "$t1") $(time_line "$tag")" >>"$RAW"
}

# run_batch SIDE MODE REP -> four conversions of case (a), at once (MODE=conc) or in a row (seq).
# Wall time of the whole batch, CPU summed, peak memory: sum of the four peaks when at once
# (they coexist), the largest peak when in a row.
run_batch() {
  local side="$1" mode="$2" rep="$3" t0 t1 i status=0 pids=() tags=()
  t0=$(now)
  for i in 1 2 3 4; do
    local tag="d-$side-$mode-$rep-$i"
    if [ "$side" = ours ]; then ours_cmd d "$WORK/$tag.mp4"; else ffmpeg_cmd d "$WORK/$tag.mp4"; fi
    start_measured "$tag"
    tags+=("$tag")
    if [ "$mode" = seq ]; then
      wait "$LAST_PID" || { status=$?; fail_run "$tag" "$status"; return 1; }
    else
      pids+=("$LAST_PID")
    fi
  done
  for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || { status=$?; fail_run "${tags[$i]}" "$status"; }
  done
  [ "$status" -eq 0 ] || return 1
  t1=$(now)
  local user=0 sys=0 sum=0 max=0 u s m
  for tag in "${tags[@]}"; do
    read -r u s m <<<"$(time_line "$tag")"
    user=$(python3 -c "print(round($user + $u, 2))")
    sys=$(python3 -c "print(round($sys + $s, 2))")
    sum=$((sum + m))
    if [ "$m" -gt "$max" ]; then max=$m; fi
  done
  local peak=$max
  if [ "$mode" = conc ]; then peak=$sum; fi
  echo "d $side-$mode $rep $(elapsed "$t0" "$t1") $user $sys $peak" >>"$RAW"
}

# The facts both outputs must share: per stream kind, codec, size, sample rate, channels,
# packet count and duration, plus the container duration.
probe_facts() {
  ffprobe -v error -count_packets \
    -show_entries stream=codec_type,codec_name,width,height,pix_fmt,sample_rate,channels,nb_read_packets,duration:format=duration \
    -of compact=nokey=0 "$1"
}

stream_hashes() { ffmpeg -nostdin -v error -i "$1" -map 0 -c copy -f streamhash -hash md5 - 2>/dev/null | tr '\n' ' '; }

# compare_outputs LABEL OURS THEIRS
compare_outputs() {
  local label="$1" ours="$2" theirs="$3" po pt
  po="$(probe_facts "$ours")"
  pt="$(probe_facts "$theirs")"
  {
    echo "[$label] ours:   $(echo "$po" | tr '\n' ' ')"
    echo "[$label] ffmpeg: $(echo "$pt" | tr '\n' ' ')"
  } >>"$CHECKS"
  if [ "$po" != "$pt" ]; then
    UNEQUAL+="${label:0:1}"
    echo "WARNING: case $label: the two outputs differ (codec, size, frame count or duration); the ratio compares unequal work" | tee -a "$CHECKS"
    diff <(echo "$po") <(echo "$pt") | sed 's/^/  /' | tee -a "$CHECKS" || true
  elif [ "$(stream_hashes "$ours")" = "$(stream_hashes "$theirs")" ]; then
    echo "check $label: same codecs, sizes, frame counts and durations; streams bit-identical" | tee -a "$CHECKS"
  else
    echo "check $label: same codecs, sizes, frame counts and durations; stream bytes differ" | tee -a "$CHECKS"
  fi
}

declare -A CMDLINES
FAILED=""
UNEQUAL=""  # letters of the cases whose two sides' outputs differ

run_pair_case() { # a | b | c | e
  local kase="$1" reps="$2" ext rep
  ext=$(ext_of "$kase")
  echo "bench: case $kase, $reps repetitions (ours, ffmpeg, ours, ...)"
  for rep in $(seq 1 "$reps"); do
    ours_cmd "$kase" "$WORK/$kase-ours-$rep.$ext"
    if [ "$rep" = 1 ]; then CMDLINES[$kase-ours]="$(show_cmd)"; fi
    run_one "$kase" ours "$rep" || { FAILED+="$kase "; return 0; }
    ffmpeg_cmd "$kase" "$WORK/$kase-ffmpeg-$rep.$ext"
    if [ "$rep" = 1 ]; then CMDLINES[$kase-ffmpeg]="$(show_cmd)"; fi
    run_one "$kase" ffmpeg "$rep" || { FAILED+="$kase "; return 0; }
    if [ "$rep" = 1 ]; then compare_outputs "$kase" "$WORK/$kase-ours-1.$ext" "$WORK/$kase-ffmpeg-1.$ext"; fi
    # keep only the first repetition's outputs
    if [ "$rep" != 1 ]; then rm -f "$WORK/$kase-ours-$rep.$ext" "$WORK/$kase-ffmpeg-$rep.$ext"; fi
  done
}

run_batch_case() {
  local rep
  echo "bench: case d, $REPS repetitions (ours 4 at once, ffmpeg 4 at once, ours 4 in a row, ffmpeg 4 in a row)"
  ours_cmd d "$WORK/d-ours-conc-1-1.mp4"
  CMDLINES[d-ours]="$(show_cmd)"
  ffmpeg_cmd d "$WORK/d-ffmpeg-conc-1-1.mp4"
  CMDLINES[d-ffmpeg]="$(show_cmd)"
  for rep in $(seq 1 "$REPS"); do
    run_batch ours conc "$rep" || { FAILED+="d "; return 0; }
    run_batch ffmpeg conc "$rep" || { FAILED+="d "; return 0; }
    run_batch ours seq "$rep" || { FAILED+="d "; return 0; }
    run_batch ffmpeg seq "$rep" || { FAILED+="d "; return 0; }
    if [ "$rep" = 1 ]; then
      local i
      for i in 2 3 4; do
        compare_outputs "d (ours at once, #$i)" "$WORK/d-ours-conc-1-1.mp4" "$WORK/d-ours-conc-1-$i.mp4" >/dev/null
      done
      compare_outputs d "$WORK/d-ours-conc-1-1.mp4" "$WORK/d-ffmpeg-conc-1-1.mp4"
    fi
    find "$WORK" -name "d-*-$rep-*.mp4" ! -name "d-*-1-1.mp4" -delete
  done
}

# ---------------------------------------------------------------------------------------------
STARTED="$(date '+%Y-%m-%d %H:%M:%S')"
LOAD_BEFORE="$(cut -d' ' -f1-3 /proc/loadavg)"
if [[ "$CASES" == *a* ]]; then run_pair_case a "$REPS"; fi
if [[ "$CASES" == *b* ]]; then run_pair_case b "$REPS"; fi
if [[ "$CASES" == *c* ]]; then run_pair_case c "$COPY_REPS"; fi
if [[ "$CASES" == *d* ]]; then run_batch_case; fi
if [[ "$CASES" == *e* ]]; then run_pair_case e "$REPS"; fi
LOAD_AFTER="$(cut -d' ' -f1-3 /proc/loadavg)"

# ---------------------------------------------------------------------------------------------
# The table.
{
  echo "Tidefin side-by-side benchmark, $STARTED"
  echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'); load average before $LOAD_BEFORE, after $LOAD_AFTER"
  echo "ours: $("$CLI" version 2>/dev/null | head -n 1); opponent: $(ffmpeg -hide_banner -version | head -n 1 | cut -d' ' -f1-3)"
  echo "source: $(basename "$SRC") (1280x720 30 fps 20 s, H.264 + AAC 48 kHz stereo)"
  if [[ "$CASES" == *e* ]]; then echo "source of (e): $(basename "$SRC_HD") (1920x1080 30 fps 10 s, H.264 + AAC 48 kHz stereo)"; fi
  echo "repetitions: $REPS (stream copy: $COPY_REPS); figures are medians; wall from the shell clock, CPU = user+sys and peak RSS from /usr/bin/time"
  echo
  python3 - "$RAW" "$UNEQUAL" <<'PY'
import sys, statistics
from collections import defaultdict

runs = defaultdict(list)
for line in open(sys.argv[1]):
    kase, side, rep, wall, user, sys_, peak = line.split()
    runs[(kase, side)].append((float(wall), float(user) + float(sys_), int(peak) / 1024))

def med(kase, side):
    r = runs.get((kase, side))
    if not r:
        return None
    return tuple(statistics.median(x[i] for x in r) for i in range(3))

def verdict(ratio, limit):
    return "ok" if ratio <= limit else "MISSED"

titles = {
    "a": "(a) re-encode MPEG-4 Part 2 + AAC, 480x320",
    "b": "(b) re-encode H.264 (libx264) + AAC, 480x320",
    "c": "(c) stream copy MP4 -> Matroska",
    "e": "(e) 1080p -> 720p H.264 + AAC, default threads",
}
targets = {"a": (1.05, 1.25), "b": (1.05, 1.25), "c": (1.2, None), "e": (1.0, None)}
print(f"{'case':<46} {'side':<20} {'wall s':>8} {'CPU s':>8} {'peak MiB':>9}")
ratio_lines = []
for kase in "abce":
    o, f = med(kase, "ours"), med(kase, "ffmpeg")
    if not o or not f:
        continue
    for side, m in (("tidefin", o), ("ffmpeg", f)):
        print(f"{titles[kase]:<46} {side:<20} {m[0]:8.2f} {m[1]:8.2f} {m[2]:9.1f}")
    rw, rc, rm = o[0] / f[0], o[1] / f[1], o[2] / f[2]
    tw, tm = targets[kase]
    line = f"{kase}: ours/ffmpeg  wall {rw:.3f} (target <= {tw}: {verdict(rw, tw)})  CPU {rc:.3f}  memory {rm:.3f}"
    line += f" (target <= {tm}: {verdict(rm, tm)})" if tm else " (no target)"
    # Interference from other load only ever adds time: the fastest run of each side and the
    # ratio within each back-to-back pair are less disturbed than the medians.
    ours_runs, ff_runs = runs[(kase, "ours")], runs[(kase, "ffmpeg")]
    best = min(x[0] for x in ours_runs) / min(x[0] for x in ff_runs)
    pairs = statistics.median(a[0] / b[0] for a, b in zip(ours_runs, ff_runs))
    line += f"\n     wall, fastest run of each side {best:.3f}; median of the back-to-back pairs {pairs:.3f}"
    ratio_lines.append(line)

d = {k: med("d", k) for k in ("ours-conc", "ours-seq", "ffmpeg-conc", "ffmpeg-seq")}
labels = {"ours-conc": "tidefin 4 at once", "ours-seq": "tidefin 4 in a row",
          "ffmpeg-conc": "ffmpeg 4 at once", "ffmpeg-seq": "ffmpeg 4 in a row"}
if all(d.values()):
    for k in ("ours-conc", "ours-seq", "ffmpeg-conc", "ffmpeg-seq"):
        m = d[k]
        print(f"{'(d) 4 x (a), one codec thread each':<46} {labels[k]:<20} {m[0]:8.2f} {m[1]:8.2f} {m[2]:9.1f}")
    r = d["ours-conc"][0] / d["ours-seq"][0]
    rf = d["ffmpeg-conc"][0] / d["ffmpeg-seq"][0]
    ratio_lines.append(f"d: tidefin at once / in a row  wall {r:.3f} (target <= 0.6: {verdict(r, 0.6)});"
                       f"  ffmpeg at once / in a row {rf:.3f} (reference)")
    ratio_lines.append(f"d: at once, ours/ffmpeg  wall {d['ours-conc'][0] / d['ffmpeg-conc'][0]:.3f}"
                       f"  CPU {d['ours-conc'][1] / d['ffmpeg-conc'][1]:.3f}"
                       f"  memory {d['ours-conc'][2] / d['ffmpeg-conc'][2]:.3f}")
    print("(d) peak: sum of the four processes' peaks when at once, the largest peak when in a row")
print()
print("ratios")
for line in ratio_lines:
    if line[0] in sys.argv[2]:
        line += "  [UNEQUAL WORK, see the checks below]"
    print("  " + line)
PY
  echo
  echo "output checks (first repetition of each case)"
  grep -v '^\[' "$CHECKS" | sed 's/^/  /' || true
  if [ -n "$FAILED" ]; then echo "FAILED cases (no figures): $FAILED"; fi
  echo
  echo "command lines (SOURCE.mp4 = the source above)"
  for key in a-ours a-ffmpeg b-ours b-ffmpeg c-ours c-ffmpeg d-ours d-ffmpeg e-ours e-ffmpeg; do
    if [ -n "${CMDLINES[$key]:-}" ]; then echo "  $key: ${CMDLINES[$key]}"; fi
  done
} | tee "$OUT/results.txt"

[ -z "$FAILED" ]
