#!/usr/bin/env bash
# sherpa-onnx's prebuilt C library, from the pinned npm package.
#   fetch-sherpa-onnx.sh DIR              fetch the package into DIR
#   fetch-sherpa-onnx.sh --install DIR TO copy its libraries into TO
#                                         (stripped of what linking does
#                                         not need, mode 0644)
# Without the registry the companion is built all the same (no ONNX
# recogniser); the fetch is tried again at the next build.
set -uo pipefail
PACKAGE="sherpa-onnx-linux-x64"
VERSION="1.13.8"
# The archive's SHA-512 (base64, as the registry's integrity field gives it):
# the libraries are run, so only these exact bytes are unpacked.
SHA512="6plnhjagsSeTntCgnlag86hWbs/uZE9Crms1LgOb68/1nKsIQjMd+WG519m+aPwT6TrsBOiEMzrx41t8sL5L5g=="

if [ "${1:-}" == "--install" ]; then
  src="$2" to="$3"
  mkdir -p "$to"
  for lib in libsherpa-onnx-c-api.so libonnxruntime.so; do
    [ -f "$src/package/$lib" ] || continue
    [ "$to/$lib" -nt "$src/.fetched" ] && continue  # laid out since the last fetch
    strip --strip-unneeded -o "$to/$lib.tmp" "$src/package/$lib"
    chmod 0644 "$to/$lib.tmp"
    mv -f "$to/$lib.tmp" "$to/$lib"
  done
  exit 0
fi

dir="$1"
mkdir -p "$dir"
if [ -f "$dir/package/package.json" ] && grep -q "\"version\": \"$VERSION\"" "$dir/package/package.json"; then
  touch "$dir/.fetched"
  exit 0
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if (cd "$work" && npm pack --silent "$PACKAGE@$VERSION" >/dev/null 2>&1); then
  got="$(python3 -c 'import base64, hashlib, sys
print(base64.b64encode(hashlib.sha512(open(sys.argv[1], "rb").read()).digest()).decode())' "$work/$PACKAGE-$VERSION.tgz")"
  if [ "$got" != "$SHA512" ]; then
    echo "fetch-sherpa-onnx: $PACKAGE-$VERSION.tgz has SHA-512 $got, expected $SHA512; not used" >&2
    rm -f "$dir/.fetched"
    exit 0
  fi
  rm -rf "$dir/package"
  tar -xzf "$work/$PACKAGE-$VERSION.tgz" -C "$dir"
  touch "$dir/.fetched"
else
  echo "fetch-sherpa-onnx: $PACKAGE@$VERSION not fetched (no npm registry?); the companion runs without ONNX models" >&2
  # No stamp: the next build tries again.
  rm -f "$dir/.fetched"
fi
exit 0
