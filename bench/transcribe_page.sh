#!/usr/bin/env bash
# The page during a local transcription, in Chromium against the real
# application (served mode), inside a network namespace of its own:
#  1. a fake job delivering 5,000 segments over 100 status replies (the
#     cumulative delta grows to about 1 MB): the page's time per poll
#     (parse, merge, render) and the whole poll, median and p95, against the
#     same status request by `velto-desktop invoke asr_loopback_request`;
#  2. a 2-minute English recording transcribed by the installation's
#     companion from the page, start to rows painted, against the same run by
#     the `project_run_transcribe` command on a copy of the file.
set -euo pipefail
ROOT="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
if [ -z "${VELTO_IN_NETNS:-}" ]; then
  if [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
    exec env VELTO_IN_NETNS=1 unshare -n bash -c 'ip link set lo up && exec bash "$0" "$1"' "$0" "$ROOT"
  fi
  echo "transcribe_page: skipped: needs a private network namespace (root and unshare -n); port 8741 is left alone"
  exit 0
fi
"$ROOT/scripts/frontend-deps" >&2
exec node "$ROOT/frontend/e2e/bench-transcribe.mjs"
