#!/usr/bin/env bash
# The served mode end to end with curl: address line, token and Host/Origin
# checks, the per-load style nonce, command round trips, assets with byte
# ranges and refusals, exit by command and by signal, start-up failure.
set -euo pipefail
BIN="$1"
WORK="$(mktemp -d)"
SERVER_PID=""
cleanup() {
  if [ -n "$SERVER_PID" ]; then kill "$SERVER_PID" 2>/dev/null || true; wait "$SERVER_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
expect_eq() { [ "$1" == "$2" ] || fail "$3: expected [$2], got [$1]"; }

export XDG_DATA_HOME="$WORK/data"
ROOT="$XDG_DATA_HOME/studio.tarnowelde.velto"

start_server() {
  # A previous server's address line must not be taken for this one's: the
  # child's redirection may truncate the file only after we first look.
  rm -f "$WORK/out.txt" "$WORK/err.txt"
  "$BIN" --serve --port 0 >"$WORK/out.txt" 2>"$WORK/err.txt" &
  SERVER_PID=$!
  for _ in $(seq 1 100); do
    grep -q "^Velto serving at " "$WORK/out.txt" 2>/dev/null && break
    sleep 0.05
  done
  LINE="$(head -n1 "$WORK/out.txt")"
  [[ "$LINE" =~ ^Velto\ serving\ at\ (http://127\.0\.0\.1:([0-9]+))/\?token=([0-9a-f]{32,})$ ]] ||
    fail "address line: [$LINE] $(cat "$WORK/err.txt")"
  BASE="${BASH_REMATCH[1]}"
  PORT="${BASH_REMATCH[2]}"
  TOKEN="${BASH_REMATCH[3]}"
}

wait_exit() {  # pid -> EXIT_CODE (not in a subshell: only the parent can wait)
  EXIT_CODE=0
  wait "$1" || EXIT_CODE=$?
}

start_server
[ "$(wc -l <"$WORK/out.txt")" -eq 1 ] || fail "more than the address line on stdout"
AUTH=(-H "X-Velto-Token: $TOKEN")

# --- the page and its style nonce: different on every load, same in page and policy
nonces=()
for i in 1 2; do
  curl -s -D "$WORK/h$i" -o "$WORK/page$i.html" "${AUTH[@]}" "$BASE/"
  csp="$(grep -i '^Content-Security-Policy:' "$WORK/h$i" | tr -d '\r')"
  [[ "$csp" =~ style-src\ \'self\'\ \'nonce-([0-9a-f]+)\' ]] || fail "CSP without nonce: $csp"
  n="${BASH_REMATCH[1]}"
  grep -q "nonce=\"$n\"" "$WORK/page$i.html" || fail "page $i does not carry nonce $n"
  ! grep -q "__SHELL_STYLE_NONCE__" "$WORK/page$i.html" || fail "placeholder left in page $i"
  nonces+=("$n")
done
[ "${nonces[0]}" != "${nonces[1]}" ] || fail "same nonce on two loads"

# --- refusals before anything is served
expect_eq "$(curl -s -o /dev/null -w '%{http_code}' "$BASE/")" 403 "no token"
expect_eq "$(curl -s -o /dev/null -w '%{http_code}' "$BASE/?token=0000")" 403 "wrong token"
expect_eq "$(curl -s -o /dev/null -w '%{http_code}' "${AUTH[@]}" -H 'Origin: http://evil.example' "$BASE/")" 403 "foreign origin"
expect_eq "$(curl -s -o /dev/null -w '%{http_code}' "${AUTH[@]}" -H "Host: evil.example:$PORT" "$BASE/")" 403 "foreign host"
expect_eq "$(curl -s -o /dev/null -w '%{http_code}' -d '{}' -H 'Origin: http://evil.example' "${AUTH[@]}" "$BASE/__ipc/app_version")" 403 "foreign origin command"
# The query token sets the cookie the page's later requests carry.
curl -s -o /dev/null -c "$WORK/jar" "$BASE/?token=$TOKEN"
expect_eq "$(curl -s -b "$WORK/jar" -d '{}' "$BASE/__ipc/app_version")" '"1.0.0"' "cookie-authenticated command"

# --- commands
ipc() {  # command body -> "status body"
  curl -s -w ' %{http_code}' -H 'Content-Type: application/json' "${AUTH[@]}" -d "$2" "$BASE/__ipc/$1"
}
expect_eq "$(ipc app_version '{}')" '"1.0.0" 200' "app_version"
expect_eq "$(ipc no_such_command '{}')" '"Command no_such_command not found" 404' "unknown command"
expect_eq "$(ipc 'plugin:window%7Cset_title' '{"title":"x"}')" \
  '"Command plugin:window|set_title not allowed by ACL" 403' "command outside the permissions"
expect_eq "$(ipc ui_desktop_log '{"level":"INFO"}')" \
  '"invalid args `message` for command `ui_desktop_log`: command ui_desktop_log missing required key message" 400' \
  "rejection"

# --- assets
mkdir -p "$ROOT/projects/p1/peaks" "$ROOT/secrets/stt"
head -c 4000 /dev/urandom >"$ROOT/projects/p1/peaks/f1_L0.dat"
head -c 32 /dev/urandom >"$ROOT/secrets/stt/default.key"
enc() { python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' "$1"; }
PEAKS="$ROOT/projects/p1/peaks/f1_L0.dat"
code="$(curl -s -o "$WORK/range.bin" -D "$WORK/range.h" -w '%{http_code}' "${AUTH[@]}" -H 'Range: bytes=0-23' \
  "$BASE/__asset/$(enc "$PEAKS")")"
expect_eq "$code" 206 "range status"
expect_eq "$(stat -c %s "$WORK/range.bin")" 24 "range length"
cmp -s "$WORK/range.bin" <(head -c 24 "$PEAKS") || fail "range bytes differ"
grep -qi '^Content-Range: bytes 0-23/4000' "$WORK/range.h" || fail "Content-Range: $(cat "$WORK/range.h")"
expect_eq "$(curl -s -o "$WORK/whole.bin" -w '%{http_code}' "${AUTH[@]}" "$BASE/__asset/$(enc "$PEAKS")")" 200 "whole"
cmp -s "$WORK/whole.bin" "$PEAKS" || fail "whole file differs"

asset_status() { curl -s --path-as-is -o /dev/null -w '%{http_code}' "${AUTH[@]}" "$BASE/__asset/$1"; }
expect_eq "$(asset_status "$(enc "$ROOT/secrets/stt/default.key")")" 403 "secret key"
expect_eq "$(asset_status "$(enc "$ROOT/velto.sqlite3")")" 403 "database"
expect_eq "$(asset_status "$(enc "$ROOT/projects/p1/../../secrets/stt/default.key")")" 403 "encoded .."
expect_eq "$(asset_status "%2e%2e%2f%2e%2e%2fetc%2fpasswd")" 403 "relative %2e%2e"
expect_eq "$(asset_status "$(enc "$ROOT/projects/p1/peaks/")%2e%2e%2f%2e%2e%2f%2e%2e%2fsecrets%2fstt%2fdefault.key")" 403 "%2e%2e"
expect_eq "$(asset_status "${ROOT#/}/projects/p1/../../secrets/stt/default.key")" 403 "raw .."
expect_eq "$(asset_status "$(enc "$ROOT/projects/p1/peaks/none.dat")")" 404 "missing peaks file"

# --- the shipped user guide, for a tab of its own: the file as it ships, behind the token
GUIDE="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/resources/user-guide-zh.md"
expect_eq "$(curl -s -o "$WORK/guide.txt" -D "$WORK/guide.h" -w '%{http_code}' "${AUTH[@]}" "$BASE/__guide")" 200 "guide status"
grep -qi '^Content-Type: text/plain; charset=utf-8' "$WORK/guide.h" || fail "guide type: $(cat "$WORK/guide.h")"
cmp -s "$WORK/guide.txt" "$GUIDE" || fail "guide differs from the shipped file"
expect_eq "$(curl -s -o /dev/null -w '%{http_code}' "$BASE/__guide")" 403 "guide without token"

# --- the push stream answers as an event stream
curl -s -m 1 -D "$WORK/sse.h" -o "$WORK/sse.body" "${AUTH[@]}" "$BASE/__events" || true
grep -qi '^Content-Type: text/event-stream' "$WORK/sse.h" || fail "events content type: $(cat "$WORK/sse.h")"
grep -q '^retry: ' "$WORK/sse.body" || fail "events stream start"

# --- restart re-executes the same process, which serves afresh
OLD_TOKEN="$TOKEN"
expect_eq "$(ipc __shell_restart '{}')" 'null 200' "restart command"
for _ in $(seq 1 100); do
  [ "$(grep -c '^Velto serving at ' "$WORK/out.txt")" -ge 2 ] && break
  sleep 0.05
done
LINE="$(sed -n 2p "$WORK/out.txt")"
[[ "$LINE" =~ ^Velto\ serving\ at\ (http://127\.0\.0\.1:([0-9]+))/\?token=([0-9a-f]{32,})$ ]] ||
  fail "no address line after restart: [$LINE] $(cat "$WORK/err.txt")"
BASE="${BASH_REMATCH[1]}"
TOKEN="${BASH_REMATCH[3]}"
AUTH=(-H "X-Velto-Token: $TOKEN")
[ "$TOKEN" != "$OLD_TOKEN" ] || fail "restart kept the token"
kill -0 "$SERVER_PID" || fail "restart ended the process"

# --- exit through the process command, with its code
expect_eq "$(ipc __shell_exit '{"code":3}')" 'null 200' "exit command"
wait_exit "$SERVER_PID"
expect_eq "$EXIT_CODE" 3 "exit code of __shell_exit"
SERVER_PID=""

# --- SIGTERM ends the served mode cleanly
start_server
kill -TERM "$SERVER_PID"
wait_exit "$SERVER_PID"
expect_eq "$EXIT_CODE" 0 "exit code after SIGTERM"
SERVER_PID=""

# --- start-up failure: the data root cannot be created
BROKEN="$WORK/broken"
mkdir -p "$BROKEN"
touch "$BROKEN/studio.tarnowelde.velto"
rc=0
XDG_DATA_HOME="$BROKEN" "$BIN" --serve >"$WORK/fail.out" 2>"$WORK/fail.err" || rc=$?
expect_eq "$rc" 101 "start-up failure exit code"
grep -q '^Failed to setup app: ' "$WORK/fail.err" || fail "start-up failure text: $(cat "$WORK/fail.err")"
[ ! -s "$WORK/fail.out" ] || fail "address printed although start-up failed"

# --- without a display the window cannot open; the reason names --serve
rc=0
env -u DISPLAY -u WAYLAND_DISPLAY XDG_DATA_HOME="$WORK/nodisplay" "$BIN" >/dev/null 2>"$WORK/nodisplay.err" || rc=$?
expect_eq "$rc" 101 "no display exit code"
grep -q -- '--serve' "$WORK/nodisplay.err" || fail "no display text: $(cat "$WORK/nodisplay.err")"

# --- usage errors
rc=0
"$BIN" --port 5 >/dev/null 2>&1 || rc=$?
expect_eq "$rc" 2 "--port without --serve"
rc=0
"$BIN" --bogus >"$WORK/bogus.out" 2>"$WORK/bogus.err" || rc=$?
expect_eq "$rc" 2 "unknown option"
[ ! -s "$WORK/bogus.out" ] || fail "unknown option printed to stdout"
grep -q '^usage: velto-desktop' "$WORK/bogus.err" || fail "unknown option without usage"

# --- asked-for answers: on stdout, exit 0, no data root touched
rc=0
XDG_DATA_HOME="$WORK/asked" "$BIN" --version >"$WORK/version.out" 2>"$WORK/version.err" || rc=$?
expect_eq "$rc" 0 "--version exit code"
expect_eq "$(cat "$WORK/version.out")" "velto-desktop 1.0.0" "--version output"
[ ! -s "$WORK/version.err" ] || fail "--version wrote to stderr: $(cat "$WORK/version.err")"
for h in --help -h; do
  rc=0
  XDG_DATA_HOME="$WORK/asked" "$BIN" "$h" >"$WORK/help.out" 2>"$WORK/help.err" || rc=$?
  expect_eq "$rc" 0 "$h exit code"
  grep -q '^usage: velto-desktop' "$WORK/help.out" || fail "$h without usage on stdout"
  grep -q -- '--serve \[--port N\]' "$WORK/help.out" || fail "$h usage lacks --serve"
done
[ ! -e "$WORK/asked" ] || fail "--version/--help created a data root"

echo "served mode: all checks passed"
