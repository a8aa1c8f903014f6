#!/usr/bin/env bash
# A new user's first start: no settings yet and an empty task list. A conversion is added from the
# toolbar, the source is picked through the file dialog by typing its path, and the wizard is
# finished with the profile it offers. The task is filed under the root category and its output
# probes as that profile's file with the whole length of the source.
source "$(dirname "$0")/lib.sh"
journey_begin first-start "$1" "$2"
use_language zh_CN
make_clip "$J_OUT/media/holiday.mp4" 3

start_app
main=$(wait_main)
shot first-start
[ -f "$(database)" ] || fail "no task database after the first start"
[ "$(sql 'select count(*) from Conversions')" = 0 ] || fail "the task list of a first start is not empty"
[ "$(sql 'select ID || "," || Parent from Categories')" = "1,-1" ] || fail "the root category is not the only one"

# The toolbar's first button, "添加任务", with the mouse.
activate "$main"
click_in "$main" 35 60
wizard=$(wait_window "$WIZARD_TITLE")
shot wizard-empty

# The source field takes no typing: its "..." button opens the file dialog, where the path is typed.
choose_source "$wizard" "$J_OUT/media/holiday.mp4"
shot wizard-with-source

# "开始转换(&S)" finishes the wizard; the conversion runs and is filed.
keys "$wizard" alt+s
wait_closed "$wizard"
assert_alive "after finishing the wizard"
wait_sql 'select count(*) from Conversions' 1
shot converting
wait_sql 'select Converting || "," || CategoryId from Conversions' "0,1" 300
shot filed
[ -n "$(sql 'select ConvertedDate from Conversions')" ] || fail "the filed task has no date"

settings=$(sql 'select ConvertSettings from Conversions')
target=$(settings_field "$settings" TargetFile)
source_file=$(settings_field "$settings" SourceFile)
[ "$source_file" = "$J_OUT/media/holiday.mp4" ] || fail "the task's source is \"$source_file\""
[ -f "$target" ] || fail "no output at \"$target\""
read -r format vcodec acodec duration <<<"$(probe "$target")"
say "output $target: $format $vcodec $acodec ${duration}s"
[[ "$format" == mpeg* && "$vcodec" == mpeg2video && "$acodec" == ac3 ]] ||
  fail "the output is $format/$vcodec/$acodec, not the DVD profile's MPEG-PS with MPEG-2 video and AC-3"
awk -v d="$duration" 'BEGIN { exit !(d > 2.5 && d < 3.5) }' || fail "the output lasts ${duration}s, not 3s"
decodes "$target" || fail "the output does not decode cleanly"
assert_alive "after the conversion"
quit_app
