#!/usr/bin/env bash
# Stage-B proofreading of 3,000 segments in the page's local batches through
# the real dispatcher, against a fake model on loopback answering in 50 ms.
set -euo pipefail
ROOT="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
/usr/bin/python3 "$ROOT/bench/stage_b_batches.py" "$ROOT/build/bin"
