#!/usr/bin/env bash
# The full editor screen on a 5,000-segment file with its recording: open to
# toolbars, rows and an inked waveform painted, against the same segments in
# a file without a recording. Skips when the build has no served mode.
set -euo pipefail
ROOT="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
"$ROOT/scripts/frontend-deps" >&2
exec node "$ROOT/frontend/e2e/bench-editor-screen.mjs"
