#!/usr/bin/env bash
# Stage-B prompt building and grounding for 5,000 segments.
set -euo pipefail
ROOT="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
"$ROOT/build/bin/velto-bench-stage-b"
