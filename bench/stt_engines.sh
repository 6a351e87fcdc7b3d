#!/usr/bin/env bash
# The iFlytek and DashScope hot paths beside their reference tools, each pair
# in the same session on the same bytes; medians of three rounds, wall time
# and peak RSS from /usr/bin/time -v.
#  1. DashScope OSS form upload of a 500 MB file to the fake on loopback
#     (HTTPS, test CA) against `curl -F` posting the same form there.
#  2. iFlytek conversion of a 3-hour MP3 against the same ffmpeg command.
#  3. Signing 33 slices of 10 MiB against `openssl dgst -sha256` of the file.
set -euo pipefail
ROOT="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
BENCH="$ROOT/build/bin/velto-bench-stt-engines"
FAKE="$ROOT/build/bin/velto-fake-stt"
WORK="$(mktemp -d)"
FAKE_PID=""
cleanup() {
  if [ -n "$FAKE_PID" ]; then
    kill "$FAKE_PID" 2>/dev/null || true
    wait "$FAKE_PID" 2>/dev/null || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT
unset HTTP_PROXY http_proxy HTTPS_PROXY https_proxy ALL_PROXY all_proxy

wall() { awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s}' "$1"; }
rss() { awk -F': ' '/Maximum resident set size/ {print $2}' "$1"; }
median() { sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
# median wall of $1.{1,2,3}, max RSS in KB
summary() { echo "$(for i in 1 2 3; do wall "$WORK/$1.$i"; done | median) $(for i in 1 2 3; do rss "$WORK/$1.$i"; done | sort -n | tail -1)"; }

# --- 1. OSS form upload --------------------------------------------------
API=dashscope.aliyuncs.test
BUCKET=bucket.oss-cn-hangzhou.aliyuncs.test
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$WORK/ca.key" -out "$WORK/ca.pem" \
  -days 2 -subj "/CN=Velto Bench CA" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$WORK/server.key" -out "$WORK/server.csr" \
  -subj "/CN=$API" 2>/dev/null
printf 'subjectAltName=DNS:%s,DNS:%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$API" "$BUCKET" >"$WORK/ext"
openssl x509 -req -in "$WORK/server.csr" -CA "$WORK/ca.pem" -CAkey "$WORK/ca.key" -CAcreateserial \
  -out "$WORK/server.pem" -days 2 -extfile "$WORK/ext" 2>/dev/null
cat >"$WORK/routes.json" <<JSON
[{"method": "GET", "path": "/api/v1/uploads",
  "replies": [{"status": 200, "body": {"data": {"upload_host": "https://$BUCKET", "upload_dir": "bench/dir",
    "oss_access_key_id": "AKID", "signature": "c2ln", "policy": "cG9saWN5"}}}]},
 {"method": "POST", "path": "/", "replies": [{"status": 200, "body": ""}]}]
JSON
mkfifo "$WORK/fake.in"
"$FAKE" --script "$WORK/routes.json" --tls "$WORK/server.pem" "$WORK/server.key" --port-file "$WORK/port" \
  <"$WORK/fake.in" >/dev/null &
FAKE_PID=$!
exec 3>"$WORK/fake.in"
for _ in $(seq 1 100); do [ -s "$WORK/port" ] && break; sleep 0.05; done
PORT="$(cat "$WORK/port")"
head -c 500000000 /dev/zero >"$WORK/big.wav"
export VELTO_TEST_CONNECT_TO="$API:443:127.0.0.1:$PORT;$BUCKET:443:127.0.0.1:$PORT"
export VELTO_TEST_EXTRA_CA_FILE="$WORK/ca.pem"
export VELTO_DASHSCOPE_API_HOST="$API" VELTO_DASHSCOPE_CLOUD_DOMAIN="aliyuncs.test"
for i in 1 2 3; do
  /usr/bin/time -v -o "$WORK/oss.$i" "$BENCH" oss-upload "$WORK/big.wav" >/dev/null
  /usr/bin/time -v -o "$WORK/curlf.$i" curl -sS -o /dev/null --cacert "$WORK/ca.pem" \
    --connect-to "$BUCKET:443:127.0.0.1:$PORT" -F OSSAccessKeyId=AKID -F Signature=c2ln -F policy=cG9saWN5 \
    -F x-oss-object-acl=private -F x-oss-forbid-overwrite=true -F key=bench/dir/big.wav \
    -F success_action_status=200 -F "file=@$WORK/big.wav" "https://$BUCKET/"
done
read -r OSS_S OSS_KB <<<"$(summary oss)"
read -r CURL_S CURL_KB <<<"$(summary curlf)"
rm -f "$WORK/big.wav"
awk -v o="$OSS_S" -v c="$CURL_S" -v ok="$OSS_KB" -v ck="$CURL_KB" 'BEGIN {
  printf "DashScope OSS form upload of 500 MB: velto %.2f s (peak RSS %.1f MB), curl -F %.2f s (peak RSS %.1f MB), ratio %.2fx\n",
    o, ok / 1024, c, ck / 1024, o / c
  printf "goal: ratio <= 1.3 and RSS < 50 MB: %s\n", (o / c <= 1.3 && ok / 1024 < 50) ? "met" : "MISSED"
}'

# --- 2. iFlytek conversion of a 3-hour MP3 -------------------------------
ffmpeg -v error -nostdin -f lavfi -i "sine=frequency=440:duration=10800:sample_rate=44100" -ac 2 \
  -c:a libmp3lame -b:a 32k "$WORK/long.mp3"
mkdir -p "$WORK/conv"
for i in 1 2 3; do
  /usr/bin/time -v -o "$WORK/norm.$i" "$BENCH" normalize "$WORK/long.mp3" "$WORK/conv" >/dev/null
  /usr/bin/time -v -o "$WORK/ffm.$i" ffmpeg -y -nostdin -loglevel error -i "$WORK/long.mp3" -ac 1 -ar 16000 \
    -sample_fmt s16 "$WORK/conv/reference.wav"
done
cmp -s "$WORK/conv/xunfei_normalized.wav" "$WORK/conv/reference.wav" || { echo "conversion differs from ffmpeg's"; exit 1; }
read -r NORM_S _ <<<"$(summary norm)"
read -r FFM_S _ <<<"$(summary ffm)"
awk -v o="$NORM_S" -v c="$FFM_S" 'BEGIN {
  printf "iFlytek conversion of a 3-hour MP3: velto %.2f s, ffmpeg %.2f s, ratio %.3fx\n", o, c, o / c
  printf "goal: ratio <= 1.05: %s\n", (o / c <= 1.05) ? "met" : "MISSED"
}'
rm -rf "$WORK/conv" "$WORK/long.mp3"

# --- 3. Signing 33 slices of 10 MiB --------------------------------------
head -c $((33 * 10485760)) /dev/urandom >"$WORK/slices.bin"
for i in 1 2 3; do
  /usr/bin/time -v -o "$WORK/sign.$i" "$BENCH" sign "$WORK/slices.bin" >/dev/null
  /usr/bin/time -v -o "$WORK/dgst.$i" openssl dgst -sha256 "$WORK/slices.bin" >/dev/null
done
read -r SIGN_S _ <<<"$(summary sign)"
read -r DGST_S _ <<<"$(summary dgst)"
awk -v o="$SIGN_S" -v c="$DGST_S" 'BEGIN {
  printf "Signing 33 slices of 10 MiB: velto %.2f s, openssl dgst -sha256 %.2f s, ratio %.2fx\n", o, c, o / c
  printf "goal: ratio <= 1.2: %s\n", (o / c <= 1.2) ? "met" : "MISSED"
}'
