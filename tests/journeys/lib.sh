# Shared steps of the journeys: a virtual X server with a real window manager, the program
# started as a user starts it (a settings folder and a home of its own), windows found by their
# titles, keys and clicks through the X server, screenshots, and the checks a user would make.
#
# A journey script sources this file, calls journey_begin NAME PROGRAM OUTPUT-FOLDER, and then
# drives the program with the functions below. Everything it starts is ended by its process id
# when the journey ends; nothing else is touched.

set -euo pipefail

JOURNEY_TIMEOUT=${JOURNEY_TIMEOUT:-90}   # seconds to wait for a window or a file on a busy machine
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# Sanitizer settings as the test command sets them; a run outside ctest gets the same.
: "${ASAN_OPTIONS:=detect_leaks=1:abort_on_error=1}"
: "${UBSAN_OPTIONS:=print_stacktrace=1:halt_on_error=1}"
: "${LSAN_OPTIONS:=suppressions=$HERE/../gui/lsan.supp:print_suppressions=0}"
export ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS

J_PIDS=()      # processes this journey started, ended in reverse order at the end
APP_PID=""     # the running program
APP_RUNS=0     # how many times the program was started (each run logs to a file of its own)
SHOT_NO=0

# Reports go to the error output: window ids are handed back on the standard output.
say() { printf '[%s %s] %s\n' "$(date +%H:%M:%S)" "$J_NAME" "$*" >&2; }

# Ends the journey as failed: a screenshot of the moment, the windows on screen and the program's
# output, so that the reason can be seen without running it again.
fail() {
  say "FAILED: $*"
  {
    shot "failure" || true
    list_windows || true
    local log
    for log in "$J_OUT"/tidefin-*.log; do
      [ -s "$log" ] || continue
      echo "---- $log (last lines)"
      tail -n 60 "$log"
    done
  } >&2
  exit 1
}

