#!/usr/bin/env bash
# extract_json_object throughput on 100 KB replies, beside jq on the same files.
set -euo pipefail
"$1/build/bin/velto-bench-json-extract"
