#!/usr/bin/env bash
# Selection and playback on 5,000 segments of a 3-hour recording in the real
# application (served mode) and Debian's Chromium: the selection latency
# profile over 50 transcript and 50 waveform clicks against a bare
# CodeMirror selection dispatch, and 60 s of global playback at 3x with the
# follow on against the same playback with the segment layers hidden.
# Skips without served mode.
set -euo pipefail
ROOT="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
"$ROOT/scripts/frontend-deps" >&2
exec node "$ROOT/frontend/e2e/bench-selection.mjs"
