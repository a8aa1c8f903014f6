#!/usr/bin/env bash
# The program started on a file that is not there. The user is told so (a message box, whose
# wording the screenshot shows) and the wizard stays usable: another file is picked through the
# file dialog and converted.
source "$(dirname "$0")/lib.sh"
journey_begin missing-file "$1" "$2"
use_language zh_CN
make_clip "$J_OUT/media/there.mp4" 2

start_app "$J_OUT/media/not-there.mp4"
main=$(wait_main)
wizard=$(wait_window "$WIZARD_TITLE")
box=$(wait_message 60)
shot missing-file-message
keys "$box" Return
wait_closed "$box"
assert_alive "after the message"

choose_source "$wizard" "$J_OUT/media/there.mp4"
shot wizard-with-source
keys "$wizard" alt+s
wait_closed "$wizard"
wait_sql 'select Converting from Conversions' 0 300
target=$(settings_field "$(sql 'select ConvertSettings from Conversions')" TargetFile)
[ "$(probe "$target" | cut -d' ' -f2)" != none ] || fail "the output of the file picked instead has no picture"
quit_app
