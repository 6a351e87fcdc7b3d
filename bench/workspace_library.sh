#!/usr/bin/env bash
# The home screen and the project library with 200 projects and 2,000 files:
# page load to the "最近" ledger painted and a click on a project to its
# first file page painted, against the same round trips made with curl.
# Skips when the build has no served mode.
set -euo pipefail
ROOT="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
"$ROOT/scripts/frontend-deps" >&2
exec node "$ROOT/frontend/e2e/bench-workspace.mjs"
