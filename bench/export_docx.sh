#!/usr/bin/env bash
# Word export of 5,000 polished segments against zip packing the same
# parts, and the polish line diff of two 1,500-character lines.
set -euo pipefail
"$1/build/bin/velto-bench-export-docx"
