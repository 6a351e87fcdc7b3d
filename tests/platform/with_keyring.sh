#!/bin/sh
# Runs a test program inside a private D-Bus session with a fresh, unlocked
# gnome-keyring (secrets component only), under a throw-away HOME, so the
# real keyring is never touched. Without the tools the program still runs
# and skips itself.
set -u
if ! command -v dbus-run-session >/dev/null 2>&1 || ! command -v gnome-keyring-daemon >/dev/null 2>&1; then
  echo "with_keyring: dbus-run-session or gnome-keyring-daemon not installed" >&2
  VELTO_KEYRING_TEST=unavailable exec "$@"
fi
tmp=$(mktemp -d "${TMPDIR:-/tmp}/velto-keyring.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/run" "$tmp/data" "$tmp/config" "$tmp/cache"
chmod 700 "$tmp/run"
HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run" XDG_DATA_HOME="$tmp/data" \
XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache" \
  dbus-run-session -- sh -c '
    if printf %s velto-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; then
      VELTO_KEYRING_TEST=1
    else
      VELTO_KEYRING_TEST=unavailable
    fi
    export VELTO_KEYRING_TEST
    exec "$@"' sh "$@"
