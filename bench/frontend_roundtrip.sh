#!/usr/bin/env bash
# Page to back end: the round trip of a trivial command from the page in
# Chromium (median and p99 of 1,000 calls, with a same-origin static fetch as
# the reference), and the time from navigation to the frame's first paint.
# Skips when the build has no served mode.
set -euo pipefail
ROOT="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
"$ROOT/scripts/frontend-deps" >&2
exec node "$ROOT/frontend/e2e/bench-roundtrip.mjs"
