#!/usr/bin/env python3
"""Builds the ZIP archives of the runtime installation tests.

  runtime OUT EXE MODE [REL]   a runtime: EXE stored at REL (default
                               velto-asr-sidecar) without Unix modes, its
                               mode.txt, the resources under _internal/ and a
                               padding file given by --pad BYTES
  traversal OUT                an entry named ../x
  many OUT N                   N small entries
  bzip2 OUT                    one bzip2-compressed entry
  sizes OUT                    a folder and a file whose declared sizes add up
                               to more than 6 GiB
  links OUT                    a symbolic link and a file of mode 0777
  liar OUT                     a stored entry whose header declares fewer
                               bytes than it holds
"""
import os
import random
import struct
import sys
import zipfile


def plain(name, data=b"x"):
    info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
    info.create_system = 0  # no Unix modes recorded
    info.compress_type = zipfile.ZIP_DEFLATED
    return info, data


def runtime(out, exe, mode, rel="velto-asr-sidecar", pad=0):
    with zipfile.ZipFile(out, "w") as z:
        with open(exe, "rb") as f:
            info, _ = plain(rel)
            z.writestr(info, f.read())
        z.writestr(*plain(os.path.join(os.path.dirname(rel), "mode.txt"), mode.encode()))
        base = os.path.dirname(rel)
        for name, data in (("_internal/funasr/version.txt", b"1.2.7\n"), ("_internal/ffmpeg", b"ffmpeg"),
                           ("_internal/ffprobe", b"ffprobe")):
            z.writestr(*plain(os.path.join(base, name), data))
        if pad:
            info = zipfile.ZipInfo("_internal/padding.bin", date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_STORED
            z.writestr(info, random.Random(7).randbytes(pad))


def traversal(out):
    with zipfile.ZipFile(out, "w") as z:
        z.writestr("ok.txt", b"fine")
        z.writestr("../x", b"escaped")


def many(out, n):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
        for i in range(n):
            z.writestr(f"f/{i:05d}.txt", b"e")


def bzip2(out):
    with zipfile.ZipFile(out, "w") as z:
        z.writestr("a.txt", b"aaaa" * 100, compress_type=zipfile.ZIP_BZIP2)


def sizes(out):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
        z.writestr("d/", b"")
        z.writestr("f.bin", b"small")
    # Patch the central directory: each entry declares 0xFFFFFFF0 bytes.
    data = bytearray(open(out, "rb").read())
    at = 0
    while True:
        at = data.find(b"PK\x01\x02", at)
        if at < 0:
            break
        struct.pack_into("<I", data, at + 24, 0xFFFFFFF0)
        at += 4
    open(out, "wb").write(bytes(data))


def links(out):
    with zipfile.ZipFile(out, "w") as z:
        link = zipfile.ZipInfo("link", date_time=(2024, 1, 1, 0, 0, 0))
        link.create_system = 3
        link.external_attr = (0o120777 << 16)
        z.writestr(link, b"/etc/passwd")
        wide = zipfile.ZipInfo("wide.sh", date_time=(2024, 1, 1, 0, 0, 0))
        wide.create_system = 3
        wide.external_attr = (0o100777 << 16)
        z.writestr(wide, b"#!/bin/sh\n")


def liar(out):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
        z.writestr("big.bin", b"A" * 4096)
    data = bytearray(open(out, "rb").read())
    for sig, offset in ((b"PK\x03\x04", 22), (b"PK\x01\x02", 24)):
        at = data.find(sig)
        struct.pack_into("<I", data, at + offset, 16)  # uncompressed size: 16
    open(out, "wb").write(bytes(data))


def main(argv):
    kind, out = argv[1], argv[2]
    if kind == "runtime":
        pad = 0
        args = argv[3:]
        if "--pad" in args:
            i = args.index("--pad")
            pad = int(args[i + 1])
            del args[i:i + 2]
        runtime(out, *args, pad=pad)
    elif kind == "traversal":
        traversal(out)
    elif kind == "many":
        many(out, int(argv[3]))
    elif kind == "bzip2":
        bzip2(out)
    elif kind == "sizes":
        sizes(out)
    elif kind == "links":
        links(out)
    elif kind == "liar":
        liar(out)
    else:
        sys.exit("unknown kind " + kind)


if __name__ == "__main__":
    main(sys.argv)
