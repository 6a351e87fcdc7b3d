#!/usr/bin/env python3
"""postprocess_export_polish of a 120,000-character, 1,200-line body (12
batches) through the real dispatcher, repeated in one `invoke -` process
against an instant loopback chat fake that echoes each batch as its polish,
beside curl posting the same recorded request bodies to the same fake over
one connection. Prints the wall times and their ratio."""
import http.server
import json
import os
import shutil
import socket
import statistics
import sys
import tempfile
import threading

from velto_invoke import Invoker, curl_chat_replay

RUNS = 10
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
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Fake)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = f"http://127.0.0.1:{server.server_address[1]}"
    work = tempfile.mkdtemp(prefix="velto-bench-")
    try:
        env = dict(os.environ, XDG_DATA_HOME=work, DISPLAY="", WAYLAND_DISPLAY="", VELTO_LLM_SECRET_FORCE_FILE="1",
                   HTTP_PROXY="", http_proxy="", HTTPS_PROXY="", https_proxy="", ALL_PROXY="", all_proxy="")
        body = body_text()
        assert len(body) == 119_999, len(body)
        inv = Invoker(binary, env)
        inv.call("get_llm_prompt_defaults", {})  # start-up and database creation stay out of the timing
        req = {"task": "export_polish", "body": body, "lineCount": LINES,
               "runtime": {"provider": "ollama", "baseUrl": url, "model": "qwen2.5:7b", "allowInsecureHttp": True}}
        times = []
        for _ in range(RUNS):
            dt, out = inv.call("postprocess_export_polish", {"req": req})
            assert len(out["punctLines"]) == LINES
            assert len(inv.pushes) == 12, len(inv.pushes)
            times.append(dt)
        inv.close()
        velto_total = sum(times)
        bodies = list(Fake.bodies)
        assert len(bodies) == RUNS * 12, len(bodies)

        curl_total = curl_chat_replay(bodies, url, work)

        print(f"postprocess_export_polish, 119,999 characters in {LINES} lines (12 batches) x{RUNS}: "
              f"median {statistics.median(times) * 1e3:.1f} ms, total {velto_total:.3f} s")
        print(f"curl, the same {len(bodies)} request bodies over one connection: total {curl_total:.3f} s "
              f"({curl_total / RUNS * 1e3:.1f} ms per polish)")
        print(f"ratio (velto total / curl total): {velto_total / curl_total:.2f}x (goal <= 1.3x)")
    finally:
        server.shutdown()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
