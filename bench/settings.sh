#!/usr/bin/env bash
# Large stored requests: how long `tidefin-cli convert --settings FILE` takes to read a request
# and hand its library options to the engine, up to the point where the run opens its source
# (which does not exist, so nothing is converted); and how long `tidefin-cli request` takes to
# apply a user profile with as many option lines. Prints the median wall time and peak memory.
#
# usage: bash bench/settings.sh [-n REPS] [-l LINES] [-h]
#   -n REPS   repetitions per request (default 5)
#   -l LINES  library option lines of the large request (default 50000, about 1.2 MB of text)
# The binary is build/release/src/cli/tidefin-cli unless TIDEFIN_CLI names another.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="$ROOT/bench/out/settings"
CLI="${TIDEFIN_CLI:-$ROOT/build/release/src/cli/tidefin-cli}"
TIME=/usr/bin/time

REPS=5
LINES=50000
while getopts "n:l:h" opt; do
  case "$opt" in
    n) REPS="$OPTARG" ;;
    l) LINES="$OPTARG" ;;
    h) sed -n '2,9p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) exit 2 ;;
  esac
done
if ! [[ "$REPS" =~ ^[1-9][0-9]*$ ]]; then echo "bench: -n needs a positive whole number" >&2; exit 2; fi
if ! [[ "$LINES" =~ ^[1-9][0-9]*$ ]]; then echo "bench: -l needs a positive whole number" >&2; exit 2; fi
command -v python3 >/dev/null || { echo "bench: python3 is missing" >&2; exit 1; }
[ -x "$TIME" ] || { echo "bench: $TIME is missing (package 'time')" >&2; exit 1; }
[ -x "$CLI" ] || { echo "bench: $CLI is missing; build first (scripts/dev.sh build)" >&2; exit 1; }

mkdir -p "$OUT"
# The tool's own settings folder, empty: the defaults, whatever the user has.
export XDG_CONFIG_HOME="$OUT/config"
mkdir -p "$XDG_CONFIG_HOME"

# The requests: "load" holds LINES option lines and no source, so the tool stops once it has read
# it; "lines" is the same with a source, so the lines also reach the engine's option templates
# (real options); "counts" holds three lines in lists that claim two billion; "profile" is a user
# profile with LINES option lines, applied by `request`.
python3 - "$OUT" "$LINES" <<'EOF'
import sys
out, lines = sys.argv[1], int(sys.argv[2])
def request(options, lists="", source="/missing.mp4"):
    return ('<data PropFormat="node"><TConversionSettings><SourceFile>%s</SourceFile>'
            '<TargetFile>%s/out.mp4</TargetFile><ConvertOptions>%s%s</ConvertOptions>'
            '</TConversionSettings></data>\n' % (out + source if source else "", out, options, lists))
names = ["g", "bf", "qmin", "qmax", "keyint_min", "refs"]
body = "".join("<l%d>%s=%d</l%d>" % (i, names[i % len(names)], 1 + i % 20, i) for i in range(lines))
open(out + "/lines.xml", "w").write(request('<CodecOptions Count="%d">%s</CodecOptions>' % (lines, body)))
# The same without a source: the tool stops right after reading it.
open(out + "/load.xml", "w").write(request('<CodecOptions Count="%d">%s</CodecOptions>' % (lines, body), source=""))
big = 'Count="2147483647"><l0>a=1</l0><l1>b=2</l1><l2>c=3</l2>'
options = ",".join("%s=%d" % (names[i % len(names)] + str(i), 1 + i % 20) for i in range(lines))
folder = out + "/config/Orvalis/VideoConverterCHS"
import os
os.makedirs(folder, exist_ok=True)
open(folder + "/Profiles.ini", "w").write(
    "[Profile]\nProfileCount=1\nDescription0=Bench\nExtension0=.mp4\nIsVideo0=1\nVideoEncoder0=2\n"
    "Format0=2\nOptions0=%s\n" % options)
open(out + "/counts.xml", "w").write(request('<CodecOptions %s</CodecOptions>' % big, '<MetaData %s</MetaData>' % big))
EOF

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-8s %10s %12s %14s\n' request bytes "wall s" "peak MiB"
for kind in load lines counts profile; do
  file="$OUT/$kind.xml"
  cmd=("$CLI" convert --settings "$file")
  expect="Could not open file"
  if [ "$kind" = load ]; then expect="the request names no source"; fi
  if [ "$kind" = profile ]; then
    file="$XDG_CONFIG_HOME/Orvalis/VideoConverterCHS/Profiles.ini"
    cmd=("$CLI" request "$OUT/missing.mp4" "$OUT/out.mp4" --profile Bench)
    expect="<Profile>Bench</Profile>"
  fi
  walls=()
  peaks=()
  for ((i = 0; i < REPS; i++)); do
    log="$OUT/$kind.log"
    "$TIME" -f '%e %M' -o "$OUT/time.txt" "${cmd[@]}" >"$log" 2>&1 || true
    if ! grep -q "$expect" "$log"; then
      echo "bench: the $kind case did not get through:" >&2
      tail -5 "$log" >&2
      exit 1
    fi
    # The last line: the one before it says that the tool exited with status 1.
    read -r wall peak < <(tail -n 1 "$OUT/time.txt")
    walls+=("$wall")
    peaks+=("$peak")
  done
  printf '%-8s %10d %12s %14s\n' "$kind" "$(stat -c %s "$file")" \
    "$(printf '%s\n' "${walls[@]}" | median)" \
    "$(printf '%s\n' "${peaks[@]}" | median | awk '{printf "%.1f", $1 / 1024}')"
done
echo "target: the 1 MB request and the profile well under a second; counts cost nothing beyond the lines held"
