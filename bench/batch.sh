#!/usr/bin/env bash
# Many files at once: COUNT short 720p H.264 clips to the "IPhone H264 Video" profile.
#   ours      tidefin-cli batch at its defaults (one conversion per processor at once)
#   (i)       the same batch with no limit (every file at once: the old behaviour)
#   (ii)      the ffmpeg tool in a shell loop, one file after the other
#   (iii)     the ffmpeg tool under GNU parallel (xargs -P when it is missing), one job per processor
# Prints wall time and peak memory (the sum of the resident memory of every process of the run,
# sampled every 20 ms), and the ratios the batch is judged by.
#
# usage: bash bench/batch.sh [-c COUNT] [-s SECONDS] [-h]
#   -c COUNT    clips (default 40)
#   -s SECONDS  length of each clip (default 4)
# The binary is build/release/src/cli/tidefin-cli unless TIDEFIN_CLI names another.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="$ROOT/bench/out/batch"
CLI="${TIDEFIN_CLI:-$ROOT/build/release/src/cli/tidefin-cli}"
COUNT=40
SECONDS_EACH=4
while getopts "c:s:h" opt; do
  case "$opt" in
    c) COUNT="$OPTARG" ;;
    s) SECONDS_EACH="$OPTARG" ;;
    h) sed -n '2,13p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) exit 2 ;;
  esac
