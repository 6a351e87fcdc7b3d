#!/usr/bin/env bash
# The window under Xvfb: a 1280x800 top-level window titled "Velto" with
# the 32 x 32 default icon shows the front end (a screenshot that is not blank), the page reaches the back
# end through its message channel with its style nonce, no request body on
# the custom scheme can crash it, SIGTERM closes it, and a failed start-up
# ends with 101.
set -euo pipefail
BIN="$1"
CLOSER="$2"
ICON_RGBA="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/src/shell/icons/32x32.rgba"
if [ -z "${VELTO_UNDER_XVFB:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "xvfb-run missing (scripts/install-deps)"; exit 1; }
  VELTO_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" "$0" "$@"
fi

WORK="$(mktemp -d)"
APP_PID=""
cleanup() {
  if [ -n "$APP_PID" ]; then kill -KILL "$APP_PID" 2>/dev/null || true; wait "$APP_PID" 2>/dev/null || true; fi
  # Helper processes of the toolkit may still be writing their caches.
  rm -rf "$WORK" 2>/dev/null || { sleep 1; rm -rf "$WORK" 2>/dev/null; } || true
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export XDG_DATA_HOME="$WORK/data" XDG_CACHE_HOME="$WORK/cache" NO_AT_BRIDGE=1
LOG="$XDG_DATA_HOME/studio.tarnowelde.velto/logs/desktop.log"

# WebKit's remote inspector lets the test run script in the window's page.
INSPECTOR="127.0.0.1:$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
WEBKIT_INSPECTOR_HTTP_SERVER="$INSPECTOR" "$BIN" >"$WORK/out.txt" 2>"$WORK/err.txt" &
APP_PID=$!

# The top-level window (GTK also keeps a tiny hidden leader window).
geometry=""
for _ in $(seq 1 150); do
  geometry="$(xwininfo -root -tree 2>/dev/null | sed -n 's/^ *0x[0-9a-f]* "Velto": ("velto-desktop" "[^"]*")  \([0-9]*x[0-9]*\)+.*/\1/p' |
    grep -v '^10x10$' | head -n1 || true)"
  # GTK may map the window at a default size before it is resized.
  [ "$geometry" == "1280x800" ] && break
  kill -0 "$APP_PID" 2>/dev/null || fail "exited early: $(cat "$WORK/err.txt")"
  sleep 0.1
done
[ "$geometry" == "1280x800" ] || fail "window geometry [$geometry]"

# The window's icon as the window manager reads it (_NET_WM_ICON: width,
# height, then one ARGB value per pixel) is the raw 32 x 32 RGBA icon.
wid="$(xwininfo -root -tree | sed -n 's/^ *\(0x[0-9a-f]*\) "Velto": ("velto-desktop" "[^"]*")  1280x800+.*/\1/p' | head -n1)"
xprop -id "$wid" -notype -f _NET_WM_ICON 32c _NET_WM_ICON >"$WORK/icon.txt"
python3 - "$WORK/icon.txt" "$ICON_RGBA" <<'PY' || fail "window icon differs from the default icon"
import sys
values = [int(v) for v in open(sys.argv[1]).read().split("=", 1)[1].replace(",", " ").split()]
rgba = open(sys.argv[2], "rb").read()
assert values[:2] == [32, 32] and len(values) == 2 + 32 * 32, values[:2]
shown = b"".join(bytes([(v >> 16) & 255, (v >> 8) & 255, v & 255, v >> 24]) for v in values[2:])
assert len(rgba) == 4096 and shown == rgba
PY

# The page has loaded, run its script and talked to the back end once it
# logs the style nonce it found (the built-in page and the front end both do).
for _ in $(seq 1 150); do
  grep -q 'ui parity csp: style_nonce=present' "$LOG" 2>/dev/null && break
  sleep 0.1
done
grep -q 'ui parity csp: style_nonce=present probe=runtime' "$LOG" ||
  fail "page did not report its style nonce: $(cat "$LOG" 2>/dev/null) $(cat "$WORK/err.txt")"
# The first paint can lag the script under load: retry the screenshot for a while.
colours=0
for _ in $(seq 1 40); do
  import -window root -crop 1280x800+0+0 "$WORK/shot.png"
  colours="$(convert "$WORK/shot.png" -format '%k' info:)"
  [ "$colours" -gt 4 ] && break
  sleep 0.25
done
[ "$colours" -gt 4 ] || fail "screenshot is blank ($colours colours)"

# Commands reach the back end through the page's message channel; a request
# body on the custom scheme, of any kind, is refused and never read.
in_page() { node --experimental-websocket "$(dirname "${BASH_SOURCE[0]}")/window_inspect.mjs" "$INSPECTOR" "$1"; }
got="$(in_page "window.__VELTO_BRIDGE__.invoke('app_version')")" || fail "no command answer in the window"
[ "$got" == '{"ok":true,"v":"1.0.0"}' ] || fail "app_version in the window: $got"
got="$(in_page "window.__VELTO_BRIDGE__.invoke('nope_cmd').then(() => 'resolved', (e) => e)")"
[ "$got" == '{"ok":true,"v":"Command nope_cmd not found"}' ] || fail "unknown command in the window: $got"
for body in "new Blob(['{}'])" "new Blob(['{}'], {type: 'application/json'})" "'{}'" "new Uint8Array([123, 125])" \
  "(() => { const f = new FormData(); f.append('a', new Blob(['x'])); return f; })()"; do
  got="$(in_page "fetch('velto://localhost/__ipc/app_version', {method: 'POST', body: $body}).then((r) => r.status)")" ||
    fail "no answer to a POST with body $body"
  [ "$got" == '{"ok":true,"v":400}' ] || fail "POST with body $body: $got"
  kill -0 "$APP_PID" 2>/dev/null || fail "the window died on a POST with body $body"
done

# The close button: the page is asked and lets the window go.
"$CLOSER" Velto || fail "could not send the close request"
rc=0
for _ in $(seq 1 100); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.05; done
kill -0 "$APP_PID" 2>/dev/null && fail "window still open 5 s after the close request"
wait "$APP_PID" || rc=$?
APP_PID=""
[ "$rc" -eq 0 ] || fail "exit code after closing: $rc"
grep -q 'window close: page answered allow=true' "$LOG" || fail "close did not go through the page: $(cat "$LOG")"

# SIGTERM ends the application too.
"$BIN" >/dev/null 2>"$WORK/err2.txt" &
APP_PID=$!
for _ in $(seq 1 150); do
  xwininfo -root -tree 2>/dev/null | grep -q '"Velto": ("velto-desktop" "[^"]*")  1280x800' && break
  sleep 0.1
done
kill -TERM "$APP_PID"
rc=0
wait "$APP_PID" || rc=$?
APP_PID=""
[ "$rc" -eq 0 ] || fail "exit code after SIGTERM: $rc $(cat "$WORK/err2.txt")"

# Start-up failure after the window exists.
mkdir -p "$WORK/broken"
touch "$WORK/broken/studio.tarnowelde.velto"
rc=0
XDG_DATA_HOME="$WORK/broken" timeout 60 "$BIN" >/dev/null 2>"$WORK/fail.err" || rc=$?
[ "$rc" -eq 101 ] || fail "start-up failure exit code $rc"
grep -q '^Failed to setup app: ' "$WORK/fail.err" || fail "start-up failure text: $(cat "$WORK/fail.err")"

echo "window: all checks passed"
