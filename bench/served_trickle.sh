#!/usr/bin/env bash
# Served mode without a display: 200 connections trickling their heads one
# byte every 2 s while the page's index and app_version are fetched with the
# token and a Chromium page autosaves (frontend/e2e/bench-trickle.mjs).
set -euo pipefail
export VELTO_TEST_NO_COMPANION=1 VELTO_SKIP_BUNDLED_ASR=1
ROOT="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
"$ROOT/scripts/frontend-deps" >&2
exec node "$ROOT/frontend/e2e/bench-trickle.mjs"
