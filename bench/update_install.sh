#!/usr/bin/env bash
# Verifying and installing a 150 MB update package (minisign signature, then
# unpack beside the installation and swap) against `minisign -V` followed by
# `tar -xzf` of the same file; median of 5 alternating rounds each, and the
# ratio (goal: at most 1.3).
set -euo pipefail
ROOT="$1"
BIN="$ROOT/build/bin"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

# The package: a portable tree with 150 MB of content (mostly incompressible,
# like models and binaries, some text).
TREE="$WORK/src/velto-desktop-9.9.9-linux-x86_64"
mkdir -p "$TREE/bin" "$TREE/lib/velto-desktop/bundled-asr-models"
printf '#!/bin/sh\n' >"$TREE/bin/velto-desktop"; chmod 755 "$TREE/bin/velto-desktop"
echo portable >"$TREE/lib/velto-desktop/portable-installation.txt"
for i in 1 2 3 4 5 6 7; do head -c 21000000 /dev/urandom >"$TREE/lib/velto-desktop/bundled-asr-models/part$i.bin"; done
for i in 1 2 3; do
  { yes "velto $i transcript line with some repeated words" || true; } | head -c 10000000 >"$TREE/lib/velto-desktop/text$i.txt"
done
PKG="$WORK/package.tar.gz"
tar -C "$WORK/src" -czf "$PKG" velto-desktop-9.9.9-linux-x86_64
minisign -G -W -f -p "$WORK/k.pub" -s "$WORK/k.key" >/dev/null
minisign -S -s "$WORK/k.key" -m "$PKG" -x "$PKG.minisig" >/dev/null
echo "package: $(( $(stat -c %s "$PKG") / 1000000 )) MB"

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ref=(); ours=()
fresh_install() {
  rm -rf "$WORK/inst"; mkdir -p "$WORK/inst/Velto/bin" "$WORK/inst/Velto/lib/velto-desktop"
  printf '#!/bin/sh\n' >"$WORK/inst/Velto/bin/velto-desktop"; chmod 755 "$WORK/inst/Velto/bin/velto-desktop"
  echo portable >"$WORK/inst/Velto/lib/velto-desktop/portable-installation.txt"
  sync
}
for round in 1 2 3 4 5; do
  rm -rf "$WORK/ref"; mkdir -p "$WORK/ref"; sync
  s=$(date +%s%N)
  minisign -V -q -p "$WORK/k.pub" -m "$PKG" -x "$PKG.minisig"
  tar -xzf "$PKG" -C "$WORK/ref"
  e=$(date +%s%N)
  ref+=($(( (e - s) / 1000 )))
  fresh_install
  ours+=($("$BIN/velto-bench-update-install" "$PKG" "$PKG.minisig" "$WORK/k.pub" "$WORK/inst/Velto"))
  cmp -s "$WORK/inst/Velto/lib/velto-desktop/text3.txt" "$TREE/lib/velto-desktop/text3.txt" || { echo "install differs"; exit 1; }
done
r=$(printf '%s\n' "${ref[@]}" | median)
o=$(printf '%s\n' "${ours[@]}" | median)
echo "minisign -V + tar -xzf: $((r / 1000)) ms (median of 5)"
echo "verify + install:       $((o / 1000)) ms (median of 5)"
awk -v o="$o" -v r="$r" 'BEGIN { printf "ratio: %.2fx (goal <= 1.3x)\n", o / r }'
