#!/usr/bin/env bash
# Hand-overs that arrive while the user is busy in a wizard: two second starts in a row while a
# wizard of the user's own is open. Each second start ends at once; the open wizard stays the only
# one until the user closes it; then the handed-over file comes up in a wizard of its own, and
# finishing that wizard converts it.
source "$(dirname "$0")/lib.sh"
journey_begin handover-while-wizard-open "$1" "$2"
use_language zh_CN
make_clip "$J_OUT/media/first.mp4" 2
make_clip "$J_OUT/media/second.mp4" 2

start_app
main=$(wait_main)
keys "$main" ctrl+n
own=$(wait_window "$WIZARD_TITLE")
hand_over "$J_OUT/media/first.mp4"
hand_over "$J_OUT/media/second.mp4"
sleep 2
assert_alive "after two hand-overs during a wizard"
[ "$(count_windows "$WIZARD_TITLE")" -eq 1 ] || fail "a second wizard opened over the user's"
shot hand-overs-wait

keys "$own" Escape
wait_closed "$own"
# The hand-overs come up one after the other; the first is finished, any further one cancelled.
wizard=$(wait_window "$WIZARD_TITLE")
shot handed-over-wizard
keys "$wizard" alt+s
wait_closed "$wizard"
assert_alive "after finishing a handed-over wizard"
deadline=$((SECONDS + 15))
while ((SECONDS < deadline)); do
  next=$(window_ids "$WIZARD_TITLE" | head -n1)
  if [ -n "$next" ]; then
    shot next-handed-over-wizard
    keys "$next" Escape
    wait_closed "$next"
  fi
  sleep 0.5
done
assert_alive "after the queued hand-overs"
wait_sql 'select count(*) from Conversions where Converting=0' 1 300
source_file=$(settings_field "$(sql 'select ConvertSettings from Conversions')" SourceFile)
case "$source_file" in
  "$J_OUT/media/first.mp4" | "$J_OUT/media/second.mp4") ;;
  *) fail "the converted task's source is \"$source_file\", not a handed-over file" ;;
esac
target=$(settings_field "$(sql 'select ConvertSettings from Conversions')" TargetFile)
[ "$(probe "$target" | cut -d' ' -f2)" != none ] || fail "the handed-over file's output has no picture"
quit_app
