#!/usr/bin/env bash
# Parse and re-cut of a 3-hour online result (60,000 timed words) beside
# python3's json.load of the same file.
set -euo pipefail
"$1/build/bin/velto-bench-stt-parse"
