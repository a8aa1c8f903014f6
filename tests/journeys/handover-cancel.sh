#!/usr/bin/env bash
# A second start while the program runs hands its file to the running window, which opens the
# wizard on it. Cancelling that wizard with Escape must leave the program running; so must a
# second hand-over cancelled the same way; and a third, finished this time, converts its file.
source "$(dirname "$0")/lib.sh"
journey_begin handover-cancel "$1" "$2"
use_language zh_CN
make_clip "$J_OUT/media/first.mp4" 2
make_clip "$J_OUT/media/second.mp4" 2

start_app
main=$(wait_main)

for file in first second; do
  hand_over "$J_OUT/media/$file.mp4"
  wizard=$(wait_window "$WIZARD_TITLE")
  shot "wizard-on-$file"
  keys "$wizard" Escape
  wait_closed "$wizard"
  # The program must still be there a moment after the wizard closed.
  sleep 2
  assert_alive "after cancelling the wizard of a hand-over"
  [ "$(count_windows "$WIZARD_TITLE")" -eq 0 ] || fail "a wizard is open after cancelling"
  shot "cancelled-$file"
done
[ "$(sql 'select count(*) from Conversions')" = 0 ] || fail "a cancelled wizard filed a task"

hand_over "$J_OUT/media/second.mp4"
wizard=$(wait_window "$WIZARD_TITLE")
keys "$wizard" alt+s
wait_closed "$wizard"
assert_alive "after finishing the wizard of a hand-over"
wait_sql 'select Converting from Conversions' 0 300
target=$(settings_field "$(sql 'select ConvertSettings from Conversions')" TargetFile)
read -r format vcodec acodec duration <<<"$(probe "$target")"
say "output $target: $format $vcodec $acodec ${duration}s"
[ "$vcodec" != none ] && [ "$acodec" != none ] || fail "the handed-over file's output lacks a stream"
assert_alive "after the conversion"
quit_app
