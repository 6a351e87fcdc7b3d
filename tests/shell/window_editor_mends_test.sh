#!/usr/bin/env bash
# The editor in the window under Xvfb, typed into with xdotool: after Ctrl+F
# the typed text goes to the find field, never into the row with the caret
# (five times in a row); Escape gives the row its caret back; a key typed
# right after the click on 「查找替换」 reaches the find field, and Tab goes
# from there to 替换为; after a file is reopened, each click puts the caret
# in the clicked row. Screenshots of the window go to $VELTO_SHOTS when set.
set -euo pipefail
BIN="$1"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=window_harness.sh
source "$HERE/window_harness.sh"
window_harness_init "$@"

printf '占位。\n' >"$WORK/seed.txt"
project="$("$BIN" invoke create_project_from_text "{\"name\":\"窗口编辑\",\"srcPath\":\"$WORK/seed.txt\"}")"
file="$(jq -r '.files[0].id' <<<"$project")"
segs="$(jq -nc '[range(10) | {uid: "", idx: ., start_sec: (. * 2), end_sec: (. * 2 + 1.5), text: ("段0\(.)：好的。"), confidence: null, low_confidence: false, detail: null, kind: "speech", text_stage: "auto_transcribe", finalize_via: null, annotation: null, frozen: false}]')"
"$BIN" invoke file_save_segments "{\"fileId\":\"$file\",\"segments\":$segs,\"countHits\":false,\"explicitPairs\":[],\"learnBaselineTexts\":[]}" >/dev/null

measure_clicks window_editor_mends_coords.mjs "$file"

start_window
open_until open "[fvsr] no-arm file=$file" || fail "the file did not open"
click fold
sleep 1

DB="$XDG_DATA_HOME/studio.tarnowelde.velto/velto.sqlite3"
row() { sqlite3 "$DB" "SELECT text || '|' || text_stage FROM segments WHERE file_id = '$file' AND idx = $1"; }
# type_saved IDX CHAR: types CHAR (caret already placed) and waits until row
# IDX is saved ending with it. xdotool types a Chinese character by mapping a
# spare key for a moment; on a busy machine the page may read the key after
# the mapping is gone and get nothing, so a key that changed nothing is typed
# again. A character that lands elsewhere still fails the whole-file check.
type_saved() {
  local before now _tries
  before="$(row "$1")"
  for _tries in 1 2 3; do
    xdotool type --delay 60 "$2"
    for _ in $(seq 1 80); do
      now="$(row "$1")"
      [[ "$now" == *"$2|manual_transcribe" ]] && return 0
      [ "$now" = "$before" ] || return 1
      sleep 0.1
    done
  done
  return 1
}
shot() { [ -n "${VELTO_SHOTS:-}" ] && mkdir -p "$VELTO_SHOTS" && import -window root "$VELTO_SHOTS/$1.png" || true; }

# 1. Ctrl+F, then typing: five times, the row with the caret stays as it was.
before="$(row 2)"
for n in 1 2 3 4 5; do
  click line2
  sleep 0.3
  xdotool key End
  xdotool key ctrl+f
  xdotool type --delay 40 abc
  sleep 3
  [ "$(row 2)" = "$before" ] || fail "try $n: typing after Ctrl+F changed row 3 to $(row 2)"
  shot "find-$n"
  xdotool key Escape
  sleep 0.5
done

# 2. Escape closes the panel and the next key lands at the caret it had.
click line4
sleep 0.3
xdotool key End
xdotool key ctrl+f
xdotool type --delay 40 abc
sleep 1
xdotool key Escape
sleep 0.5
xdotool type z
for _ in $(seq 1 80); do [ "$(row 4)" = "段04：好的。z|manual_transcribe" ] && break; sleep 0.1; done
[ "$(row 4)" = "段04：好的。z|manual_transcribe" ] || fail "after Escape the key did not land at the caret: row 5 is $(row 4)"

# 3. A click on 「查找替换」 and typing at once: every key reaches the find
# field; Tab goes to 替换为, and what is typed there replaces the match.
click findButton
xdotool type --delay 20 03
sleep 1
xdotool key Tab
xdotool type --delay 40 X9
shot find-tab
xdotool key ctrl+Return
for _ in $(seq 1 80); do [ "$(row 3)" = "段X9：好的。|manual_transcribe" ] && break; sleep 0.1; done
[ "$(row 3)" = "段X9：好的。|manual_transcribe" ] || fail "the replacement typed after Tab did not replace 03: row 4 is $(row 3)"
xdotool key Escape
sleep 0.5

# 4. Typing lands in the clicked row after the file is reopened.
click line2
sleep 0.3
xdotool key End
type_saved 2 '甲' || true
[ "$(row 2)" = "段02：好的。甲|manual_transcribe" ] || fail "row 3 did not save 甲: $(row 2)"
click back
sleep 1
click expand
sleep 0.5
click reopen
wait_log "[fvsr] arm file=$file" 50 || fail "the file did not reopen with its view state"
sleep 1
for i in 6 0 4 7; do
  click "line$i"
  sleep 0.3
  xdotool key End
  type_saved "$i" '乙' || fail "row $((i + 1)) did not save 乙: $(row "$i")"
done
base() { case "$1" in 3) echo "段X9：好的。" ;; 4) echo "段04：好的。z" ;; *) echo "段0$1：好的。" ;; esac; }
want() { if [ "$1" = 2 ]; then echo "$(base "$1")甲"; elif [[ " 6 0 4 7 " == *" $1 "* ]]; then echo "$(base "$1")乙"; else base "$1"; fi; }
expected="$(for i in $(seq 0 9); do want "$i"; done | paste -sd '|')"
texts() { sqlite3 "$DB" "SELECT group_concat(text, '|') FROM (SELECT text FROM segments WHERE file_id = '$file' ORDER BY idx)"; }
for _ in $(seq 1 80); do [ "$(texts)" = "$expected" ] && break; sleep 0.1; done
shot reopened
[ "$(texts)" = "$expected" ] || fail "after the reopen the typing landed elsewhere: $(texts)"
echo "window editor mends: all checks passed"
