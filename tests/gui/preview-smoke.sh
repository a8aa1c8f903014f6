#!/usr/bin/env bash
# The real program started on a file (as the desktop does) opens the wizard, whose preview shows
# the file's first picture within 3 seconds: the preview's side of the window turns colourful
# (the clip is a test pattern), where it is black until a picture arrives.
set -euo pipefail
program="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=25:duration=5 -c:v libx264 -preset ultrafast "$work/clip.mp4"

cat > "$work/run.sh" <<SCRIPT
set -euo pipefail
export XDG_CONFIG_HOME="$work/config" LANGUAGE=zh_CN LC_ALL=C.UTF-8
"$program" "$work/clip.mp4" & pid=\$!
trap 'kill \$pid 2>/dev/null || true' EXIT
wizard=\$(timeout 60 xdotool search --sync --name "^转换向导\\\$" | head -n1)
start=\$(date +%s.%N)
colour=0
while :; do
  # Mean saturation of the right third of the wizard, where the preview is.
  colour=\$(import -window "\$wizard" png:- 2>/dev/null | convert - -gravity East -crop 33%x70%+0+0 +repage \
           -colorspace HSL -channel G -separate +channel -format "%[fx:mean]" info: 2>/dev/null || echo 0)
  now=\$(date +%s.%N)
  if awk -v c="\$colour" 'BEGIN { exit !(c > 0.15) }'; then
    echo "first picture after \$(awk -v a="\$start" -v b="\$now" 'BEGIN { printf "%.2f", b - a }') s (saturation \$colour)"
    exit 0
  fi
  if awk -v a="\$start" -v b="\$now" 'BEGIN { exit !(b - a > 3) }'; then
    echo "no picture in the preview after 3 s (saturation \$colour)"
    exit 1
  fi
  sleep 0.1
done
SCRIPT
xvfb-run -a -s "-screen 0 1280x800x24" bash "$work/run.sh"
