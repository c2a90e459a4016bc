#!/usr/bin/python3
"""Writes a PNG picture of random colours.

Usage: noise_png.py WIDTH HEIGHT LEVEL FILE

The picture is WIDTH by HEIGHT pixels of 8-bit RGB noise, its pixel data
deflated at zlib LEVEL (0 stores it, so the file is a little larger than
3 * WIDTH * HEIGHT bytes). Every run draws new noise.
"""

import os
import struct
import sys
import zlib


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def main():
    width, height, level, path = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    rows = b"".join(b"\0" + os.urandom(3 * width) for _ in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", header))
        out.write(chunk(b"IDAT", zlib.compress(rows, level)))
        out.write(chunk(b"IEND", b""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
