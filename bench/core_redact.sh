#!/usr/bin/env bash
# redact_log_text throughput on 1 MB and 8 MB of log-like text.
set -euo pipefail
"$1/build/bin/velto-bench-redact"
