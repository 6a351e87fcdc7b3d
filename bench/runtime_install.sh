#!/usr/bin/env bash
# The runtime installation's hot paths against the reference tools, median of
# 3 alternating rounds each:
#   a 2 GiB archive downloaded from a loopback server by the installer's
#   resumable download vs `curl -s -o` from the same server (goal <= 1.1x);
#   sha256_file_hex vs sha256sum on that file (goal <= 1.1x);
#   extracting 20,000 entries vs `unzip -q` (goal <= 1.5x);
# and a 50 MiB transfer dropped after 10 MiB, then resumed.
set -euo pipefail
ROOT="$1"
BIN="$ROOT/build/bin"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ms() { local s; s=$(date +%s%N); "$@" >/dev/null; echo $(( ($(date +%s%N) - s) / 1000000 )); }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

head -c $((2 << 30)) /dev/urandom >"$WORK/big.zip"
mkdir -p "$WORK/dl"
ours=(); theirs=()
for order in ours-first curl-first ours-first; do
  read -r o t < <("$BIN/velto-bench-runtime" download "$WORK/big.zip" "$WORK/dl" "$order")
  ours+=("$o"); theirs+=("$t")
done
o=$(printf '%s\n' "${ours[@]}" | median); t=$(printf '%s\n' "${theirs[@]}" | median)
echo "download 2 GiB: ours ${o} ms, curl ${t} ms, ratio $(ratio "$o" "$t") (goal <= 1.1)"

ours=(); theirs=()
for _ in 1 2 3; do
  ours+=("$("$BIN/velto-bench-runtime" sha256 "$WORK/big.zip" | cut -d' ' -f1)")
  theirs+=("$(ms sha256sum "$WORK/big.zip")")
done
o=$(printf '%s\n' "${ours[@]}" | median); t=$(printf '%s\n' "${theirs[@]}" | median)
echo "sha256 2 GiB: ours ${o} ms, sha256sum ${t} ms, ratio $(ratio "$o" "$t") (goal <= 1.1)"
rm -f "$WORK/big.zip"

python3 "$ROOT/tests/runtime/make_archive.py" many "$WORK/many.zip" 20000
ours=(); theirs=()
for i in 1 2 3; do
  ours+=("$("$BIN/velto-bench-runtime" extract "$WORK/many.zip" "$WORK/x-ours-$i")")
  theirs+=("$(ms unzip -q "$WORK/many.zip" -d "$WORK/x-unzip-$i")")
  rm -rf "$WORK/x-ours-$i" "$WORK/x-unzip-$i"
done
o=$(printf '%s\n' "${ours[@]}" | median); t=$(printf '%s\n' "${theirs[@]}" | median)
echo "extract 20,000 entries: ours ${o} ms, unzip ${t} ms, ratio $(ratio "$o" "$t") (goal <= 1.5)"

head -c $((50 << 20)) /dev/urandom >"$WORK/mid.zip"
mkdir -p "$WORK/resume"
echo "50 MiB dropped after 10 MiB, then resumed:"
"$BIN/velto-bench-runtime" resume "$WORK/mid.zip" "$WORK/resume" | sed 's/^/  /'
