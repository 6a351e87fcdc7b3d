#!/usr/bin/env bash
# The install tree and the packages made from it: desktop entry and AppStream
# metainfo accepted by their validators, icons at their sizes, an installed
# program that finds its shipped files inside its own tree, a .deb that
# lists the same tree (and passes lintian when installed), and a portable
# .tar.gz of that tree plus the portable marker.
set -euo pipefail
BUILD="$1"
SOURCE="$2"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
P="$WORK/prefix"
APP_ID=studio.tarnowelde.velto

cmake --install "$BUILD" --prefix "$P" --strip >/dev/null

desktop-file-validate "$P/share/applications/$APP_ID.desktop" || fail "desktop entry refused"
appstreamcli validate --no-net "$P/share/metainfo/$APP_ID.metainfo.xml" >"$WORK/as.txt" ||
  fail "metainfo refused: $(cat "$WORK/as.txt")"
grep -qx 'Name=Velto' "$P/share/applications/$APP_ID.desktop" || fail "desktop Name"
grep -qx 'Comment=音频转录与校对平台' "$P/share/applications/$APP_ID.desktop" || fail "desktop Comment"
grep -qx 'Categories=AudioVideo;Audio;Office;' "$P/share/applications/$APP_ID.desktop" || fail "desktop Categories"

# Every PNG is the size its name says, installed and in the bundle set.
check_png() { file -b "$1" | grep -q "^PNG image data, $2 x $2," || fail "$1: $(file -b "$1")"; }
check_png "$P/share/icons/hicolor/32x32/apps/$APP_ID.png" 32
check_png "$P/share/icons/hicolor/128x128/apps/$APP_ID.png" 128
check_png "$P/share/icons/hicolor/256x256/apps/$APP_ID.png" 256
check_png "$SOURCE/src/shell/icons/32x32.png" 32
check_png "$SOURCE/src/shell/icons/128x128.png" 128
check_png "$SOURCE/src/shell/icons/128x128@2x.png" 256
file -b "$SOURCE/src/shell/icons/icon.icns" | grep -q 'Mac OS X icon' || fail "icon.icns"
file -b "$SOURCE/src/shell/icons/icon.ico" | grep -q 'MS Windows icon resource' || fail "icon.ico"
[ "$(stat -c %s "$SOURCE/src/shell/icons/32x32.rgba")" -eq 4096 ] || fail "raw window icon size"

# The installed program reads the shipped files of its own tree (the
# source tree's copies are found too, so the installed notices get a mark).
export XDG_DATA_HOME="$WORK/data"
info="$("$P/bin/velto-desktop" invoke app_build_info)" || fail "app_build_info: $info"
python3 -c 'import json,sys; i=json.loads(sys.argv[1]); assert i["version"]=="1.0.0" and i["platformOs"]=="linux", i' "$info" ||
  fail "app_build_info answer: $info"
echo "installed-copy-mark" >>"$P/lib/velto-desktop/third-party-notices.txt"
"$P/bin/velto-desktop" invoke read_third_party_licenses | grep -q 'installed-copy-mark' ||
  fail "read_third_party_licenses did not read the installed notices"
cat >"$WORK/opener" <<SH
#!/bin/sh
printf '%s' "\$1" >"$WORK/opened"
SH
chmod +x "$WORK/opener"
out="$(VELTO_OPENER="$WORK/opener" "$P/bin/velto-desktop" invoke open_bundled_user_guide)" || fail "open guide: $out"
for _ in $(seq 1 50); do [ -s "$WORK/opened" ] && break; sleep 0.1; done
[ "$(cat "$WORK/opened" 2>/dev/null)" == "$P/lib/velto-desktop/user-guide-zh.md" ] ||
  fail "opened [$(cat "$WORK/opened" 2>/dev/null)] instead of the installed guide"

# The program links none of the libraries it opens only when a command
# needs them; each is linked by its module in lib/velto-desktop/, which the
# installed program finds: peaks decode a recording through FFmpeg.
needed="$(readelf -d "$P/bin/velto-desktop" | awk '/NEEDED/ {print $5}')"
for lib in libavformat libavcodec libavutil libSDL2 librubberband libgtk-3 libgdk-3 libwebkit2gtk libcurl libsecret \
           libgio-2.0 libglib-2.0 libgobject-2.0 libarchive libicu libcrypto libssl libzip libsimdjson libfreexl libexpat \
           libz.so libyaml-cpp libpugixml libstdc++ libgcc_s; do
  if grep -q "^\[$lib" <<<"$needed"; then fail "velto-desktop links $lib at start"; fi
