#!/usr/bin/env bash
# The served mode as a server among hostile local processes: peak resident
# memory of the served process above its idle figure while 512 MiB go out
# on one connection without a line end, 512 MiB of body follow a refused
# (403) request, and three of each run at once; then a 3 GiB upload with the
# token in the page's ranges (4 in parallel) and one through `curl -F`,
# checked byte for byte at flat memory. Goals: each peak within 64 MB of
# idle; the uploads byte-exact. The trickling connections are
# bench/served_trickle.sh.
set -euo pipefail
export VELTO_TEST_NO_COMPANION=1 VELTO_SKIP_BUNDLED_ASR=1
ROOT="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
BIN="$ROOT/build/bin/velto-desktop"
WORK="$(mktemp -d)"
APP=""
cleanup() {
  [ -n "$APP" ] && kill "$APP" 2>/dev/null && wait "$APP" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

# No display: the pickers go to the page (here: to this script).
DISPLAY= WAYLAND_DISPLAY= VELTO_DIALOG_SCRIPT= XDG_DATA_HOME="$WORK/data" "$BIN" --serve >"$WORK/out.txt" 2>"$WORK/err.txt" &
APP=$!
for _ in $(seq 1 200); do grep -q "^Velto serving at " "$WORK/out.txt" 2>/dev/null && break; sleep 0.05; done
ADDRESS="$(sed -n 's/^Velto serving at //p' "$WORK/out.txt")"
[ -n "$ADDRESS" ] || { echo "served mode did not start: $(cat "$WORK/err.txt")" >&2; exit 1; }

python3 - "$ADDRESS" "$APP" "$WORK" <<'PY'
import hashlib, http.client, json, os, socket, subprocess, sys, threading, time, urllib.parse

address, pid, work = sys.argv[1], int(sys.argv[2]), sys.argv[3]
u = urllib.parse.urlparse(address)
host, port = u.hostname, u.port
token = urllib.parse.parse_qs(u.query)["token"][0]
MiB = 1 << 20

def status_kib(field):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith(field + ":"):
            return int(line.split()[1])
    return 0

def reset_peak():
    with open(f"/proc/{pid}/clear_refs", "w") as f:
        f.write("5")

def call(cmd, args=None, timeout=60):
    c = http.client.HTTPConnection(host, port, timeout=timeout)
    c.request("POST", f"/__ipc/{cmd}", body=json.dumps(args or {}), headers={"X-Velto-Token": token, "Content-Type": "application/json"})
    r = c.getresponse()
    return r.status, r.read()

def send_until_closed(head, total):
    """Sends `head`, then up to `total` bytes; how many went out before the server closed."""
    s = socket.create_connection((host, port))
    s.settimeout(30)
    sent = 0
    chunk = b"a" * MiB
    try:
        s.sendall(head)
        while sent < total:
            n = s.send(chunk[: min(MiB, total - sent)])
            sent += n
    except OSError:
        pass
    s.close()
    return sent

def measured(work_fn):
    """work_fn's value, the idle and peak resident set (KiB) around it, and its seconds."""
    idle = status_kib("VmRSS")
    reset_peak()
    t0 = time.perf_counter()
    value = work_fn()
    dt = time.perf_counter() - t0
    return value, idle, status_kib("VmHWM"), dt

def peak_above_idle(label, work_fn, goal_mb=64):
    detail, idle, peak, dt = measured(work_fn)
    growth = (peak - idle) / 1024
    verdict = "met" if growth <= goal_mb else "MISSED"
    print(f"served_hostile: {label}: idle {idle / 1024:.1f} MB, peak {peak / 1024:.1f} MB, +{growth:.1f} MB "
          f"(goal <= {goal_mb} MB: {verdict}) in {dt:.2f} s; {detail}")

call("app_version")
no_line_end = b"GET /" + b"a" * 16
def endless_head():
    return f"{send_until_closed(no_line_end, 512 * MiB) / MiB:.1f} MiB went out before the server closed"
refused_head = f"POST /__ipc/app_version HTTP/1.1\r\nHost: {host}:{port}\r\nContent-Length: {512 * MiB}\r\n\r\n".encode()
def body_after_403():
    return f"{send_until_closed(refused_head, 512 * MiB) / MiB:.1f} MiB of body went out before the server closed"
def three(fn):
    def run():
        out = []
        ts = [threading.Thread(target=lambda: out.append(fn())) for _ in range(3)]
        for t in ts: t.start()
        for t in ts: t.join()
        return "; ".join(out)
    return run

peak_above_idle("512 MiB without a line end", endless_head)
peak_above_idle("512 MiB of body after a 403", body_after_403)
peak_above_idle("three connections without a line end", three(endless_head))
peak_above_idle("three bodies after a 403", three(body_after_403))
status, _ = call("app_version")
print(f"served_hostile: app_version after the floods: {status}")

# ---- 3 GiB uploads with the token
GiB = 1 << 30
SIZE = 3 * GiB

def pattern(offset, n):
    """Deterministic bytes of the stream at `offset` (1 MiB blocks keyed by their index)."""
    out = bytearray()
    while n > 0:
        block = offset // MiB
        seed = hashlib.sha256(block.to_bytes(8, "little")).digest()
        data = (seed * (MiB // len(seed)))
        start = offset % MiB
        take = min(n, MiB - start)
        out += data[start:start + take]
        offset += take
        n -= take
    return bytes(out)

def expected_sha():
    h = hashlib.sha256()
    for off in range(0, SIZE, MiB):
        h.update(pattern(off, MiB))
    return h.hexdigest()

def open_dialog():
    result = {}
    t = threading.Thread(target=lambda: result.update(reply=call("pick_audio_path", timeout=3600)))
    t.start()
    for _ in range(500):
        c = http.client.HTTPConnection(host, port)
        c.request("GET", "/__dialog/pending", headers={"X-Velto-Token": token})
        pending = json.loads(c.getresponse().read())
        if pending["dialogs"]:
            return pending["dialogs"][0]["id"], t, result
        time.sleep(0.01)
    raise SystemExit("no dialog")

def ranged_upload():
    did, t, result = open_dialog()
    c = http.client.HTTPConnection(host, port)
    c.request("POST", f"/__dialog/{did}/stage", body=json.dumps({"files": [{"name": "big.wav", "size": SIZE}]}),
              headers={"X-Velto-Token": token, "Content-Type": "application/json"})
    gen = json.loads(c.getresponse().read())["generation"]
    RANGE = 32 * MiB
    offsets = list(range(0, SIZE, RANGE))
    lock = threading.Lock()
    def worker():
        conn = http.client.HTTPConnection(host, port, timeout=120)
        while True:
            with lock:
                if not offsets: return
                off = offsets.pop(0)
            n = min(RANGE, SIZE - off)
            conn.putrequest("PUT", f"/__dialog/{did}/range?generation={gen}&file=0&offset={off}")
            conn.putheader("X-Velto-Token", token)
            conn.putheader("Content-Type", "application/octet-stream")
            conn.putheader("Content-Length", str(n))
            conn.endheaders()
            for p in range(off, off + n, MiB):
                conn.send(pattern(p, min(MiB, off + n - p)))
            r = conn.getresponse(); r.read()
            if r.status != 200: raise SystemExit(f"range {off}: {r.status}")
    ws = [threading.Thread(target=worker) for _ in range(4)]
    for w in ws: w.start()
    for w in ws: w.join()
    c = http.client.HTTPConnection(host, port)
    c.request("POST", f"/__dialog/{did}/commit?generation={gen}", headers={"X-Velto-Token": token})
    r = c.getresponse(); r.read()
    t.join()
    return json.loads(result["reply"][1])

def multipart_upload(big):
    did, t, result = open_dialog()
    subprocess.run(["curl", "-s", "-o", "/dev/null", "-H", f"X-Velto-Token: {token}", "-F", f"file=@{big}",
                    f"http://{host}:{port}/__dialog/{did}/files"], check=True)
    t.join()
    return json.loads(result["reply"][1])

want = expected_sha()
def file_sha(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        while True:
            b = f.read(8 * MiB)
            if not b: break
            h.update(b)
    return h.hexdigest()

def report_upload(label, upload):
    path, idle, peak, dt = measured(upload)
    same = os.path.getsize(path) == SIZE and file_sha(path) == want
    print(f"served_hostile: 3 GiB {label}: {SIZE / MiB / dt:.0f} MiB/s, peak +{(peak - idle) / 1024:.1f} MB "
          f"above idle {idle / 1024:.1f} MB; byte-exact: {'yes' if same else 'NO'}")
    os.remove(path)

report_upload("in 32 MiB ranges, 4 at once", ranged_upload)
big = os.path.join(work, "curl-upload.wav")
with open(big, "wb") as f:
    for off in range(0, SIZE, MiB): f.write(pattern(off, MiB))
report_upload("through curl -F", lambda: multipart_upload(big))
os.remove(big)
PY
