#!/usr/bin/env python3
"""postprocess_auto_punctuate through the real dispatcher, 1,000 calls in one
`invoke -` process against an instant loopback chat fake, beside curl sending
the same 1,000 request bodies (recorded by the fake) over one connection.
Every call builds its request and reads its reply on the clock; as in the
export-polish bench, the process's start-up stays out of it (a first command
answers before the calls begin) and the fake serves from its own process, so
that the harness waiting for a reply line never takes turns with the fake
over one interpreter lock (curl's run, the harness idle, never has to).
Prints the median call, the totals and the ratio."""
import http.server
import json
import os
import shutil
import socket
import statistics
import sys
import tempfile

from velto_invoke import Invoker, curl_chat_replay, start_loopback_fake

N = 1000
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


def main():
    binary = sys.argv[1]
    url, control, fake = start_loopback_fake(Fake)
    work = tempfile.mkdtemp(prefix="velto-bench-")
    try:
        env = dict(os.environ, XDG_DATA_HOME=work, DISPLAY="", WAYLAND_DISPLAY="", VELTO_LLM_SECRET_FORCE_FILE="1",
                   HTTP_PROXY="", http_proxy="", HTTPS_PROXY="", https_proxy="", ALL_PROXY="", all_proxy="")
        inv = Invoker(binary, env)
        inv.call("get_llm_prompt_defaults", {})  # start-up and database creation stay out of the timing
        runtime = {"provider": "ollama", "baseUrl": url, "model": "qwen2.5:7b", "allowInsecureHttp": True}
        times = []
        for i in range(N):
            req = {"task": "auto_punctuate", "segment_uid": f"seg-{i}", "text": f"今天天气很好我们出去走走吧 {i}",
                   "neighbor_context": [{"role": "prev", "text": "上一句话"}, {"role": "next", "text": "下一句话"}],
                   "runtime": runtime}
            dt, out = inv.call("postprocess_auto_punctuate", {"req": req})
            times.append(dt)
        inv.close()
        velto_total = sum(times)
        control.send("take")
        bodies = control.recv()
        assert len(bodies) == N, len(bodies)

        # curl: the same bodies, one process, one connection (--next reuses it).
        curl_total = curl_chat_replay(bodies, url, work)

        med = statistics.median(times)
        q = statistics.quantiles(times, n=100)
        print(f"postprocess_auto_punctuate x{N}: median {med * 1e3:.3f} ms (p90 {q[89] * 1e3:.3f}, "
              f"p99 {q[98] * 1e3:.3f}), total {velto_total:.3f} s")
        print(f"curl, same {N} bodies over one connection: total {curl_total:.3f} s "
              f"({curl_total / N * 1e3:.3f} ms per request)")
        print(f"ratio (velto total / curl total): {velto_total / curl_total:.2f}x (goal <= 1.5x)")
        print(f"ratio (velto median / curl mean): {med / (curl_total / N):.2f}x")
    finally:
        control.send("stop")
        fake.join(timeout=5)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