journey_end_processes() {
  local i pid
  for ((i = ${#J_PIDS[@]} - 1; i >= 0; i--)); do
    pid=${J_PIDS[i]}
    if kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -9 "$pid" 2>/dev/null || true
    fi
  done
}

# journey_begin NAME PROGRAM OUTPUT-ROOT: a clean folder OUTPUT-ROOT/NAME for the screenshots, the
# program's output and its settings, then the X server and the window manager.
journey_begin() {
  J_NAME="$1"
  PROGRAM="$(realpath "$2")"
  J_OUT="$3/$1"
  [ -x "$PROGRAM" ] || { echo "no program at $2"; exit 1; }
  rm -rf "$J_OUT"
  mkdir -p "$J_OUT/home" "$J_OUT/config" "$J_OUT/media"
  trap journey_end_processes EXIT
  start_display
}

# Xvfb picks a free display number itself and writes it to the file.
start_display() {
  local number_file="$J_OUT/display"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$number_file" 2>"$J_OUT/xvfb.log" &
  J_PIDS+=($!)
  local deadline=$((SECONDS + 30))
  until grep -q '^[0-9]' "$number_file" 2>/dev/null; do
    ((SECONDS < deadline)) || fail "the X server did not start"
    sleep 0.1
  done
  export DISPLAY=":$(head -n1 "$number_file")"
  HOME="$J_OUT/home" openbox --sm-disable >"$J_OUT/openbox.log" 2>&1 &
  J_PIDS+=($!)
  deadline=$((SECONDS + 30))
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    ((SECONDS < deadline)) || fail "the window manager did not start"
    sleep 0.1
  done
  say "display $DISPLAY with openbox"
}

# The program's environment: its own home and settings folder, the language given, X. Started
# through env, so that the process id is the program's own.
app_env() {
  mkdir -p "$J_OUT/home/runtime"
  chmod 700 "$J_OUT/home/runtime"
  APP_ENV=(-u QT_QPA_PLATFORM HOME="$J_OUT/home" XDG_CONFIG_HOME="$J_OUT/config"
    XDG_DATA_HOME="$J_OUT/home/.local/share" XDG_RUNTIME_DIR="$J_OUT/home/runtime" LC_ALL=C.UTF-8
    LANGUAGE="${J_LANGUAGE:-zh_CN}")
}

# start_app [FILE]: the first start; the program keeps running in the background.
start_app() {
  APP_RUNS=$((APP_RUNS + 1))
  # Started from its home folder, as a desktop launcher does.
  cd "$J_OUT/home"
  app_env
  env "${APP_ENV[@]}" "$PROGRAM" "$@" >"$J_OUT/tidefin-$APP_RUNS.log" 2>&1 &
  APP_PID=$!
  cd - >/dev/null
  J_PIDS+=("$APP_PID")
  say "started the program (pid $APP_PID)"
}

# hand_over FILE: a second start while the first runs; it must hand FILE over and end at once.
hand_over() {
  local log="$J_OUT/handover-$RANDOM.log" status=0
  app_env
  env "${APP_ENV[@]}" timeout 60 "$PROGRAM" "$1" >"$log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || { cat "$log" >&2; fail "the second start ended with status $status"; }
  say "handed over $1"
}

alive() { [ -n "$APP_PID" ] && kill -0 "$APP_PID" 2>/dev/null; }

assert_alive() {
  alive || fail "the program is gone ($*)"
  ! sanitizer_report || fail "the sanitizers reported a fault ($*)"
}

sanitizer_report() {
  grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:|SUMMARY: (AddressSanitizer|UndefinedBehaviorSanitizer)' \
    "$J_OUT"/tidefin-*.log 2>/dev/null
}

# The program's visible top-level windows, one "ID TITLE" a line. Titles are read one window at a
# time: a search by name misses titles outside Latin-1.
app_windows() {
  local id
  alive || return 0
  for id in $(xdotool search --onlyvisible --pid "$APP_PID" 2>/dev/null); do
    printf '%s %s\n' "$id" "$(xdotool getwindowname "$id" 2>/dev/null)"
  done
}

list_windows() {
  echo "---- windows of the program:"
  app_windows | sed 's/^/  /'
}

# window_ids TITLE: the ids of the program's visible windows titled exactly TITLE.
window_ids() { app_windows | awk -v t="$1" '{ id = $1; $1 = ""; sub(/^ /, ""); if ($0 == t) print id }'; }

count_windows() { window_ids "$1" | grep -c . || true; }

# wait_for WHAT SECONDS COMMAND...: the first line COMMAND prints, once it prints one.
wait_for() {
  local what="$1" deadline=$((SECONDS + $2)) id
  shift 2
  while :; do
    alive || fail "the program is gone while waiting for $what"
    id=$("$@" | head -n1)
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    ((SECONDS < deadline)) || fail "no $what"
    sleep 0.2
  done
}

# wait_window TITLE [SECONDS]: the id of the program's window titled TITLE once it shows.
wait_window() { wait_for "window \"$1\"" "${2:-$JOURNEY_TIMEOUT}" window_ids "$1"; }

# The message boxes (error, warning, information) on screen.
message_ids() { app_windows | awk '$2 ~ /^(Error|Warning|Information)$/ && NF == 2 { print $1 }'; }

# wait_message [SECONDS]: the id of the first message box to show.
wait_message() { wait_for "message box" "${1:-$JOURNEY_TIMEOUT}" message_ids; }

# wait_count TITLE N [SECONDS]: waits until exactly N windows titled TITLE show.
wait_count() {
  local deadline=$((SECONDS + ${3:-$JOURNEY_TIMEOUT}))
  until [ "$(count_windows "$1")" -eq "$2" ]; do
    alive || fail "the program is gone while waiting for $2 windows \"$1\""
    ((SECONDS < deadline)) || fail "not $2 windows \"$1\" but $(count_windows "$1")"
    sleep 0.2
  done
}

# wait_closed ID [SECONDS]: the window is no longer on screen.
wait_closed() {
  local deadline=$((SECONDS + ${2:-$JOURNEY_TIMEOUT}))
  while app_windows | awk '{print $1}' | grep -qx "$1"; do
    ((SECONDS < deadline)) || fail "window $1 ($(xdotool getwindowname "$1" 2>/dev/null)) is still open"
    sleep 0.2
  done
}

# Gives the window the focus through the window manager and waits until it has it.
activate() {
  xdotool windowactivate --sync "$1" >/dev/null 2>&1 || xdotool windowfocus --sync "$1" >/dev/null 2>&1 || true
  local deadline=$((SECONDS + 10))
  until [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; do
    ((SECONDS < deadline)) || { say "window $1 did not take the focus"; return 0; }
    sleep 0.1
    xdotool windowactivate "$1" >/dev/null 2>&1 || true
  done
}

# keys ID KEY...: activates the window and types the keys into it.
keys() {
  local id="$1"
  shift
  activate "$id"
  xdotool key --clearmodifiers --delay 60 "$@"
}

# type_text ID TEXT
type_text() {
  activate "$1"
  xdotool type --clearmodifiers --delay 20 "$2"
}

# geometry ID: sets WX WY WW WH to the window's position and size on the screen. (xwininfo, as
# xdotool counts the window manager's frame twice under openbox.)
geometry() {
  local info
  info=$(xwininfo -id "$1")
  WX=$(awk -F: '/Absolute upper-left X/ { print $2 + 0 }' <<<"$info")
  WY=$(awk -F: '/Absolute upper-left Y/ { print $2 + 0 }' <<<"$info")
  WW=$(awk -F: '/^ *Width/ { print $2 + 0 }' <<<"$info")
  WH=$(awk -F: '/^ *Height/ { print $2 + 0 }' <<<"$info")
}

# click_at X Y [BUTTON]: moves the pointer there and clicks, as a user's hand does.
click_at() {
  xdotool mousemove --sync "$1" "$2"
  sleep 0.2
  xdotool click "${3:-1}"
}

# click_in ID DX DY: a click at DX,DY inside the window (negative values count from its right or
# bottom edge).
click_in() {
  geometry "$1"
  local x=$2 y=$3
  ((x < 0)) && x=$((WW + x))
  ((y < 0)) && y=$((WH + y))
  click_at $((WX + x)) $((WY + y))
}

# shot NAME: a screenshot of the whole screen, numbered in the order taken.
shot() {
  SHOT_NO=$((SHOT_NO + 1))
  local file
  file="$J_OUT/$(printf '%02d' "$SHOT_NO")-$1.png"
  import -window root "$file" 2>/dev/null && say "screenshot $(basename "$file")"
}

# quit_app: the File menu's exit (Ctrl+Q) on the main window; the program must end with status 0
# (an address or leak report makes it end otherwise).
quit_app() {
  local main status=0
  main=$(wait_window "$MAIN_TITLE")
  keys "$main" ctrl+q
  local deadline=$((SECONDS + JOURNEY_TIMEOUT))
  while kill -0 "$APP_PID" 2>/dev/null; do
    ((SECONDS < deadline)) || fail "the program did not end after Ctrl+Q"
    sleep 0.2
  done
  wait "$APP_PID" || status=$?
  [ "$status" -eq 0 ] || fail "the program ended with status $status"
  ! sanitizer_report || fail "the sanitizers reported a fault"
  say "the program ended with status 0"
}

# ---- the task database, the files ----

database() { echo "$J_OUT/config/Orvalis/VideoConverterCHS/av.cfg"; }

# sql STATEMENT: runs a read-only statement on the task database (the program may be writing it).
sql() { sqlite3 -readonly -cmd '.timeout 5000' "$(database)" "$1"; }

# wait_sql STATEMENT EXPECTED [SECONDS]: polls until the statement yields EXPECTED.
wait_sql() {
  local deadline=$((SECONDS + ${3:-$JOURNEY_TIMEOUT})) got=""
  while :; do
    got=$(sql "$1" 2>/dev/null || true)
    [ "$got" = "$2" ] && return 0
    alive || fail "the program is gone while waiting for \"$1\" to be \"$2\" (it is \"$got\")"
    ((SECONDS < deadline)) || fail "\"$1\" is \"$got\", not \"$2\""
    sleep 0.3
  done
}

# The element TAG of a request as the task database stores it.
settings_field() { sed -n "s:.*<$2>\([^<]*\)</$2>.*:\1:p" <<<"$1" | head -n1; }

# The size of what a running conversion has written so far: the output is written under a
# temporary name beside the target (".NAME.tidefin-XXXXXX.EXT") and takes the target's name only
# when the run ends. 0 while neither exists.
written_size() {
  local dir base stem ext f
  dir=$(dirname "$1") base=$(basename "$1")
  stem=${base%.*} ext=${base##*.}
  for f in "$dir/.$stem.tidefin-"??????".$ext" "$1"; do
    [ -f "$f" ] && { stat -c %s "$f"; return; }
  done
  echo 0
}

# probe FILE: "format video-codec audio-codec duration" of a file, read by ffprobe.
probe() {
  local format vcodec acodec duration
  format=$(ffprobe -v error -show_entries format=format_name -of default=nw=1:nk=1 "$1")
  vcodec=$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of default=nw=1:nk=1 "$1")
  acodec=$(ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of default=nw=1:nk=1 "$1")
  duration=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$1")
  echo "${format:-none} ${vcodec:-none} ${acodec:-none} ${duration:-0}"
}

# decodes FILE: every picture and sound packet of the file decodes without an error. (The null
# output's own complaints about repeated time stamps, which MPEG program streams show whoever
# wrote them, are not the file's faults.)
decodes() {
  local errors
  errors=$(ffmpeg -nostdin -v error -i "$1" -map '0:v?' -map '0:a?' -f null - 2>&1 | grep -v '^\[null @' || true)
  [ -z "$errors" ] || { say "decoding $1: $(head -n3 <<<"$errors")"; return 1; }
}

# make_clip FILE SECONDS [SIZE]: a test picture with a tone, made by the ffmpeg tool.
make_clip() {
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=${3:-320x240}:rate=25:duration=$2" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$2" -c:v mpeg4 -q:v 5 -c:a aac -b:a 96k \
    -shortest "$1"
}

# ---- the program's windows ----

MAIN_TITLE="Tidefin免费视频格式转换器"
WIZARD_TITLE="转换向导"
ALERT_TITLE="转换完成"

# Titles as the chosen language shows them.
use_language() {
  J_LANGUAGE="$1"
  if [[ "$1" == zh* ]]; then
    MAIN_TITLE="Tidefin免费视频格式转换器" WIZARD_TITLE="转换向导" ALERT_TITLE="转换完成"
    OPEN_TITLE="选择要转换的文件"
  else
    MAIN_TITLE=$(title_en "Tidefin免费视频格式转换器") WIZARD_TITLE=$(title_en "转换向导")
    ALERT_TITLE=$(title_en "转换完成") OPEN_TITLE=$(title_en "选择要转换的文件")
  fi
}

# The English translation of a text, as the shipped translation file gives it.
title_en() {
  awk -v s="<source>$1</source>" '
    index($0, s) { found = 1; next }
    found && /<translation/ { sub(/.*<translation[^>]*>/, ""); sub(/<\/translation>.*/, ""); print; exit }' \
    "$HERE/../../src/gui/translations/tidefin_en.ts"
}

# wait_main: the main window is on screen; its id.
wait_main() { wait_window "$MAIN_TITLE" "${1:-$JOURNEY_TIMEOUT}"; }

OPEN_TITLE="选择要转换的文件"

# choose_source WIZARD FILE: the source field's "..." button (the next field in the tab order)
# opens the file dialog; the path is typed into its file name field and accepted.
choose_source() {
  keys "$1" Tab space
  local dialog
  dialog=$(wait_window "$OPEN_TITLE")
  shot file-dialog
  type_text "$dialog" "$2"
  keys "$dialog" Return
  # The first Return may only close the name completion's list.
  local deadline=$((SECONDS + 5))
  while app_windows | awk '{print $1}' | grep -qx "$dialog"; do
    if ((SECONDS >= deadline)); then
      keys "$dialog" Return
      break
    fi
    sleep 0.2
  done
  wait_closed "$dialog"
}
