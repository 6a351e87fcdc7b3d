#!/usr/bin/env bash
# The settings panel opened with Ctrl+, to the painted "本机 ASR" page, with
# the fake companion on 127.0.0.1:8741 (the port must be free), against the
# same page's markup and placement rules inserted as static HTML and painted
# in the same page (both timed to the end of the painting frame's work, less
# the idle wait for that frame); the worst of the openings, and the time until
# the page's fresh reads are painted.
set -euo pipefail
ROOT="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
BIN="$ROOT/build/bin"
"$ROOT/scripts/frontend-deps" >&2
"$BIN/fake_companion" --port 8741 >"$(mktemp)" &
FAKE=$!
trap 'kill "$FAKE" 2>/dev/null || true; wait "$FAKE" 2>/dev/null || true' EXIT
sleep 0.5
kill -0 "$FAKE" 2>/dev/null || { echo "settings_panel: skipped: 127.0.0.1:8741 is taken"; exit 0; }
node "$ROOT/frontend/e2e/bench-settings.mjs"
