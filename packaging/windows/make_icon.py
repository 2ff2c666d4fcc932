#!/usr/bin/env python3
"""Draws Marram's icon (white wireless arcs on a blue rounded square) and
writes it as a Windows icon file with 16, 24, 32 and 48 pixel images.

Usage: make_icon.py OUTPUT.ico

Each image is drawn at its own size (4x4 samples a pixel), as 32-bit BGRA
with its AND mask, the form every Windows version reads.
"""

import math
import struct
import sys

SIZES = (16, 24, 32, 48)
SAMPLES = 4
BLUE = (0x1F, 0x6F, 0xC5)  # RGB
WHITE = (0xFF, 0xFF, 0xFF)


def coverage(x, y):
    """What covers the point (x, y) of the unit square: None, 'tile' or 'mark'."""
    # The rounded square.
    radius = 0.2
    dx = max(abs(x - 0.5) - (0.5 - radius), 0.0)
    dy = max(abs(y - 0.5) - (0.5 - radius), 0.0)
    if dx * dx + dy * dy > radius * radius:
        return None
    # The mark: a dot and three arcs of 90 degrees around it, opening upwards.
    cx, cy = 0.5, 0.78
    r = math.hypot(x - cx, y - cy)
    if r <= 0.08:
        return "mark"
    angle = math.degrees(math.atan2(cy - y, x - cx))
    if 45.0 <= angle <= 135.0:
        for middle in (0.25, 0.42, 0.59):
            if abs(r - middle) <= 0.055:
                return "mark"
    return "tile"


def pixels(size):
    """Rows of (b, g, r, a), top row first."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            tile = mark = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    what = coverage((px + (sx + 0.5) / SAMPLES) / size, (py + (sy + 0.5) / SAMPLES) / size)
                    tile += what is not None
                    mark += what == "mark"
            n = SAMPLES * SAMPLES
            alpha = tile / n
            if tile == 0:
                row.append((0, 0, 0, 0))
                continue
            share = mark / tile
            rgb = [round(BLUE[i] * (1 - share) + WHITE[i] * share) for i in range(3)]
            row.append((rgb[2], rgb[1], rgb[0], round(alpha * 255)))
        rows.append(row)
    return rows


def bitmap(size):
    rows = pixels(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(bytes(p) for row in reversed(rows) for p in row)
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, p in enumerate(row):
            if p[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + colour + bytes(mask)


def main():
    images = [bitmap(size) for size in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    out += b"".join(images)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
