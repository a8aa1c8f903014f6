#!/usr/bin/env bash
# Starts the real program under a virtual X server with a settings folder of its own, finds its
# window by its caption, and quits it through the File menu's exit item.
set -euo pipefail
program="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cat > "$work/run.sh" <<SCRIPT
set -euo pipefail
export XDG_CONFIG_HOME="$work/config" LANGUAGE=zh_CN LC_ALL=C.UTF-8
"$program" & pid=\$!
window=\$(timeout 60 xdotool search --sync --name "Tidefin免费视频格式转换器" | head -n1)
echo "window \$window: \$(xdotool getwindowname "\$window")"
sleep 1
xdotool windowactivate --sync "\$window" 2>/dev/null || xdotool windowfocus --sync "\$window"
# The File menu (Alt+F), its last item (Up wraps to "退出"), Enter.
xdotool key --window "\$window" --clearmodifiers alt+f
sleep 0.5
xdotool key --clearmodifiers Up Return
for _ in \$(seq 1 100); do
  kill -0 \$pid 2>/dev/null || break
  sleep 0.1
done
if kill -0 \$pid 2>/dev/null; then echo "the program is still running"; kill \$pid; exit 1; fi
wait \$pid
echo "exit status \$?"
test -f "$work/config/Orvalis/VideoConverterCHS/av.cfg"
test -f "$work/config/Orvalis/VideoConverterCHS/Config.Xml"
SCRIPT
xvfb-run -a -s "-screen 0 1280x800x24" bash "$work/run.sh"
