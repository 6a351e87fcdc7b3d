#!/usr/bin/env bash
# The editor's waveform on a 3-hour recording in the real application (served
# mode) and Debian's Chromium: file open to the first painted waveform against
# curl fetching the same two level files; a 10 s scroll sweep at the layout
# cap (frame times, dropped frames, canvas width); and the level-2 file
# fetched by the page through the asset handler against python3's
# http.server serving the same file. Skips without served mode.
set -euo pipefail
ROOT="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
"$ROOT/scripts/frontend-deps" >&2
exec node "$ROOT/frontend/e2e/bench-waveform.mjs"
