#!/usr/bin/env python3
"""Writes an image pack resource from its documented layout alone, so the tests
can hold the C++ reader and writer against a second, unrelated implementation.

usage: make_pack.py OUT ID[:AUX]=FILE ...

The images go back to back in the order given, then the index table in the
same order (12 bytes each: i32 id, u32 aux, i32 offset, little-endian), the
whole payload XORed with the SHA-1 digest of the plain payload repeated from
byte 0, then that digest.
"""

import hashlib
import struct
import sys


def seal(plain):
    """The resource for a plain payload: scrambled, then the digest."""
    digest = hashlib.sha1(plain).digest()
    scrambled = bytes(b ^ digest[i % 20] for i, b in enumerate(plain))
    return scrambled + digest


def build(images):
    blobs = b""
    table = b""
    for image_id, aux, data in images:
        table += struct.pack("<iIi", image_id, aux, len(blobs))
        blobs += data
    return seal(blobs + table)


def parse(arg):
    key, _, path = arg.partition("=")
    image_id, _, aux = key.partition(":")
    with open(path, "rb") as f:
        return int(image_id), int(aux or "0"), f.read()


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], "wb") as f:
        f.write(build([parse(a) for a in argv[2:]]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
