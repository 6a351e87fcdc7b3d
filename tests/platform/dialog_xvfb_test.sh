#!/usr/bin/env bash
# Native dialogs under Xvfb without a window: the GTK thread of the
# windowless run shows the folder dialog titled "选择媒体存放目录", then the
# save dialog; closing each as a window manager does answers null.
set -euo pipefail
BIN="$1"
CLOSER="$2"
if [ -z "${VELTO_UNDER_XVFB:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "xvfb-run missing (scripts/install-deps)"; exit 1; }
  VELTO_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$0" "$@"
fi
WORK="$(mktemp -d)"
PID=""
cleanup() {
  if [ -n "$PID" ]; then kill -KILL "$PID" 2>/dev/null || true; wait "$PID" 2>/dev/null || true; fi
  # Helper processes of the toolkit may still be writing their caches.
  rm -rf "$WORK" 2>/dev/null || { sleep 1; rm -rf "$WORK" 2>/dev/null; } || true
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export XDG_DATA_HOME="$WORK/data" XDG_CACHE_HOME="$WORK/cache" XDG_CONFIG_HOME="$WORK/config" NO_AT_BRIDGE=1 GTK_USE_PORTAL=0
unset VELTO_DIALOG_SCRIPT

"$BIN" invoke pick_media_base_dir_preview '{}' >"$WORK/out.txt" 2>"$WORK/err.txt" &
PID=$!
closed=""
for _ in $(seq 1 150); do
  kill -0 "$PID" 2>/dev/null || fail "answered before the dialog was closed: $(cat "$WORK/out.txt" "$WORK/err.txt")"
  if "$CLOSER" "选择媒体存放目录" 2>/dev/null; then closed=1; break; fi
  sleep 0.1
done
[ -n "$closed" ] || fail "no dialog titled 选择媒体存放目录 appeared"
rc=0
wait "$PID" || rc=$?
PID=""
[ "$rc" -eq 0 ] || fail "exit $rc: $(cat "$WORK/err.txt")"
[ "$(cat "$WORK/out.txt")" == "null" ] || fail "answer [$(cat "$WORK/out.txt")]"

# The save dialog of the text export has no title of its own (the toolkit
# names it after the program); closing it answers null and writes nothing.
cd "$WORK"
"$BIN" invoke export_text_file '{"defaultFilename":"导出.txt","content":"x"}' >"$WORK/out.txt" 2>"$WORK/err.txt" &
PID=$!
closed=""
for _ in $(seq 1 150); do
  kill -0 "$PID" 2>/dev/null || fail "answered before the save dialog was closed: $(cat "$WORK/out.txt" "$WORK/err.txt")"
  if "$CLOSER" "velto-desktop" 2>/dev/null; then closed=1; break; fi
  sleep 0.1
done
[ -n "$closed" ] || fail "no save dialog appeared"
rc=0
wait "$PID" || rc=$?
PID=""
[ "$rc" -eq 0 ] || fail "exit $rc: $(cat "$WORK/err.txt")"
[ "$(cat "$WORK/out.txt")" == "null" ] || fail "save answer [$(cat "$WORK/out.txt")]"
[ ! -e "$WORK/导出.txt" ] || fail "a file was written"
echo "ok"
