#!/usr/bin/env python3
"""Stage-B proofreading of 3,000 segments the way the page sends it: local
batches of at most 8 segments and 3,000 characters, one
postprocess_stage_b_proofread call after another through the real
dispatcher, against a fake model on loopback that answers after 50 ms.
Goal: the whole run within batches x 70 ms."""
import json, os, re, shutil, socket, sys, tempfile, threading, time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from velto_invoke import Invoker

SEGMENTS = 3000
MAX_SEGMENTS = 8
MAX_CHARS = 3000
DELAY = 0.05
UID_LINE = re.compile(r"^- uid=(\S+) \[[^\]]*\] (.*)$", re.M)


class FakeModel(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def setup(self):
        super().setup()
        # Headers and body leave in two writes; without this the client's
        # delayed acknowledgement would add ~40 ms to every answer.
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def do_POST(self):
        body = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
        user = [m["content"] for m in body["messages"] if m["role"] == "user"][-1]
        ops = [{"op": "update_text", "uid": u, "text": t + "。", "evidence": {"type": "punctuation", "ref": "补标点"}}
               for u, t in UID_LINE.findall(user)]
        time.sleep(DELAY)
        content = json.dumps({"ops": ops}, ensure_ascii=False)
        out = json.dumps({"id": "x", "object": "chat.completion",
                          "choices": [{"index": 0, "message": {"role": "assistant", "content": content},
                                       "finish_reason": "stop"}]}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(out)))
        self.end_headers()
        self.wfile.write(out)


def chunks(items):
    """The page's plan: close a chunk at 8 segments or before 3,000 characters."""
    out, cur, chars = [], [], 0
    for it in items:
        n = len(it["text"].strip())
        if len(cur) >= MAX_SEGMENTS or (cur and chars + n > MAX_CHARS):
            out.append(cur)
            cur, chars = [], 0
        cur.append(it)
        chars += n
    if cur:
        out.append(cur)
    return out


def main():
    binary = os.path.join(sys.argv[1], "velto-desktop")
    server = ThreadingHTTPServer(("127.0.0.1", 0), FakeModel)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = tempfile.mkdtemp(prefix="velto-bench-stageb-")
    try:
        items = [{"uid": f"seg-{i}", "startSec": i * 2.0, "endSec": i * 2.0 + 1.9, "text": f"今天讨论第{i}段的问题"}
                 for i in range(SEGMENTS)]
        plan = chunks(items)
        runtime = {"provider": "Ollama", "baseUrl": f"http://127.0.0.1:{server.server_port}/v1", "model": "m",
                   "apiKey": "ollama-local", "allowInsecureHttp": True}
        inv = Invoker(binary, dict(os.environ, XDG_DATA_HOME=base))
        inv.call("correction_stable_rules_list", {})  # opens the data root before the clock
        t0 = time.perf_counter()
        changed = 0
        for k, chunk in enumerate(plan):
            _, reply = inv.call("postprocess_stage_b_proofread",
                                {"req": {"task": "stage_b_proofread", "request_id": f"b{k}", "segments": chunk,
                                         "runtime": runtime}})
            changed += len(reply.get("items", []))
        total = time.perf_counter() - t0
        inv.close()
        goal = len(plan) * 0.070
        print(f"stage B: {SEGMENTS} segments in {len(plan)} batches, {changed} proposals, "
              f"total {total * 1000:.0f} ms (goal <= {goal * 1000:.0f} ms, {total / goal:.2f}x of the goal; "
              f"per batch {total / len(plan) * 1000:.1f} ms with the model's 50 ms)")
    finally:
        server.shutdown()
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    main()
