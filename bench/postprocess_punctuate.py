#!/usr/bin/env python3
"""postprocess_auto_punctuate through the real dispatcher against an instant
loopback chat fake (in a process of its own, so that the harness never takes
turns with it over one interpreter lock), beside curl sending the same 1,000
request bodies (recorded by the fake) over one connection.

The verdict keeps process start in both sides: one `invoke -` process given
the 1,000 request lines, from its start to its exit, against one curl
process given the 1,000 transfers, from its start to its exit, interleaved,
median of five. Each side parses its input, builds every request, reads
every reply and writes it out on the clock. Also printed: the latency of one
call with neither process's start (the harness waiting for each reply line
before it sends the next) beside curl's own time of one transfer."""
import http.server
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

from velto_invoke import NO_COMPANION, Invoker, curl_chat_replay, start_loopback_fake

N = 1000
ROUNDS = 5
REPLY = json.dumps({"choices": [{"message": {"role": "assistant", "content": "今天天气很好，我们出去走走吧。"},
                                 "finish_reason": "stop"}]}, ensure_ascii=False).encode()


class Fake(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # keep-alive, as a real service
    bodies = []

    def setup(self):
        super().setup()
        # Head and body go out as two writes; without this, Nagle and the
        # client's delayed ACK add 40 ms to every reply.
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        Fake.bodies.append(body)
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(REPLY)))
        self.end_headers()
        self.wfile.write(REPLY)

    def log_message(self, *args):
        pass


def requests(url):
    runtime = {"provider": "ollama", "baseUrl": url, "model": "qwen2.5:7b", "allowInsecureHttp": True}
    for i in range(N):
        yield {"task": "auto_punctuate", "segment_uid": f"seg-{i}", "text": f"今天天气很好我们出去走走吧 {i}",
               "neighbor_context": [{"role": "prev", "text": "上一句话"}, {"role": "next", "text": "下一句话"}],
               "runtime": runtime}


def main():
    binary = sys.argv[1]
    url, control, fake = start_loopback_fake(Fake)
    work = tempfile.mkdtemp(prefix="velto-bench-")

    def take_bodies():
        control.send("take")
        return control.recv()
    try:
        env = dict(os.environ, XDG_DATA_HOME=work, DISPLAY="", WAYLAND_DISPLAY="", VELTO_LLM_SECRET_FORCE_FILE="1",
                   HTTP_PROXY="", http_proxy="", HTTPS_PROXY="", https_proxy="", ALL_PROXY="", all_proxy="")
        reqs = list(requests(url))

        # One call at a time (the data root is created by the first command).
        inv = Invoker(binary, env)
        inv.call("get_llm_prompt_defaults", {})
        times = []
        for req in reqs:
            dt, out = inv.call("postprocess_auto_punctuate", {"req": req})
            times.append(dt)
        inv.close()
        bodies = take_bodies()
        assert len(bodies) == N, len(bodies)
        transfers = curl_chat_replay(bodies, url, work, per_transfer=True)
        assert len(transfers) == N, len(transfers)
        take_bodies()

        # Whole processes, interleaved.
        lines = "".join(json.dumps({"cmd": "postprocess_auto_punctuate", "args": {"req": r}}, ensure_ascii=False) + "\n"
                        for r in reqs).encode()
        ours, theirs = [], []
        for _ in range(ROUNDS):
            t0 = time.perf_counter()
            p = subprocess.Popen([binary, "invoke", "-"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 env=dict(env, **NO_COMPANION))
            out, _ = p.communicate(lines)
            ours.append(time.perf_counter() - t0)
            replies = out.splitlines()
            assert p.returncode == 0 and len(replies) == N and all(r.startswith(b'{"ok":') for r in replies[:1])
            bodies = take_bodies()
            assert len(bodies) == N, len(bodies)
            theirs.append(curl_chat_replay(bodies, url, work))
            take_bodies()

        med, q = statistics.median(times), statistics.quantiles(times, n=100)
        print(f"postprocess_auto_punctuate x{N}, one call at a time: median {med * 1e3:.3f} ms (p90 {q[89] * 1e3:.3f}, "
              f"p99 {q[98] * 1e3:.3f}); curl's own time of one transfer: median "
              f"{statistics.median(transfers) * 1e3:.3f} ms; no process start on either side")
        spread = lambda xs: f"min {min(xs):.3f} / median {statistics.median(xs):.3f} / max {max(xs):.3f} s"
        print(f"one invoke - process, {N} calls, from its start to its exit: {spread(ours)}")
        print(f"one curl process, the same {N} bodies over one connection, from its start to its exit: {spread(theirs)}")
        print(f"ratio (velto / curl, both with their process start): "
              f"{statistics.median(ours) / statistics.median(theirs):.2f}x (goal <= 1.5x)")
    finally:
        control.send("stop")
        fake.join(timeout=5)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
