#!/usr/bin/env bash
# Export polish of a 120,000-character body against an instant loopback fake,
# beside curl posting the same request bodies to the same fake.
set -euo pipefail
ROOT="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
python3 "$ROOT/bench/postprocess_export_polish.py" "$ROOT/build/bin/velto-desktop"
