#!/usr/bin/env bash
# Find and replace and undo history on a 5,000-segment file: the search after
# its debounce and the replace-all preview against a plain indexOf loop over
# the same texts in the same page, and the heap after 40 structure changes
# against the heap after opening. Skips when the build has no served mode.
set -euo pipefail
ROOT="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
"$ROOT/scripts/frontend-deps" >&2
exec node "$ROOT/frontend/e2e/bench-history-find.mjs"
