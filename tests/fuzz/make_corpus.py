#!/usr/bin/env python3
"""Writes the seed corpora under tests/fuzz/corpus/<target>/.

The seeds are checked in; run this again after changing it. Every seed is built
from the file formats as the headers describe them, not by the code under test.
"""
import bz2
import hashlib
import pathlib
import random
import re
import struct
import sys
import zlib

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
CORPUS = HERE / "corpus"


def write(target, name, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


# --- manifest ------------------------------------------------------------------

HASH = "d41d8cd98f00b204e9800998ecf8427e"


def entry(element, path, extra="", digest=HASH):
    return f'<{element} path="{path}" hash="{digest}" {extra}/>'


def manifest(body, ts="5A1B2C3D"):
    return f'<files><info timestamp="{ts}"/>{body}</files>'


def manifest_seeds():
    seeds = {
        "only-timestamp": manifest(""),
        "ordinary": manifest(
            entry("file", "a.txt", 'size="12"')
            + entry("critical", "bin\\game.exe", 'size="7"')
            + entry("file", "data\\x.pak", 'size="1" once="0"')
        ),
        "self": manifest(
            entry("self", "launcher.exe", 'size="3"') + entry("file", "a", 'size="1"')
        ),
        "sizes": manifest(
            entry("file", "a", 'size="12abc"')
            + entry("file", "b", 'size="0x10"')
            + entry("file", "c", 'size="9223372036854775807"')
            + entry("file", "d", 'size="-1"', HASH.upper())
        ),
        "non-ascii": manifest(entry("file", "d\u00e1ta\\\u6587.txt", 'size="5"')),
        "cut": '<files><info timestamp="1"/>' + entry("file", "a", 'size="1"'),
        "escape": manifest(entry("file", "..\\x.dll")),
        "negative-timestamp": manifest(entry("file", "a"), ts="8000000000000000"),
        # The target also reads its input as one response header line.
        "header": "Content-Length: 276\r\n",
    }
    for name, text in seeds.items():
        write("manifest", name, text.encode("utf-8"))


# --- decoder -------------------------------------------------------------------
# Must match SeedContents() in decoder_fuzzer.cpp: digest indexes 0-4.

LINES = b"".join(b"line %d\n" % (i % 1000) for i in range(200000))
CONTENTS = [b"", b"alpha", b"x" * 70000, LINES, b"beta"]


def entry_byte(digest, size, path):
    return bytes([(path << 6) | (size << 3) | digest])


def decoder_input(entries, chunk_lengths, body):
    out = bytes([len(entries)]) + b"".join(entry_byte(*e) for e in entries)
    out += bytes([len(chunk_lengths)])
    out += b"".join(struct.pack("<H", n) for n in chunk_lengths)
    return out + body


def spelling(magic, size):
    """Bytes whose bzip2 blocks hold magic 105 bits after their own block magic:
    the map of used byte groups spells its first 16 bits, the maps of the first
    two used groups the rest."""
    alphabet = []
    used = 0
    for group in range(16):
        if not (magic >> (47 - group)) & 1:
            continue
        bits = (magic >> (16 - 16 * used)) & 0xFFFF if used < 2 else 0x8000
        used += 1
        alphabet += [group * 16 + b for b in range(16) if (bits >> (15 - b)) & 1]
    rng = random.Random(magic)
    out = bytearray()
    while len(out) < size:
        c = alphabet[rng.randrange(len(alphabet))]
        if len(out) < 3 or out[-1] != c or out[-2] != c or out[-3] != c:
            out.append(c)
    # Every byte of the alphabet in every block.
    for i in range(0, size, 5000):
        out[i : i + len(alphabet)] = bytes(alphabet)
    return bytes(out[:size])


def decoder_seeds():
    streams = [bz2.compress(c, 9) for c in CONTENTS]
    write("decoder", "one-file", decoder_input([(1, 2, 0)], [], streams[1]))
    body = streams[0] + streams[1] + streams[2]
    write(
        "decoder",
        "three-files-split",
        decoder_input([(0, 0, 0), (1, 2, 1), (2, 4, 2)], [7, len(streams[0]) + 3], body),
    )
    write("decoder", "large", decoder_input([(3, 5, 0), (4, 2, 1)], [100], streams[3] + streams[4]))
    write("decoder", "nothing-asked", decoder_input([], [], b"<html>404</html>"))
    write("decoder", "trailing-junk", decoder_input([(1, 2, 0)], [], streams[1] + b"junk"))
    write(
        "decoder",
        "same-file-twice",
        decoder_input([(1, 2, 2), (4, 2, 3)], [1, 1, 1], streams[1] + streams[4]),
    )
    write("decoder", "mismatch", decoder_input([(5, 1, 0)], [], streams[4]))
    # Files of exactly one and two decoder blocks (64 KiB): no digest matches,
    # the contents are still compared.
    blocks = bz2.compress(b"y" * 65536, 9) + bz2.compress(bytes(range(256)) * 512, 9)
    write("decoder", "whole-blocks", decoder_input([(5, 4, 0), (5, 4, 1)], [3], blocks))
    # Blocks whose symbol maps spell a false end magic, then a false block
    # magic: both decoders must still agree.
    planted = bz2.compress(spelling(0x177245385090, 110000), 1) + bz2.compress(
        spelling(0x314159265359, 110000), 1
    )
    write("decoder", "false-magics", decoder_input([(5, 4, 0), (5, 4, 1)], [], planted))
    # Decodes past the target's 16 MiB file limit: the write fails mid-file.
    zeros = bz2.compress(b"\0" * (20 << 20), 9)
    write("decoder", "past-file-limit", decoder_input([(1, 2, 0), (4, 2, 1)], [], zeros + streams[4]))


# --- settings ------------------------------------------------------------------


def settings_pad():
    text = (ROOT / "config" / "SettingsPad.cpp").read_text()
    table = text[text.index("{") : text.index("};")]
    values = [int(v, 16) for v in re.findall(r"0x([0-9A-Fa-f]{2})", table)]
    assert len(values) == 512, len(values)
    return values


def settings_block(records, extra=b""):
    plain = b""
    for r in records:
        units = r.encode("utf-16-le")
        plain += struct.pack("<H", len(units) // 2) + units
    plain += extra
    pad = settings_pad()
    return bytes(b ^ pad[i % 512] for i, b in enumerate(plain))


SAMPLE = ["reserved", "https://updates.korvessa.example/client/", "Korvessa Online", "0", "1",
          "bin\\game.exe"]


def settings_seeds():
    write("settings", "sample", settings_block(SAMPLE))
    write("settings", "empty-records", settings_block([""] * 6))
    write("settings", "trailing", settings_block(SAMPLE, b"\x01\x02\x03"))
    write("settings", "short", settings_block(SAMPLE)[:-3])
    # The network record, a seventh record of lines after a versioned tag.
    network = ("korvessa-network 1\nretries=3\nmirror=https://m1.example/\n"
               "mirror=http://127.0.0.1:81/\nlimit-rate=2M\nno-batch=1")
    write("settings", "network", settings_block(SAMPLE + [network]))
    write("settings", "network-malformed",
          settings_block(SAMPLE + ["korvessa-network 1\nretries=101\nmirror=ftp://m/"]))
    write("settings", "network-newer", settings_block(SAMPLE + ["korvessa-network 2\nrate-plan=x"]))
    write("settings", "network-cut", settings_block(SAMPLE + [network])[:-5])


# --- resource archive ------------------------------------------------------------


def archive(program, resources):
    """resources: (type, id or name, bytes) in directory order."""
    data = b""
    directory = b""
    start = len(program)
    for rtype, key, block in resources:
        name = key.encode("utf-16-le") if isinstance(key, str) else b""
        rid = 0 if isinstance(key, str) else key
        directory += struct.pack("<HHHHQQ", rtype, len(name) // 2, rid, 0, start + len(data),
                                 len(block))
        directory += name
        data += block
    dir_offset = start + len(data)
    footer = struct.pack("<QQQII", start, dir_offset, len(directory), len(resources), 1)
    return program + data + directory + footer + b"KORVRES1"


def string_block(strings):
    out = b""
    for s in strings + [""] * (16 - len(strings)):
        units = s.encode("utf-16-le")
        out += struct.pack("<H", len(units) // 2) + units
    return out


def pe_program(size):
    """PE32+ headers (16 data directories, no sections), filled up to size."""
    optional = struct.pack("<H", 0x20B) + b"\0" * 106 + struct.pack("<I", 16) + b"\0" * 128
    headers = b"MZ" + b"\0" * 58 + struct.pack("<I", 0x40)
    headers += b"PE\0\0" + struct.pack("<HHIIIHH", 0x8664, 0, 0, 0, 0, len(optional), 0x0102)
    headers += optional
    return headers + b"x" * (size - len(headers))


def signed(image, table_size):
    """Pads to 8 bytes and appends a certificate table named by data directory 4."""
    image += b"\0" * (-len(image) % 8)
    entry = 0x40 + 24 + 112 + 8 * 4
    table = struct.pack("<IHH", table_size, 0x0200, 0x0002) + b"C" * (table_size - 8)
    return image[:entry] + struct.pack("<II", len(image), table_size) + image[entry + 8:] + table


def resource_seeds():
    program = b"\x7fELF" + b"\0" * 60
    write("resource_archive", "no-archive", program)
    write("resource_archive", "empty-archive", archive(program, []))
    write(
        "resource_archive",
        "launcher",
        archive(
            program,
            [
                (10, 64832, settings_block(SAMPLE)),
                (6, 1, string_block(["Candara|Candara", "Checking files"])),
                (10, "LOGO", b"\x89PNG"),
                (10, "logo", b"second"),
                (10, 64832, b"shadowed"),
            ],
        ),
    )
    pe = archive(pe_program(403), [(10, 64832, settings_block(SAMPLE)), (10, "LOGO", b"\x89PNG")])
    write("resource_archive", "signed-exe", signed(pe, 64))


# --- image pack ------------------------------------------------------------------
# Packs come from tests/tools/make_pack.py, the writer the tests already hold
# against the C++ one.


def make_pack_module():
    # No __pycache__ left in the source tree.
    sys.dont_write_bytecode = True
    sys.path.insert(0, str(ROOT / "tests" / "tools"))
    import make_pack

    return make_pack


def png(width, height, rgb=(200, 30, 30)):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    rows = b"".join(b"\0" + bytes(rgb) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def image_pack_seeds():
    make_pack = make_pack_module()
    red, green = png(1, 1), png(3, 2, (10, 200, 10))
    one = make_pack.build([(1, 0, red)])
    write("image_pack", "one-image", one)
    # A repeated id (the later one wins), a negative id, an aux value.
    write("image_pack", "three-images",
          make_pack.build([(10, 0, red), (-3, 0xFFFFFFFF, green), (10, 7, png(2, 2))]))
    write("image_pack", "not-a-png", make_pack.build([(5, 0, b"not a PNG at all")]))
    write("image_pack", "cut", one[:-5])
    damaged = bytearray(one)
    damaged[20] ^= 0x40
    write("image_pack", "damaged-payload", bytes(damaged))
    write("image_pack", "shorter-than-trailer", b"x" * 10)
    write("image_pack", "trailer-only", make_pack.seal(b""))

    def entry(image_id, offset):
        return struct.pack("<iIi", image_id, 0, offset)

    # Sealed, so only the index walk refuses them.
    write("image_pack", "no-offset-zero", make_pack.seal(red + entry(1, 4) + entry(2, 8)))
    write("image_pack", "negative-offset", make_pack.seal(red + entry(1, 0) + entry(2, -1)))
    write("image_pack", "offset-past-payload", make_pack.seal(red + entry(1, 0) + entry(2, 1 << 20)))
    write("image_pack", "offset-at-payload-end", make_pack.seal(red + entry(1, 0) + entry(2, len(red) + 24)))
    # Accepted, but the images overlap: the writer cannot give these bytes back.
    write("image_pack", "overlapping", make_pack.seal(red + entry(1, 0) + entry(2, 16) + entry(3, 8)))


def main():
    manifest_seeds()
    decoder_seeds()
    settings_seeds()
    resource_seeds()
    image_pack_seeds()


if __name__ == "__main__":
    main()
