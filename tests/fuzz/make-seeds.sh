#!/usr/bin/env bash
# Makes the fuzz targets' seeds that need tools: OUT/object-xml/ (conversion requests printed by
# the command-line tool) and OUT/dvd-info/ (information files of small discs made by dvdauthor,
# in the target's input layout). The other targets' seeds are the text files in seeds/.
#   make-seeds.sh OUT TIDEFIN-CLI
set -euo pipefail
out="$1"
cli="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for t in object-xml config-xml profiles-ini filter-text option-lines stream-name dvd-info; do
  mkdir -p "$out/$t"
done

# Discs: one title of two chapters with a subtitle language; and two titles with a menu.
ffmpeg -v error -y -f lavfi -i testsrc2=size=352x288:rate=25:duration=0.5 -f lavfi -i sine=duration=0.5 \
  -target pal-dvd -s 352x288 -ac 2 "$work/clip.mpg"
disc() { # name xml-body
  printf '<dvdauthor dest="%s">%s</dvdauthor>\n' "$work/$1" "$2" >"$work/$1.xml"
  VIDEO_FORMAT=PAL dvdauthor -x "$work/$1.xml" >/dev/null 2>&1
  # 4-byte little-endian length of VIDEO_TS.IFO, VIDEO_TS.IFO, VTS_01_0.IFO
  local size
  size=$(stat -c %s "$work/$1/VIDEO_TS/VIDEO_TS.IFO")
  {
    printf "\\x$(printf %02x $((size & 255)))\\x$(printf %02x $((size >> 8 & 255)))"
    printf "\\x$(printf %02x $((size >> 16 & 255)))\\x$(printf %02x $((size >> 24 & 255)))"
    cat "$work/$1/VIDEO_TS/VIDEO_TS.IFO" "$work/$1/VIDEO_TS/VTS_01_0.IFO"
  } >"$out/dvd-info/$1.bin"
}
vob="<vob file=\"$work/clip.mpg\""
disc chapters "<vmgm/><titleset><titles><audio lang=\"en\"/><subpicture lang=\"de\"/><pgc>$vob chapters=\"0,0.2\"/></pgc></titles></titleset>"
disc menus "<vmgm><menus><pgc>$vob/><post>jump title 1;</post></pgc></menus></vmgm><titleset><menus><pgc>$vob/></pgc></menus><titles><pgc>$vob/><post>jump title 2;</post></pgc><pgc>$vob/>$vob/></pgc></titles></titleset>"

# Conversion requests: a file with a trimmed range and filters, a DVD title, library options.
n=0
request() {
  "$cli" request "$@" >"$out/object-xml/request-$n.xml"
  n=$((n + 1))
}
request source.mpg target.mp4 --profile "IPhone H264 Video" --start 1.5 --end 4
request source.avi target.avi --profile "IPhone H264 Video" --filters "vflip,drawbox=1:2:30:40:Red"
request --dvd "$work/menus" --title 2 --chapters 1-1 target.mp4 --profile "IPhone H264 Video"
request source.mkv target.mkv --option "preset=fast" --set "MetaData=title=x,artist=y"
