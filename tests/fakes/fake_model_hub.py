#!/usr/bin/env python3
"""A fake of the model hub the companion downloads from (ModelScope's file
routes): serves every file under ROOT/<namespace>/<name>/ for that model id,
slowly (so progress can be watched) and with byte ranges.

    fake_model_hub.py ROOT [--port N] [--rate BYTES_PER_SECOND]

Prints "listening <port>" once bound.
"""
import hashlib
import http.server
import json
import os
import sys
import time
import urllib.parse


def main():
    root = sys.argv[1]
    port = 0
    rate = 1 << 20
    args = sys.argv[2:]
    for i in range(0, len(args) - 1, 2):
        if args[i] == "--port":
            port = int(args[i + 1])
        if args[i] == "--rate":
            rate = int(args[i + 1])

    def model_dir(model_id):
        parts = model_id.split("/")
        if len(parts) != 2 or any(p in ("", ".", "..") for p in parts):
            return None
        d = os.path.join(root, *parts)
        return d if os.path.isdir(d) else None

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def send_json(self, status, doc):
            body = json.dumps(doc).encode()
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            url = urllib.parse.urlsplit(self.path)
            q = urllib.parse.parse_qs(url.query)
            path = urllib.parse.unquote(url.path)
            prefix = "/api/v1/models/"
            if not path.startswith(prefix):
                return self.send_json(404, {"Message": "not found"})
            rest = path[len(prefix):]
            if rest.endswith("/repo/files"):
                d = model_dir(rest[: -len("/repo/files")])
                if d is None:
                    return self.send_json(404, {"Message": "no such model"})
                files = []
                for name in sorted(os.listdir(d)):
                    p = os.path.join(d, name)
                    with open(p, "rb") as f:
                        digest = hashlib.sha256(f.read()).hexdigest()
                    files.append({"Type": "blob", "Path": name, "Size": os.path.getsize(p), "Sha256": digest})
                return self.send_json(200, {"Code": 200, "Data": {"Files": files}})
            if rest.endswith("/repo"):
                d = model_dir(rest[: -len("/repo")])
                name = (q.get("FilePath") or [""])[0]
                if d is None or "/" in name or name in ("", ".", ".."):
                    return self.send_json(404, {"Message": "no such file"})
                p = os.path.join(d, name)
                if not os.path.isfile(p):
                    return self.send_json(404, {"Message": "no such file"})
                size = os.path.getsize(p)
                start = 0
                rng = self.headers.get("Range", "")
                if rng.startswith("bytes=") and rng[6:].split("-")[0].isdigit():
                    start = int(rng[6:].split("-")[0])
                if start >= size and size > 0:
                    self.send_response(416)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                self.send_response(206 if start > 0 else 200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(size - start))
                if start > 0:
                    self.send_header("Content-Range", f"bytes {start}-{size - 1}/{size}")
                self.end_headers()
                chunk = max(1, rate // 10)
                with open(p, "rb") as f:
                    f.seek(start)
                    while True:
                        data = f.read(chunk)
                        if not data:
                            break
                        try:
                            self.wfile.write(data)
                            self.wfile.flush()
                        except (BrokenPipeError, ConnectionResetError):
                            return
                        time.sleep(0.1)
                return
            return self.send_json(404, {"Message": "not found"})

    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    print(f"listening {server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
