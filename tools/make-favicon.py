#!/usr/bin/env python3
"""Writes the application icon: a white "T" on the primary colour, as 48, 32
and 16 pixel images with 8 bits per pixel (palette of 256 entries) in one ICO
file. Run once; the result is committed as src/web/assets/modern/favicon.ico."""
import struct
import sys

PALETTE = [(0, 0, 0), (0x83, 0x1f, 0x82), (255, 255, 255)] + [(0, 0, 0)] * 253


def image(size):
    # Index 1 on a rounded square, index 2 for the letter, 0 (transparent) outside.
    rows = []
    bar = max(2, size // 6)
    margin = size // 8
    for y in range(size):
        row = []
        for x in range(size):
            inside = margin // 2 <= x < size - margin // 2 and margin // 2 <= y < size - margin // 2
            top_bar = margin + bar // 2 <= y < margin + bar // 2 + bar and margin <= x < size - margin
            stem = abs(x - size // 2 + 0.5) < bar / 2 and margin + bar // 2 <= y < size - margin
            row.append(2 if inside and (top_bar or stem) else (1 if inside else 0))
        rows.append(row)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 8, 0, 0, 0, 0, 256, 0)
    palette = b"".join(struct.pack("BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    pixels = b"".join(bytes(rows[y]) for y in range(size - 1, -1, -1))  # bottom-up
    mask_stride = ((size + 31) // 32) * 4
    mask = b""
    for y in range(size - 1, -1, -1):
        bits = bytearray(mask_stride)
        for x in range(size):
            if rows[y][x] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(bits)
    return header + palette + pixels + mask


def main(path):
    sizes = [48, 32, 16]
    images = [image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 8, len(data), offset)
        offset += len(data)
    with open(path, "wb") as f:
        f.write(out + b"".join(images))


if __name__ == "__main__":
    main(sys.argv[1])
