#!/usr/bin/env bash
# The page's pure text rules against Python references in the same run: the
# rule-correction preview over 5,000 segments with 80 stable rules against a
# longest-first regular expression, and TXT + SRT of 5,000 segments against
# python3-srt (scripts/install-deps). The TypeScript is bundled for node with
# the bundler that comes with Vite.
set -euo pipefail
ROOT="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
"$ROOT/scripts/frontend-deps" >&2
OUT="$(mktemp -d)"
trap 'rm -rf "$OUT"' EXIT
(cd "$ROOT/frontend" && npx --no-install rolldown bench/pureRules.bench.ts --platform node --format esm --file "$OUT/pure.mjs" >/dev/null)
node "$OUT/pure.mjs"
