#!/usr/bin/env bash
# Three conversions complete while the user is in the wizard. Their completion alerts must not
# take the wizard away from the user: each alert's "Close" closes it, and a click on the wizard's
# "放弃" reaches the wizard wherever the alerts stand.
source "$(dirname "$0")/lib.sh"
journey_begin alerts-over-wizard "$1" "$2"
use_language zh_CN
# Long enough that the three conversions still run when the wizard opens.
make_clip "$J_OUT/media/clip1.mp4" 60 640x480
cp "$J_OUT/media/clip1.mp4" "$J_OUT/media/clip2.mp4"
cp "$J_OUT/media/clip1.mp4" "$J_OUT/media/clip3.mp4"

start_app
main=$(wait_main)
for n in 1 2 3; do
  hand_over "$J_OUT/media/clip$n.mp4"
  wizard=$(wait_window "$WIZARD_TITLE")
  keys "$wizard" alt+s
  wait_closed "$wizard"
done
wait_sql 'select count(*) from Conversions' 3
keys "$main" ctrl+n
wizard=$(wait_window "$WIZARD_TITLE")
early=$(sql 'select count(*) from Conversions where Converting=0')
[ "$early" = 0 ] || say "note: $early conversions ended before the wizard opened"
# Every conversion comes to its end while the wizard is open, and each shows its alert.
wait_sql 'select count(*) from Conversions where Converting=1' 0 300
wait_count "$ALERT_TITLE" 3 30
assert_alive "with three alerts and the wizard open"
shot three-alerts-and-wizard

# Each alert stands where the user sees it (none on another) and none covers the wizard's buttons
# (the right part of its bottom row), even on a screen with no room beside the wizard.
geometry "$wizard"
bx1=$((WX + WW - 300)) by1=$((WY + WH - 50)) bx2=$((WX + WW)) by2=$((WY + WH))
seen=()
for alert in $(window_ids "$ALERT_TITLE"); do
  geometry "$alert"
  if ((WX < bx2 && WX + WW > bx1 && WY < by2 && WY + WH > by1)); then
    fail "an alert at $WX,$WY covers the wizard's buttons"
  fi
  for other in "${seen[@]}"; do
    read -r ox oy ow oh <<<"$other"
    if ((WX < ox + ow && WX + WW > ox && WY < oy + oh && WY + WH > oy)); then
      fail "two alerts stand on each other at $WX,$WY"
    fi
  done
  seen+=("$WX $WY $WW $WH")
done

# "Close" of an alert, with the mouse, twice; each click closes the alert on top there.
for left in 2 1; do
  alert=$(window_ids "$ALERT_TITLE" | head -n1)
  click_in "$alert" 225 -21
  wait_count "$ALERT_TITLE" "$left" 10
done
shot one-alert-left
[ "$(count_windows "$WIZARD_TITLE")" -eq 1 ] || fail "the wizard went away with the alerts"

# The wizard's "放弃", the last button of its bottom row.
click_in "$wizard" -45 -22
wait_closed "$wizard" 10
shot wizard-cancelled
[ "$(count_windows "$ALERT_TITLE")" -eq 1 ] || fail "the last alert went away with the wizard"
assert_alive "after closing the alerts and the wizard"
quit_app
