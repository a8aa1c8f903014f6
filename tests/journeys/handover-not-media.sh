#!/usr/bin/env bash
# A text file renamed .mp4 is handed to the running program. The user is told that it cannot be
# read, confirms the message and presses "开始转换" all the same. The program must stay up: either
# the wizard refuses (with a message) or the task is filed as failed with the reason in its log.
source "$(dirname "$0")/lib.sh"
journey_begin handover-not-media "$1" "$2"
use_language zh_CN
notes="$J_OUT/media/notes.mp4"
for i in $(seq 1 200); do echo "line $i of a shopping list, not a film"; done >"$notes"

start_app
main=$(wait_main)
hand_over "$notes"
# The message may come before the wizard shows.
message=$(wait_message)
shot message-on-hand-over
keys "$message" Return
wait_closed "$message"
assert_alive "after confirming the message"
wizard=$(wait_window "$WIZARD_TITLE")
shot wizard-on-hand-over

keys "$wizard" alt+s
shot after-start
# Whatever follows (a refusal, a failed task, an error box), the program stays up and every
# message can be confirmed.
started=$SECONDS
while :; do
  assert_alive "after pressing 开始转换 on a file that is no film"
  box=$(message_ids | head -n1)
  if [ -n "$box" ]; then
    shot error-message
    keys "$box" Return
    wait_closed "$box"
    continue
  fi
  tasks=$(sql 'select count(*) from Conversions')
  [ "$tasks" -gt 0 ] && [ -n "$(sql 'select Log from Conversions where Log is not null')" ] && break
  [ "$tasks" = 0 ] && ((SECONDS - started >= 10)) && [ "$(count_windows "$WIZARD_TITLE")" -eq 1 ] && break
  ((SECONDS - started < 120)) || fail "neither a refusal nor a failed task"
  sleep 0.5
done
sleep 2
assert_alive "after the failed start"
shot outcome
tasks=$(sql 'select count(*) from Conversions')
if [ "$tasks" = 0 ]; then
  wizard=$(window_ids "$WIZARD_TITLE" | head -n1)
  [ -n "$wizard" ] || fail "no task and no wizard: the start went nowhere"
  say "the wizard refused the file and stays open"
  keys "$wizard" Escape
  wait_closed "$wizard"
else
  [ "$tasks" = 1 ] || fail "$tasks tasks for one start"
  [ "$(sql 'select Converting from Conversions')" = 1 ] || fail "the failed task was filed as converted"
  log=$(sql 'select Log from Conversions')
  [ -n "$log" ] || fail "the failed task has no reason in its log"
  say "the task failed: $(tail -n1 <<<"$log")"
  target=$(settings_field "$(sql 'select ConvertSettings from Conversions')" TargetFile)
  [ ! -s "$target" ] || [ "$(probe "$target" | cut -d' ' -f2,3)" = "none none" ] ||
    fail "a failed task left a playable output"
fi
[ "$(count_windows "$WIZARD_TITLE")" -eq 0 ] || fail "a wizard is still open"
assert_alive "at the end"
quit_app
