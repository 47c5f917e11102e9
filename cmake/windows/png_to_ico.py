#!/usr/bin/env python3
"""Writes a Windows icon file from a square RGBA or RGB PNG, with nothing but
Python's standard library (the build machine need not have an imaging library).

    png_to_ico.py INPUT.png OUTPUT.ico [SIZE ...]      (default 16 24 32 48 256)

Sizes below 256 are 32-bit BMP entries (every Windows since XP reads them);
256 is a PNG entry, as Vista's icons have it. Smaller sizes are averaged from
the source over the area each pixel covers, with alpha premultiplied so that
transparent pixels lend no colour to the edge. OUTPUT appears complete or not
at all.
"""

import os
import struct
import sys
import zlib

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def fail(message):
    sys.exit("png_to_ico: " + message)


def read_png(path):
    """Returns (width, height, rows of RGBA bytes)."""
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(PNG_SIGNATURE):
        fail(f"{path} is not a PNG file")
    at = len(PNG_SIGNATURE)
    header = None
    idat = bytearray()
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if len(body) != length:
            fail(f"{path}: chunk {kind!r} is cut short")
        at += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    if header is None:
        fail(f"{path}: no IHDR chunk")
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        fail(f"{path}: only 8-bit RGB or RGBA PNGs without interlacing are read")
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(bytes(idat))
    stride = width * channels
    if len(raw) != height * (stride + 1):
        fail(f"{path}: the image data has the wrong size")
    rows = []
    previous = bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind = raw[start]
        line = bytearray(raw[start + 1:start + 1 + stride])
        unfilter(kind, line, previous, channels, path)
        rows.append(line)
        previous = line
    if channels == 3:
        rows = [bytearray(b for i in range(0, len(r), 3) for b in (*r[i:i + 3], 255)) for r in rows]
    return width, height, rows


def unfilter(kind, line, previous, bpp, path):
    for i in range(len(line)):
        a = line[i - bpp] if i >= bpp else 0
        b = previous[i]
        c = previous[i - bpp] if i >= bpp else 0
        if kind == 0:
            break
        elif kind == 1:
            line[i] = (line[i] + a) & 0xFF
        elif kind == 2:
            line[i] = (line[i] + b) & 0xFF
        elif kind == 3:
            line[i] = (line[i] + (a + b) // 2) & 0xFF
        elif kind == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            predictor = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
            line[i] = (line[i] + predictor) & 0xFF
        else:
            fail(f"{path}: unknown row filter {kind}")


def weights(source, target):
    """For each target index, the (source index, share) pairs it covers."""
    scale = source / target
    result = []
    for t in range(target):
        lo, hi = t * scale, (t + 1) * scale
        covered = []
        s = int(lo)
        while s < hi and s < source:
            share = min(hi, s + 1) - max(lo, s)
            if share > 0:
                covered.append((s, share / scale))
            s += 1
        result.append(covered)
    return result


def resize(width, height, rows, size):
    """Area-averaged RGBA rows of size x size, from premultiplied colours."""
    premultiplied = []
    for r in rows:
        line = []
        for x in range(width):
            red, green, blue, alpha = r[4 * x:4 * x + 4]
            line.append((red * alpha, green * alpha, blue * alpha, alpha))
        premultiplied.append(line)
    across = weights(width, size)
    down = weights(height, size)
    narrowed = []
    for line in premultiplied:
        out = []
        for covered in across:
            acc = [0.0, 0.0, 0.0, 0.0]
            for s, share in covered:
                pixel = line[s]
                for k in range(4):
                    acc[k] += pixel[k] * share
            out.append(acc)
        narrowed.append(out)
    result = []
    for covered in down:
        line = bytearray()
        for x in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for s, share in covered:
                pixel = narrowed[s][x]
                for k in range(4):
                    acc[k] += pixel[k] * share
            alpha = acc[3]
            if alpha <= 0:
                line += b"\0\0\0\0"
                continue
            colour = [min(255, round(acc[k] / alpha)) for k in range(3)]
            line += bytes(colour + [min(255, round(alpha))])
        result.append(line)
    return result


def png_entry(size, rows):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    raw = b"".join(b"\0" + bytes(r) for r in rows)
    return (PNG_SIGNATURE + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def bmp_entry(size, rows):
    # A DIB with twice the height: the colour rows then the AND mask, both
    # bottom-up; the mask's rows are padded to 32 bits.
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = bytearray()
    for r in reversed(rows):
        for x in range(size):
            red, green, blue, alpha = r[4 * x:4 * x + 4]
            colour += bytes((blue, green, red, alpha))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for r in reversed(rows):
        line = bytearray(mask_stride)
        for x in range(size):
            if r[4 * x + 3] == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    return header + bytes(colour) + bytes(mask)


def main(argv):
    if len(argv) < 3:
        fail("usage: png_to_ico.py INPUT.png OUTPUT.ico [SIZE ...]")
    source, target = argv[1], argv[2]
    sizes = [int(s) for s in argv[3:]] or [16, 24, 32, 48, 256]
    if any(s < 1 or s > 256 for s in sizes):
        fail("sizes lie between 1 and 256")
    width, height, rows = read_png(source)
    if width != height:
        fail(f"{source} is {width} x {height}, not square")
    images = []
    for size in sizes:
        scaled = rows if size == width else resize(width, height, rows, size)
        images.append((size, png_entry(size, scaled) if size >= 256 else bmp_entry(size, scaled)))
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        side = size % 256  # 0 stands for 256
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    partial = target + ".partial"
    with open(partial, "wb") as f:
        f.write(directory)
        for _, data in images:
            f.write(data)
    os.replace(partial, target)


if __name__ == "__main__":
    main(sys.argv)
