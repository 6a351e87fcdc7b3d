#!/usr/bin/env bash
# 1,000 postprocess_auto_punctuate calls against an instant loopback fake,
# beside curl sending the same 1,000 bodies over one connection.
set -euo pipefail
ROOT="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
python3 "$ROOT/bench/postprocess_punctuate.py" "$ROOT/build/bin/velto-desktop"
