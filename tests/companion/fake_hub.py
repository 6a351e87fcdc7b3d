#!/usr/bin/env python3
"""A model hub on loopback for the companion's preparation: two models.
  velto-test/gone   lists config.yaml but answers 404 for it
  velto-test/cut    sends half of model.onnx, then drops the connection, every time
Prints the port it listens on, then serves until killed.
"""
import json
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlparse

MODELS = {
    "velto-test/gone": {"config.yaml": b"frontend: x\n", "model.onnx": b"m" * 4096, "tokens.txt": b"a 0\n"},
    "velto-test/cut": {"model.onnx": b"c" * 200000, "tokens.txt": b"a 0\n"},
}
MISSING = {("velto-test/gone", "config.yaml")}
CUT = {("velto-test/cut", "model.onnx")}


class Hub(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, status, body, ctype="application/json"):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urlparse(self.path)
        q = parse_qs(url.query)
        prefix = "/api/v1/models/"
        if not url.path.startswith(prefix):
            return self.send(404, b"{}")
        rest = url.path[len(prefix):]
        if rest.endswith("/repo/files"):
            model = rest[: -len("/repo/files")]
            if model not in MODELS:
                return self.send(404, b'{"Code":404}')
            files = [{"Path": p, "Type": "blob", "Size": len(b)} for p, b in MODELS[model].items()]
            return self.send(200, json.dumps({"Code": 200, "Data": {"Files": files}}).encode())
        if rest.endswith("/repo"):
            model = rest[: -len("/repo")]
            path = q.get("FilePath", [""])[0]
            if model not in MODELS or path not in MODELS[model] or (model, path) in MISSING:
                return self.send(404, b'{"Code":404,"Message":"file not found"}')
            body = MODELS[model][path]
            if (model, path) in CUT:
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body[: len(body) // 2])
                self.wfile.flush()
                self.close_connection = True
                return
            return self.send(200, body, "application/octet-stream")
        return self.send(404, b"{}")


server = ThreadingHTTPServer(("127.0.0.1", 0), Hub)
print(server.server_address[1], flush=True)
server.serve_forever()
