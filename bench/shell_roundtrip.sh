#!/usr/bin/env bash
# Round trip of a trivial command (app_version) over the served mode: 1,000
# calls on one keep-alive connection, median and p99. Reference: the same
# client against a minimal Python HTTP/1.1 server answering the same JSON.
set -euo pipefail
# The application leaves whatever listens on the companion's port 8741 alone.
export VELTO_TEST_NO_COMPANION=1 VELTO_SKIP_BUNDLED_ASR=1
ROOT="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
BIN="$ROOT/build/bin/velto-desktop"
WORK="$(mktemp -d)"
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

XDG_DATA_HOME="$WORK/data" "$BIN" --serve >"$WORK/out.txt" 2>"$WORK/err.txt" &
PIDS+=($!)
for _ in $(seq 1 100); do grep -q "^Velto serving at " "$WORK/out.txt" 2>/dev/null && break; sleep 0.05; done
ADDRESS="$(sed -n 's/^Velto serving at //p' "$WORK/out.txt")"
[ -n "$ADDRESS" ] || { echo "served mode did not start: $(cat "$WORK/err.txt")" >&2; exit 1; }

python3 - "$ADDRESS" <<'PY'
import http.client, http.server, statistics, sys, threading, time, urllib.parse

CALLS = 1000

def measure(host, port, path, headers):
    conn = http.client.HTTPConnection(host, port)
    times = []
    for i in range(CALLS + 50):
        t0 = time.perf_counter()
        conn.request("POST", path, body=b"{}", headers=headers)
        r = conn.getresponse()
        body = r.read()
        dt = time.perf_counter() - t0
        if r.status != 200 or body != b'"1.0.0"':
            raise SystemExit(f"unexpected reply {r.status} {body!r}")
        if i >= 50:  # warm-up
            times.append(dt * 1000.0)
    conn.close()
    times.sort()
    return statistics.median(times), times[int(len(times) * 0.99) - 1]

class Ref(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        body = b'"1.0.0"'
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *a):
        pass

u = urllib.parse.urlsplit(sys.argv[1])
token = urllib.parse.parse_qs(u.query)["token"][0]
hdrs = {"Content-Type": "application/json", "X-Velto-Token": token}
ours = measure(u.hostname, u.port, "/__ipc/app_version", hdrs)

ref_server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Ref)
threading.Thread(target=ref_server.serve_forever, daemon=True).start()
ref = measure("127.0.0.1", ref_server.server_address[1], "/", {"Content-Type": "application/json"})
ref_server.shutdown()

print(f"shell_roundtrip served app_version x{CALLS}: median {ours[0]:.3f} ms, p99 {ours[1]:.3f} ms")
print(f"reference python http.server:            median {ref[0]:.3f} ms, p99 {ref[1]:.3f} ms")
print(f"ratio (ours / reference): median {ours[0] / ref[0]:.2f}, p99 {ours[1] / ref[1]:.2f}")
PY
