#!/usr/bin/env python3
"""Writes a bundle ZIP as a hostile sender might: entries from text, base64
or another archive's entries, then header fields patched in place.

Reads one JSON object on stdin:
  {"out": PATH,
   "entries": [{"name": N, "text": T | "b64": B | "file": PATH | "from": [ZIP, ENTRY],
                "store": false,
                "size": declared uncompressed size, "crc": CRC-32, "method": M}]}
Patched fields are written into both the local and the central header.
"""
import base64
import json
import struct
import sys
import zipfile


def entry_bytes(e):
    if "text" in e:
        return e["text"].encode("utf-8")
    if "b64" in e:
        return base64.b64decode(e["b64"])
    if "file" in e:
        return open(e["file"], "rb").read()
    src, name = e["from"]
    with zipfile.ZipFile(src) as z:
        return z.read(name)


def patch(path, patches):
    data = bytearray(open(path, "rb").read())
    eocd = data.rfind(b"PK\x05\x06")
    count, cd_size, cd_offset = struct.unpack_from("<HII", data, eocd + 10)
    pos = cd_offset
    for _ in range(count):
        name_len, extra_len, comment_len = struct.unpack_from("<HHH", data, pos + 28)
        name = data[pos + 46:pos + 46 + name_len].decode("utf-8")
        local = struct.unpack_from("<I", data, pos + 42)[0]
        p = patches.get(name, {})
        if "method" in p:
            struct.pack_into("<H", data, pos + 10, p["method"])
            struct.pack_into("<H", data, local + 8, p["method"])
        if "crc" in p:
            struct.pack_into("<I", data, pos + 16, p["crc"])
            struct.pack_into("<I", data, local + 14, p["crc"])
        if "size" in p:
            struct.pack_into("<I", data, pos + 24, p["size"])
            struct.pack_into("<I", data, local + 22, p["size"])
        pos += 46 + name_len + extra_len + comment_len
    open(path, "wb").write(bytes(data))


def main():
    spec = json.load(sys.stdin)
    patches = {}
    with zipfile.ZipFile(spec["out"], "w") as z:
        for e in spec["entries"]:
            info = zipfile.ZipInfo(e["name"], date_time=(1980, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_STORED if e.get("store") else zipfile.ZIP_DEFLATED
            z.writestr(info, entry_bytes(e))
            p = {k: e[k] for k in ("size", "crc", "method") if k in e}
            if p:
                patches[e["name"]] = p
    if patches:
        patch(spec["out"], patches)


if __name__ == "__main__":
    main()
