# Sourced by the companion's end-to-end scripts once inside their network
# namespace: arguments, work folder and clean-up, port helpers, and the
# espeak-ng digits recording with each word's span.
#   expects: VELTO_DESKTOP COMPANION_LAYOUT_DIR FAKE_COMPANION as "$@"

# The suite's switch that keeps other tests off the port must not reach us.
unset VELTO_TEST_NO_COMPANION
BIN="$1"
LAYOUT="$2"
FAKE="$3"
SIDECAR="$LAYOUT/bundled-asr/velto-asr-sidecar/velto-asr-sidecar"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
WORK="$(mktemp -d)"
PIDS=()
cleanup() {
  [ -f "$WORK/app.err" ] && tail -5 "$WORK/app.err" >&2
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  [ -n "${KEEP_WORK:-}" ] && cp -r "$WORK" /tmp/e2e-kept
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
expect_eq() { [ "$1" == "$2" ] || fail "$3: expected [$2], got [$1]"; }
URL="http://127.0.0.1:8741"
port_pid() { ss -ltnpH "sport = :8741" | grep -o 'pid=[0-9]*' | head -1 | cut -d= -f2; }
wait_port() {  # up|down
  for _ in $(seq 1 200); do
    if [ "$1" == up ]; then curl -sf "$URL/health" >/dev/null && return 0; else [ -z "$(port_pid)" ] && return 0; fi
    sleep 0.05
  done
  fail "port 8741 did not go $1"
}

# ------------------------------------------------------------ the recording
REF="one two three four five six seven eight nine zero"
sox -n -r 16000 -c 1 -b 16 "$WORK/sil.wav" trim 0 1
parts=("$WORK/sil.wav")
spans=()
t=1
for w in $REF; do
  espeak-ng -v en-us -s 140 -w "$WORK/$w.22k.wav" "$w"
  sox "$WORK/$w.22k.wav" -r 16000 -c 1 -b 16 "$WORK/$w.wav"
  d="$(soxi -D "$WORK/$w.wav")"
  spans+=("$t $(python3 -c "print($t + $d)")")
  t="$(python3 -c "print($t + $d + 1)")"
  parts+=("$WORK/$w.wav" "$WORK/sil.wav")
done
sox "${parts[@]}" "$WORK/digits.wav"
