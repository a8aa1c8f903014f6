#!/usr/bin/env bash
# The user closes the window while a conversion runs. "No" keeps both the window and the
# conversion; "Yes" stops the conversion, ends the program cleanly, and files what was converted
# so far as a playable file.
source "$(dirname "$0")/lib.sh"
journey_begin close-while-converting "$1" "$2"
use_language zh_CN
make_clip "$J_OUT/media/long.mp4" 180 640x480

start_app
main=$(wait_main)
hand_over "$J_OUT/media/long.mp4"
wizard=$(wait_window "$WIZARD_TITLE")
keys "$wizard" alt+s
wait_closed "$wizard"
wait_sql 'select count(*) from Conversions where Converting=1' 1
target=$(settings_field "$(sql 'select ConvertSettings from Conversions')" TargetFile)
deadline=$((SECONDS + JOURNEY_TIMEOUT))
until [ "$(written_size "$target")" -gt 100000 ]; do
  ((SECONDS < deadline)) || fail "the conversion writes nothing to $target"
  sleep 0.3
done
shot converting

# The window manager's close (Alt+F4), answered "No" (the default button).
keys "$main" alt+F4
box=$(wait_window "Warning")
shot close-asks
keys "$box" Return
wait_closed "$box"
assert_alive "after answering No"
[ "$(sql 'select Converting from Conversions')" = 1 ] || fail "No stopped the conversion"
size=$(written_size "$target")
sleep 1
[ "$(written_size "$target")" -gt "$size" ] || fail "the conversion does not go on after No"

# Closed again and answered "Yes" (its key is Y).
keys "$main" alt+F4
box=$(wait_window "Warning")
keys "$box" y
deadline=$((SECONDS + JOURNEY_TIMEOUT))
while kill -0 "$APP_PID" 2>/dev/null; do
  ((SECONDS < deadline)) || fail "the program did not end after Yes"
  sleep 0.2
done
status=0
wait "$APP_PID" || status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status"
! sanitizer_report || fail "the sanitizers reported a fault"

[ "$(sql 'select Converting || "," || CategoryId from Conversions')" = "0,1" ] ||
  fail "the stopped conversion is not filed: $(sql 'select Converting, CategoryId from Conversions')"
read -r format vcodec acodec duration <<<"$(probe "$target")"
say "stopped output $target: $format $vcodec $acodec ${duration}s"
[ "$vcodec" != none ] || fail "the stopped output has no picture"
awk -v d="$duration" 'BEGIN { exit !(d > 0.5 && d < 179) }' || fail "the stopped output lasts ${duration}s"
decodes "$target" || fail "the stopped output does not play to its end without errors"
