#!/usr/bin/env bash
# The transcript editor on a 5,000-segment file: open to editor painted and
# keystroke to paint at line 4,000 against a bare CodeMirror view of the same
# lines (again with 1,000 stable correction rules stored, whose underlines
# must cost nothing measurable); the open from the click, at 5,000 and 20,000
# rows, against the same load_file reply fetched, parsed and shown in a bare
# view by a page of the same origin; the arrow-key selection repaint, and
# autosave against the same save and reload round trips made with curl.
# Skips when the build has no served mode.
set -euo pipefail
ROOT="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
"$ROOT/scripts/frontend-deps" >&2
exec node "$ROOT/frontend/e2e/bench-editor.mjs"
