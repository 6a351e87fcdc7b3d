#!/usr/bin/env bash
# Served mode without a display: a 1 GiB recording chosen in the browser,
# uploaded and imported, against `curl -F` of the same file plus the import
# command alone, and the application's memory growth meanwhile. Skips when
# the build has no served mode.
set -euo pipefail
ROOT="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
"$ROOT/scripts/frontend-deps" >&2
exec node "$ROOT/frontend/e2e/bench-upload.mjs"