done
[[ "$COUNT" =~ ^[1-9][0-9]*$ ]] || { echo "bench: -c needs a positive whole number" >&2; exit 2; }
[[ "$SECONDS_EACH" =~ ^[1-9][0-9]*$ ]] || { echo "bench: -s needs a positive whole number" >&2; exit 2; }
[ -x "$CLI" ] || { echo "bench: $CLI is missing; build first (scripts/dev.sh build)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "bench: ffmpeg is missing" >&2; exit 1; }
command -v python3 >/dev/null || { echo "bench: python3 is missing" >&2; exit 1; }

mkdir -p "$OUT/clips"
export XDG_CONFIG_HOME="$OUT/config"
mkdir -p "$XDG_CONFIG_HOME"
CPUS="$(nproc)"

# The clips: one made, the others copies under their own names.
first="$OUT/clips/clip001.mp4"
if [ ! -s "$first" ] || [ "$(ls "$OUT/clips" | wc -l)" -ne "$COUNT" ]; then
  rm -f "$OUT"/clips/*.mp4
  ffmpeg -v error -y -f lavfi -i "testsrc2=size=1280x720:rate=30:duration=$SECONDS_EACH" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$SECONDS_EACH" -ac 2 \
    -c:v libx264 -preset veryfast -b:v 4M -pix_fmt yuv420p -c:a aac -b:a 128k "$first"
  for ((i = 2; i <= COUNT; i++)); do cp "$first" "$(printf '%s/clips/clip%03d.mp4' "$OUT" "$i")"; done
fi
mapfile -t CLIPS < <(ls "$OUT"/clips/*.mp4)

# The ffmpeg command line of the profile, from the request the tool builds for it: the ffmpeg side
# does the profile's work: its size, bit rates and sample rate, and the x264
# settings of its codec option lines that keep their names in today's libraries (rate control,
# GOP, B-frames, references); preset medium stands in for the rest (subme 7, hex search, trellis 1).
read -r W H VB AB AR AC PRESET X264 < <("$CLI" request "$first" "$OUT/x.mp4" --profile "IPhone H264 Video" | python3 -c '
import sys, xml.etree.ElementTree as ET
r = ET.fromstring(sys.stdin.read()).find("TConversionSettings/ConvertOptions")
v, a = r.find("VideoOptions"), r.find("AudioOptions")
g = lambda e, n, d: (e.find(n).text if e is not None and e.find(n) is not None else d)
lines = [l.text or "" for l in (r.find("CodecOptions") or [])]
preset = next((l.split("=", 1)[1] for l in lines if l.startswith("preset=")), "medium")
same = ("g", "keyint_min", "sc_threshold", "i_qfactor", "b_strategy", "qcomp", "qmin", "qmax", "qdiff", "bf", "refs",
        "trellis", "me_range", "wpredp")
x264 = ",".join("-%s,%s" % tuple(l.split("=", 1)) for l in lines if l.split("=", 1)[0] in same)
print(g(v, "FrameWidth", "320"), g(v, "FrameHeight", "240"), g(v, "Bitrate", "0"), g(a, "Bitrate", "128000"),
      g(a, "AudioSampleRate", "44100"), g(a, "AudioChannels", "2"), preset, x264 or "-")')
FFARGS=(-v error -y -i SRC -s "${W}x${H}" -c:v libx264 -preset "$PRESET")
[ "$X264" != - ] && IFS=, read -r -a X264ARGS <<<"$X264" && FFARGS+=("${X264ARGS[@]}")
[ "$VB" != 0 ] && FFARGS+=(-b:v "$VB")
FFARGS+=(-c:a aac -b:a "$AB" -ar "$AR" -ac "$AC" DST)

# Runs a command; prints "wall_seconds peak_kib" with the memory summed over its process tree.
measure() {
  python3 - "$@" <<'EOF'
import os, subprocess, sys, time
def tree_rss(root):
    children = {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit(): continue
        try:
            with open("/proc/%s/stat" % pid) as f: ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except OSError: continue
        children.setdefault(ppid, []).append(int(pid))
    total, todo = 0, [root]
    while todo:
        p = todo.pop()
        todo += children.get(p, [])
        try:
            with open("/proc/%d/status" % p) as f:
                for line in f:
                    if line.startswith("VmRSS:"): total += int(line.split()[1])
        except OSError: pass
    return total
start = time.monotonic()
proc = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=open(os.environ["BENCH_LOG"], "w"))
peak = 0
while proc.poll() is None:
    peak = max(peak, tree_rss(proc.pid))
    time.sleep(0.02)
wall = time.monotonic() - start
if proc.returncode != 0: sys.exit("bench: %s exited with %d" % (sys.argv[1], proc.returncode))
print("%.2f %d" % (wall, peak))
EOF
}

ffmpeg_loop() {
  local out="$1"
  shift
  for src in "$@"; do
    local args=("${FFARGS[@]}")
    args=("${args[@]/SRC/$src}")
    args=("${args[@]/DST/$out/$(basename "$src")}")
    ffmpeg "${args[@]}"
  done
}
export -f ffmpeg_loop

run_case() {
  local name="$1" out="$OUT/out-$1"
  shift
  rm -rf "$out" && mkdir -p "$out"
  export BENCH_LOG="$OUT/$name.log"
  case "$name" in
    ours) measure "$CLI" batch "${CLIPS[@]}" --to "$out" --profile "IPhone H264 Video" ;;
    all) measure "$CLI" batch "${CLIPS[@]}" --to "$out" --profile "IPhone H264 Video" --jobs -1 ;;
    loop) measure bash -c "$(declare -p FFARGS); $(declare -f ffmpeg_loop); ffmpeg_loop \"\$@\"" _ "$out" "${CLIPS[@]}" ;;
    parallel)
      local script
      script="$(declare -p FFARGS); $(declare -f ffmpeg_loop); ffmpeg_loop \"\$@\""
      if command -v parallel >/dev/null; then
        measure parallel --will-cite -q -j "$CPUS" bash -c "$script" _ "$out" ::: "${CLIPS[@]}"
      else
        measure bash -c 'printf "%s\0" "${@:3}" | xargs -0 -n 1 -P "$2" bash -c "$1" _ "$0"' "$out" "$script" "$CPUS" "${CLIPS[@]}"
      fi
      ;;
  esac
  local made
  made="$(ls "$out" | wc -l)"
  [ "$made" -eq "$COUNT" ] || { echo "bench: $name made $made of $COUNT files" >&2; exit 1; }
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); processors: $CPUS; $COUNT clips of ${SECONDS_EACH} s, 1280x720 H.264"
echo "profile as ffmpeg: ${FFARGS[*]}"
printf '%-34s %10s %12s\n' case "wall s" "peak MiB"
declare -A WALL PEAK
for name in ours all loop parallel; do
  read -r w p < <(run_case "$name")
  WALL[$name]=$w
  PEAK[$name]=$p
  case "$name" in
    ours) label="tidefin-cli batch (defaults)" ;;
    all) label="(i) tidefin-cli batch --jobs -1" ;;
    loop) label="(ii) ffmpeg in a shell loop" ;;
    parallel) label="(iii) ffmpeg, $CPUS at once" ;;
  esac
  printf '%-34s %10s %12s\n' "$label" "$w" "$(awk -v k="$p" 'BEGIN {printf "%.1f", k / 1024}')"
done
best=$(printf '%s\n' "${WALL[loop]}" "${WALL[parallel]}" | sort -g | head -1)
awk -v o="${WALL[ours]}" -v b="$best" -v po="${PEAK[ours]}" -v pa="${PEAK[all]}" -v wa="${WALL[all]}" 'BEGIN {
  printf "wall: ours / best ffmpeg way = %.2f (target <= 1.00); ours / all at once = %.2f\n", o / b, o / wa
  printf "peak memory: ours / all at once = %.2f (target <= 0.25)\n", po / pa
}'