done
# The C++ runtime and the small libraries are linked in: at start the
# program loads libc, libm and SQLite alone (besides the loader itself).
[ "$(sort <<<"$needed" | tr '\n' ' ')" == "[ld-linux-x86-64.so.2] [libc.so.6] [libm.so.6] [libsqlite3.so.0] " ] ||
  fail "velto-desktop links more than libc, libm and SQLite: $(tr '\n' ' ' <<<"$needed")"
for module in ffmpeg:libavformat sdl:libSDL2 rubberband:librubberband gtk:libgtk-3 curl:libcurl glib:libsecret \
              archive:libarchive icu:libicuuc crypto:libcrypto zip:libzip simdjson:libsimdjson freexl:libfreexl expat:libexpat z:libz \
              yaml:libyaml-cpp; do
  so="$P/lib/velto-desktop/libvelto-${module%%:*}.so"
  readelf -d "$so" | grep -q "NEEDED.*\[${module#*:}" || fail "$so does not link ${module#*:}"
done
ffmpeg -v error -nostdin -f lavfi -i "sine=frequency=440:duration=2" -ac 1 "$WORK/tone.wav"
project="$("$P/bin/velto-desktop" invoke project_create_from_audio "{\"name\":\"p\",\"srcPath\":\"$WORK/tone.wav\"}")" ||
  fail "import: $project"
ids="$(python3 -c 'import json,sys; p=json.loads(sys.argv[1]); print(json.dumps({"projectId":p["id"],"fileId":p["files"][0]["id"]}))' "$project")"
"$P/bin/velto-desktop" invoke ensure_waveform_peaks "$ids" >/dev/null || fail "peaks through the installed FFmpeg module"
status="$("$P/bin/velto-desktop" invoke waveform_peaks_status "$ids")"
python3 -c 'import json,sys; s=json.loads(sys.argv[1]); assert s["sampleRate"]==44100 and s["levels"] and all(l["exists"] for l in s["levels"]), s' "$status" ||
  fail "peaks status: $status"

# Without a display the installed program still loads its window module
# (from lib/velto-desktop/) before it says there is no display.
if env -u DISPLAY -u WAYLAND_DISPLAY "$P/bin/velto-desktop" >"$WORK/window.out" 2>&1; then
  fail "the window opened without a display"
fi
grep -q 'no display' "$WORK/window.out" || fail "window module: $(cat "$WORK/window.out")"

# The packages: the .deb holds the install tree under /usr, the portable
# archive the same tree under one folder plus the marker.
cpack --config "$BUILD/CPackConfig.cmake" -B "$WORK/packages" >"$WORK/cpack.txt" 2>&1 ||
  fail "cpack: $(cat "$WORK/cpack.txt")"
deb="$(ls "$WORK"/packages/velto-desktop_*.deb)"
tgz="$(ls "$WORK"/packages/velto-desktop-*-linux-*.tar.gz)"
(cd "$P" && find . -mindepth 1 \( -type f -o -type d \) | sed 's|^\./||' | sort) >"$WORK/tree.txt"
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./usr/||; s|/$||' | grep -v '^\./$' | grep -v '^$' | sort >"$WORK/deb.txt"
diff "$WORK/tree.txt" "$WORK/deb.txt" >"$WORK/deb.diff" || fail "the .deb lists another tree: $(cat "$WORK/deb.diff")"
for dep in libwebkit2gtk-4.1-0 libavformat libsdl2 librubberband libgtk-3-0 libcurl4 libsecret-1-0 libarchive13 libicu \
           libssl3 libzip4 libsimdjson libfreexl1 libexpat1 zlib1g; do
  dpkg-deb -f "$deb" Depends | grep -q "$dep" || fail "shared-library dependency $dep missing"
done
top="$(basename "$tgz" .tar.gz)"
tar -tzf "$tgz" | sed "s|^$top/||; s|/$||" | grep -v '^$' | sort >"$WORK/tgz.txt"
(cat "$WORK/tree.txt"; echo "lib/velto-desktop/portable-installation.txt") | sort >"$WORK/tree-portable.txt"
diff "$WORK/tree-portable.txt" "$WORK/tgz.txt" >"$WORK/tgz.diff" || fail "the archive lists another tree: $(cat "$WORK/tgz.diff")"
if command -v lintian >/dev/null 2>&1; then
  lintian --fail-on error "$deb" >"$WORK/lintian.txt" 2>&1 || fail "lintian: $(cat "$WORK/lintian.txt")"
fi

echo "install tree: all checks passed"
