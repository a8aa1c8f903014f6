#!/usr/bin/env bash
# The program in English (LANGUAGE=en) and in Chinese (LANGUAGE=zh_CN): the titles of the main
# window, the wizard and the file dialog are in that language only, and so is Qt's own text (the
# file dialog names a new folder in the user's language). The screenshots show the rest of each
# window for a person to read.
source "$(dirname "$0")/lib.sh"
journey_begin languages "$1" "$2"

has_cjk() { LC_ALL=C.UTF-8 grep -qP '[\x{3000}-\x{303f}\x{4e00}-\x{9fff}\x{ff00}-\x{ffef}]' <<<"$1"; }

for lang in en zh_CN; do
  use_language "$lang"
  if [ "$lang" = en ]; then new_folder="New Folder"; else new_folder="新建文件夹"; fi
  rm -rf "$J_OUT/config" "$J_OUT/home" "$J_OUT/media/$lang"
  mkdir -p "$J_OUT/config" "$J_OUT/home" "$J_OUT/media/$lang"
  start_app
  main=$(wait_main)
  shot "$lang-main-window"
  keys "$main" ctrl+n
  wizard=$(wait_window "$WIZARD_TITLE")
  shot "$lang-wizard"
  keys "$wizard" Tab space
  dialog=$(wait_window "$OPEN_TITLE")
  # Into the journey's own folder, then a new folder from the file list's context menu.
  type_text "$dialog" "$J_OUT/media/$lang/"
  keys "$dialog" Return
  sleep 1
  geometry "$dialog"
  click_at $((WX + WW / 2)) $((WY + WH / 2)) 3
  sleep 1
  shot "$lang-file-dialog-menu"
  xdotool key --clearmodifiers n
  sleep 1
  shot "$lang-file-dialog-new-folder"
  keys "$dialog" Return
  titles=$(app_windows | cut -d' ' -f2-)
  say "titles: $(tr '\n' '|' <<<"$titles")"
  keys "$dialog" Escape
  wait_closed "$dialog"
  keys "$wizard" Escape
  wait_closed "$wizard"
  quit_app

  [ -d "$J_OUT/media/$lang/$new_folder" ] ||
    fail "the file dialog's new folder is \"$(ls "$J_OUT/media/$lang")\", not \"$new_folder\""
  while IFS= read -r title; do
    [ -n "$title" ] || continue
    if [ "$lang" = en ]; then
      ! has_cjk "$title" || fail "a Chinese title in English: \"$title\""
    else
      case "$title" in "$MAIN_TITLE" | "$WIZARD_TITLE" | "$OPEN_TITLE") ;; *) fail "an unexpected title: \"$title\"" ;; esac
    fi
  done <<<"$titles"
  for title in "$MAIN_TITLE" "$WIZARD_TITLE" "$OPEN_TITLE"; do
    grep -qxF "$title" <<<"$titles" || fail "no window titled \"$title\" in $lang"
  done
done
