#!/usr/bin/env python3
"""postprocess_export_polish of a 120,000-character, 1,200-line body (12 batches)
through the real dispatcher, repeated in one `invoke -` process against an
instant loopback chat fake that echoes each batch as its polish (in a process
of its own, so that the harness reading the command's output never holds up
its answers), each followed by curl posting the same recorded request bodies
to the same fake over one connection, its twelve transfers timed by curl
itself (no process start). A shared machine makes single runs of either wander
by a factor of two: the verdict is the ratio of the medians per polish. Also
prints the application's CPU time per batch."""
import http.server
import json
import os
import shutil
import socket
import statistics
import sys
import tempfile

from velto_invoke import Invoker, curl_chat_replay, start_loopback_fake

RUNS = 41
LINES = 1200
MARKER = "语段内换行保留）：\n"


class Fake(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # keep-alive, as a real service
    bodies = []

    def setup(self):
        super().setup()
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        Fake.bodies.append(body)
        prompt = json.loads(body)["messages"][1]["content"]
        lines = prompt[prompt.rfind(MARKER) + len(MARKER):].split("\x1e")
        content = json.dumps({"lines": lines, "break_after_line": [len(lines) - 1]}, ensure_ascii=False)
        reply = json.dumps({"choices": [{"message": {"role": "assistant", "content": content},
                                         "finish_reason": "stop"}]}, ensure_ascii=False).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


def body_text():
    # 1,200 lines of 99 characters and 1,199 line feeds: 119,999 characters.
    base = "今天我们讲一讲传统手工艺的传承与保护这个话题大家都很关心其中涉及很多具体问题"
    lines = []
    for i in range(LINES):
        tag = f"第{i}行"
        lines.append((tag + base * 3)[:99])
    return "\n".join(lines)


def main():
    binary = sys.argv[1]
    work = tempfile.mkdtemp(prefix="velto-bench-")
    url, control, fake = start_loopback_fake(Fake)

    def take_bodies():
        control.send("take")
        return control.recv()
    try:
        env = dict(os.environ, XDG_DATA_HOME=work, DISPLAY="", WAYLAND_DISPLAY="", VELTO_LLM_SECRET_FORCE_FILE="1",
                   HTTP_PROXY="", http_proxy="", HTTPS_PROXY="", https_proxy="", ALL_PROXY="", all_proxy="")
        body = body_text()
        assert len(body) == 119_999, len(body)
        inv = Invoker(binary, env)
        inv.call("get_llm_prompt_defaults", {})  # start-up and database creation stay out of the timing
        req = {"task": "export_polish", "body": body, "lineCount": LINES,
               "runtime": {"provider": "ollama", "baseUrl": url, "model": "qwen2.5:7b", "allowInsecureHttp": True}}
        inv.call("postprocess_export_polish", {"req": req})  # warm: connection, prompts, caches

        def cpu_seconds(pid):
            # Every thread's run time in nanoseconds (the process's tick
            # counts are too coarse for a few milliseconds).
            total = 0
            for task in os.listdir(f"/proc/{pid}/task"):
                try:
                    with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                        total += int(f.read().split()[0])
                except FileNotFoundError:
                    pass  # a thread that ended meanwhile
            return total / 1e9

        # Interleaved: each polish, then curl with its twelve bodies, so a
        # busy moment of the machine falls on both alike.
        ours, theirs = [], []
        cpu = 0.0
        for _ in range(RUNS):
            take_bodies()
            c0 = cpu_seconds(inv.p.pid)
            dt, out = inv.call("postprocess_export_polish", {"req": req})
            cpu += cpu_seconds(inv.p.pid) - c0
            assert len(out["punctLines"]) == LINES
            assert len(inv.pushes) == 12, len(inv.pushes)
            ours.append(dt)
            bodies = take_bodies()
            assert len(bodies) == 12, len(bodies)
            transfers = curl_chat_replay(bodies, url, work, per_transfer=True)
            assert len(transfers) == 12, len(transfers)
            theirs.append(sum(transfers))
        inv.close()

        spread = lambda xs: (f"min {min(xs) * 1e3:.1f} / median {statistics.median(xs) * 1e3:.1f} / "
                             f"max {max(xs) * 1e3:.1f} ms")
        print(f"postprocess_export_polish, 119,999 characters in {LINES} lines (12 batches) x{RUNS}: {spread(ours)}")
        print(f"curl, each polish's 12 request bodies over one connection (curl's own transfer times): {spread(theirs)}")
        print(f"CPU of the application: {cpu / RUNS * 1e3:.1f} ms per polish, {cpu / RUNS / 12 * 1e3:.2f} ms per batch "
              f"(everything the process did, the command's own transport included)")
        print(f"ratio of the medians: {statistics.median(ours) / statistics.median(theirs):.2f}x (goal <= 1.3x)")
    finally:
        fake.terminate()
        fake.join()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
