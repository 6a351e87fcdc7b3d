"""One `velto-desktop invoke -` process driven line by line, timing each call
from the request's write to the reply's arrival (shared by the bench scripts).
The pipes carry bytes: encoding a request and decoding a reply (half a
millisecond each for a transcript-sized line) is the harness's work, done
outside the clock."""
import http.server
import json
import multiprocessing
import os
import subprocess
import threading
import time


# The application never probes, starts, adopts or ends a companion on the
# shared port 8741 under a benchmark: whatever listens there stays untouched.
NO_COMPANION = {"VELTO_TEST_NO_COMPANION": "1", "VELTO_SKIP_BUNDLED_ASR": "1"}


class Invoker:
    def __init__(self, binary, env):
        self.p = subprocess.Popen([binary, "invoke", "-"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  env=dict(env, **NO_COMPANION), bufsize=1 << 20)

    def call(self, cmd, args):
        # The request text is built before the clock starts.
        line = (json.dumps({"cmd": cmd, "args": args}, ensure_ascii=False) + "\n").encode()
        t0 = time.perf_counter()
        self.p.stdin.write(line)
        self.p.stdin.flush()
        # Pushes (progress events, channel messages) come as their own lines.
        # The clock stops when the reply line has arrived; reading it into
        # Python objects is the harness's work, not the application's.
        self.pushes = []
        while True:
            line = self.p.stdout.readline()
            arrived = time.perf_counter()
            out = json.loads(line)
            if out.get("type") not in ("event", "channel"):
                break
            self.pushes.append(out)
        dt = arrived - t0
        if "ok" not in out:
            raise SystemExit(f"{cmd} failed: {out}")
        return dt, out["ok"]

    def close(self):
        self.p.stdin.close()
        self.p.wait()


def curl_chat_replay(bodies, url, work, per_transfer=False):
    """Posts the recorded chat request bodies with one curl process over one
    connection (--next reuses it); answers the wall time in seconds, or with
    `per_transfer` each transfer's own time (curl's time_total: no process
    start in it) as a list."""
    config = os.path.join(work, "curl.cfg")
    times = os.path.join(work, "curl-times.txt")
    with open(config, "w") as f:
        for i, b in enumerate(bodies):
            path = os.path.join(work, f"body{i}.json")
            with open(path, "wb") as bf:
                bf.write(b)
            if i:
                f.write("next\n")
            f.write(f'url = "{url}/v1/chat/completions"\nrequest = "POST"\n'
                    f'header = "Authorization: Bearer ollama"\nheader = "Content-Type: application/json"\n'
                    f'data-binary = "@{path}"\noutput = "/dev/null"\nsilent\n')
            if per_transfer:
                f.write('write-out = "%{time_total}\\n"\n')
    t0 = time.perf_counter()
    with open(times, "w") as out:
        subprocess.run(["curl", "-K", config], check=True, stdout=out)
    wall = time.perf_counter() - t0
    if not per_transfer:
        return wall
    with open(times) as f:
        return [float(x) for x in f.read().split()]


def _serve_fake(handler, control):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    control.send(server.server_address[1])
    while control.recv() == "take":
        bodies, handler.bodies = handler.bodies, []
        control.send(bodies)


def start_loopback_fake(handler):
    """Serves `handler` (a request handler class that appends the bodies it
    gets to its `bodies`) on a free loopback port in a process of its own, so
    that the harness waiting for a reply never takes turns with the fake.
    Gives (url, control, process): "take" sent on `control` is answered with
    the bodies got so far; anything else ends the serving loop."""
    ctx = multiprocessing.get_context("fork")
    control, child_end = ctx.Pipe()
    process = ctx.Process(target=_serve_fake, args=(handler, child_end), daemon=True)
    process.start()
    return f"http://127.0.0.1:{control.recv()}", control, process
