# Sourced by the window tests: the Xvfb re-exec, a work folder and data root
# cleaned up on exit, the application under SDL's disk audio driver, its
# 1280x800 window found and clicked with xdotool at positions measured in
# Chromium (window_*_coords.mjs), and a wait on lines of the desktop log.
# The caller sets BIN and HERE and calls window_harness_init "$@" first.
window_harness_init() {
  if [ -z "${VELTO_UNDER_XVFB:-}" ]; then
    command -v xvfb-run >/dev/null || { echo "xvfb-run missing (scripts/install-deps)"; exit 1; }
    VELTO_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" "$0" "$@"
  fi
  command -v xdotool >/dev/null || { echo "xdotool missing (scripts/install-deps)"; exit 1; }
  [ -x /usr/bin/chromium ] || { echo "chromium missing (scripts/install-deps)"; exit 1; }
  WORK="$(mktemp -d)"
  APP_PID=""
  EXTRA_PIDS=()
  trap window_harness_cleanup EXIT
  export XDG_DATA_HOME="$WORK/data" XDG_CACHE_HOME="$WORK/cache" NO_AT_BRIDGE=1
  export VELTO_SKIP_BUNDLED_ASR=1 VELTO_TEST_NO_COMPANION=1
  LOG="$XDG_DATA_HOME/studio.tarnowelde.velto/logs/desktop.log"
  PLAYED="$WORK/played.f32"
}

stop_app() {
  [ -n "$APP_PID" ] || return 0
  kill -TERM "$APP_PID" 2>/dev/null || true
  for _ in $(seq 1 50); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$APP_PID" 2>/dev/null || true
  wait "$APP_PID" 2>/dev/null || true
  APP_PID=""
}

window_harness_cleanup() {
  stop_app
  local p
  for p in "${EXTRA_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  # The web view's helper processes may still be writing their caches.
  rm -rf "$WORK" 2>/dev/null || { sleep 1; rm -rf "$WORK" 2>/dev/null; } || true
}

fail() { echo "FAIL: $*" >&2; echo "--- desktop.log" >&2; tail -n 40 "$LOG" >&2 2>/dev/null || true; exit 1; }

# Click positions from the same data served to Chromium at the window's size:
# measure_clicks SCRIPT ARGS... (the data root is copied so the window starts
# from what the test made).
measure_clicks() {
  local script="$1"
  shift
  cp -a "$XDG_DATA_HOME" "$WORK/copy"
  coords="$(node "$HERE/$script" "$WORK/copy" "$@")" || fail "no click positions: $coords"
}

# Starts the window with its sound written to $PLAYED and waits until the
# page has painted and its first readiness check has ended; sets wx, wy to
# the window's place on the screen.
start_window() {
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$PLAYED" "$BIN" >"$WORK/out.txt" 2>"$WORK/err.txt" &
  APP_PID=$!
  local wid=""
  for _ in $(seq 1 150); do
    wid="$(xwininfo -root -tree 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) "Velto": ("velto-desktop" "[^"]*")  1280x800+.*/\1/p' | head -n1 || true)"
    [ -n "$wid" ] && break
    kill -0 "$APP_PID" 2>/dev/null || fail "exited early: $(cat "$WORK/err.txt")"
    sleep 0.1
  done
  [ -n "$wid" ] || fail "no 1280x800 window"
  for _ in $(seq 1 150); do
    grep -q 'ui parity csp: style_nonce=present' "$LOG" 2>/dev/null && break
    sleep 0.1
  done
  # The first readiness check ends with the companion's banner on the home
  # screen, which moves what lies below it: the coordinate scripts measure
  # after the same moment.
  wait_log 'ui asr health ' 150 || true
  eval "$(xwininfo -id "$wid" | sed -n 's/^ *Absolute upper-left X: *\([0-9-]*\)/wx=\1/p; s/^ *Absolute upper-left Y: *\([0-9-]*\)/wy=\1/p')"
}

at() { jq -r ".$1[$2]" <<<"$coords"; }
# No --sync: it waits for motion forever when the pointer is already there,
# which a repeated click meets.
move() { xdotool mousemove $((wx + $(at "$1" 0))) $((wy + $(at "$1" 1))); sleep 0.1; }
click() { move "$1"; xdotool click 1; }

# wait_log TEXT [TRIES of 0.1 s] [COUNT]: until the log holds TEXT COUNT times.
wait_log() {
  for _ in $(seq 1 "${2:-200}"); do
    [ "$(grep -c -F "$1" "$LOG" 2>/dev/null || true)" -ge "${3:-1}" ] && return 0
    sleep 0.1
  done
  return 1
}

# open_until CLICK_KEY LOG_TEXT [COUNT]: the recent-file list fills after
# start-up, so the click is repeated until the log shows the editor opened.
open_until() {
  for _ in $(seq 1 20); do
    click "$1"
    wait_log "$2" 15 "${3:-1}" && return 0
  done
  return 1
}
