#!/usr/bin/env bash
# The task history at scale. Builds a task database of the stored form the programs write (rows
# of a real request, about 2 KB each) with 100,000 finished tasks in one category, 10,000 in
# another, 1,000 interrupted tasks and a tree of 10,000 categories, then measures:
#   `tidefin-cli tasks --category-id` at 10,000 and 100,000 (wall, peak memory)
#   the task tree as the window drives it (tidefin-history-bench): the converting node's first
#   display with 1,000 interrupted tasks, selecting the 100,000 category to its first rows, and
#   deleting the tree of 10,000 categories
#   the main window (tidefin-gui-history-bench, offscreen): selecting the 100,000 category to its
#   first rows painted, paging down through the list, and the window process's peak memory
# usage: bash bench/history.sh [-h]
# The binaries are build/release/src/cli/tidefin-cli, build/release/tests/tidefin-history-bench and
# build/release/tests/gui/tidefin-gui-history-bench unless TIDEFIN_CLI, TIDEFIN_HISTORY_BENCH and
# TIDEFIN_GUI_HISTORY_BENCH name others.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="$ROOT/bench/out/history"
CLI="${TIDEFIN_CLI:-$ROOT/build/release/src/cli/tidefin-cli}"
BENCH="${TIDEFIN_HISTORY_BENCH:-$ROOT/build/release/tests/tidefin-history-bench}"
WINDOW="${TIDEFIN_GUI_HISTORY_BENCH:-$ROOT/build/release/tests/gui/tidefin-gui-history-bench}"
TIME=/usr/bin/time
if [ "${1:-}" = -h ]; then sed -n '2,14p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0; fi
[ -x "$CLI" ] || { echo "bench: $CLI is missing; build first" >&2; exit 1; }
[ -x "$BENCH" ] || { echo "bench: $BENCH is missing; build first" >&2; exit 1; }
[ -x "$WINDOW" ] || { echo "bench: $WINDOW is missing; build first" >&2; exit 1; }
[ -x "$TIME" ] || { echo "bench: $TIME is missing (package 'time')" >&2; exit 1; }

mkdir -p "$OUT"
export XDG_CONFIG_HOME="$OUT/config"
DB="$XDG_CONFIG_HOME/Orvalis/VideoConverterCHS/av.cfg"
rm -rf "$XDG_CONFIG_HOME"
mkdir -p "$(dirname "$DB")"
REQUEST="$("$CLI" request /videos/source.mp4 /videos/out/target.mp4 --profile "IPhone H264 Video")"

python3 - "$DB" "$REQUEST" <<'EOF'
import sqlite3, sys
db, request = sys.argv[1], sys.argv[2]
c = sqlite3.connect(db)
c.executescript(
    "create table Conversions (ID integer primary key autoincrement, Converting Boolean not null default 0, "
    "ConvertSettings memo, ConvertedDate datetime, CategoryId integer, Log memo);"
    "create table Categories (ID integer primary key autoincrement, Category varchar, Path varchar, Parent integer);")
c.execute("insert into Categories(ID, Category, Path, Parent) values(1, 'root', '/videos/out', -1)")
c.execute("insert into Categories(ID, Category, Path, Parent) values(2, 'big', '/videos/big', 1)")
c.execute("insert into Categories(ID, Category, Path, Parent) values(3, 'small', '/videos/small', 1)")
c.execute("insert into Categories(ID, Category, Path, Parent) values(4, 'tree', '/videos/tree', 1)")
# The tree: 10,000 categories below category 4 (each one's parent an earlier one), with a few tasks.
rows = [(10 + i, "c%d" % i, "/videos/tree/%d" % i, 4 if i < 10 else 10 + (i - 10) // 10) for i in range(9999)]
c.executemany("insert into Categories(ID, Category, Path, Parent) values(?, ?, ?, ?)", rows)
log = "\n".join("log line %d of the conversion" % i for i in range(20))
def tasks(n, category, converting, start):
    for i in range(n):
        text = request.replace("source.mp4", "source%d.mp4" % (start + i)).replace("target.mp4", "target%d.mp4" % (start + i))
        yield (0 if not converting else 1, text, None if converting else "2024-01-01 00:00:%02d.%06d" % (i % 60, i),
               category, log)
q = "insert into Conversions(Converting, ConvertSettings, ConvertedDate, CategoryId, Log) values(?, ?, ?, ?, ?)"
c.executemany(q, tasks(100000, 2, False, 0))
c.executemany(q, tasks(10000, 3, False, 100000))
c.executemany(q, tasks(1000, 0, True, 110000))
c.executemany(q, tasks(2000, 10, False, 111000))
c.commit()
EOF
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); database: $(du -m "$DB" | cut -f1) MB"
cp "$DB" "$OUT/av.cfg.clean"

printf '%-44s %10s %12s %s\n' case "wall s" "peak MiB" target
list() {
  local id="$1" n="$2" target="$3"
  "$TIME" -f '%e %M' -o "$OUT/time.txt" "$CLI" tasks --category-id "$id" >"$OUT/list.txt"
  read -r wall peak < <(tail -n 1 "$OUT/time.txt")
  local rows=$(($(wc -l <"$OUT/list.txt") - 1))
  [ "$rows" -eq "$n" ] || { echo "bench: listed $rows of $n tasks" >&2; exit 1; }
  printf '%-44s %10s %12s %s\n' "tasks --category-id ($n tasks)" "$wall" "$(awk -v k="$peak" 'BEGIN {printf "%.1f", k / 1024}')" "$target"
}
# A database of an earlier version gains its category index when first opened for writing (by the
# window or any command); that first listing is shown apart.
list 2 100000 "first listing of this database: builds the index"
list 3 10000 ""
list 2 100000 "<= 1 s, <= 200 MB"

"$TIME" -f '%e %M' -o "$OUT/time.txt" "$BENCH" 2 4 >"$OUT/tree.txt"
value() { sed -n "s/^$1=//p" "$OUT/tree.txt" | cut -d' ' -f1; }
printf '%-44s %10s %12s %s\n' "converting node, 1,000 interrupted" "$(value interrupted_list_s)" "" "<= 1 s"
printf '%-44s %10s %12s %s\n' "select the 100,000 category: first rows" "$(value category_first_rows_s)" "" "<= 1 s"
printf '%-44s %10s %12s %s\n' "delete a tree of $(value deleted_categories) categories" "$(value delete_tree_s)" "" "<= 2 s"
printf '%-44s %10s %12s %s\n' "the three above, one process" "" "$(value peak_rss_mib)" "<= 300 MB"
cp "$OUT/av.cfg.clean" "$DB"

QT_QPA_PLATFORM=offscreen "$WINDOW" 2 100 >"$OUT/window.txt"
wvalue() { sed -n "s/^$1=//p" "$OUT/window.txt"; }
printf '%-44s %10s %12s %s\n' "window: select the 100,000 category" "$(wvalue category_first_rows_drawn_s)" "" "<= 1 s to the first rows drawn"
printf '%-44s %10s %12s %s\n' "window: page down, median / slowest (ms)" "$(wvalue page_down_p50_ms) / $(wvalue page_down_max_ms)" "" ""
printf '%-44s %10s %12s %s\n' "window: start with 1,000 interrupted" "$(wvalue window_shown_s)" "" ""
printf '%-44s %10s %12s %s\n' "window process" "" "$(wvalue peak_rss_mib)" "<= 300 MB"
cp "$OUT/av.cfg.clean" "$DB"
