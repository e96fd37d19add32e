#!/usr/bin/python3
"""Writes the report tree's images beside this script: the two banner
pictures (baseline JPEG) and the three event-type icons (GIF).

The pictures are drawn here from nothing, so the script needs no image
library: the GIF encoder sends literal LZW codes only, the JPEG encoder
paints each 8x8 block in one colour, so that every block is its DC term.

Run:  /usr/bin/python3 make_images.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


# ---- GIF -------------------------------------------------------------------

def gif(width, height, palette, pixels):
    """A GIF89a with a transparent colour 0; pixels: rows of palette indices."""
    colours = list(palette) + [(0, 0, 0)] * (4 - len(palette))
    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", width, height, 0x80 | 0x01, 0, 0)  # 4-colour global table
    for r, g, b in colours:
        out += bytes((r, g, b))
    out += bytes((0x21, 0xF9, 4, 0x01, 0, 0, 0, 0))  # colour 0 is transparent
    out += b"," + struct.pack("<HHHHB", 0, 0, width, height, 0)
    # Code size 7: the table never grows between the clear codes sent every
    # 64 pixels, so every code is 8 bits wide and each pixel is its own code.
    min_size = 7
    clear, end = 1 << min_size, (1 << min_size) + 1
    codes = []
    flat = [p for row in pixels for p in row]
    for i, p in enumerate(flat):
        if i % 64 == 0:
            codes.append(clear)
        codes.append(p)
    codes.append(end)
    data = bytes(codes)  # 8-bit codes pack into one byte each
    out += bytes((min_size,))
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out += bytes((len(chunk),)) + chunk
    out += b"\x00;"
    return bytes(out)


def icon(shape, colour, mark):
    """16x16: 0 transparent, 1 the shape's colour, 2 white mark, 3 dark rim."""
    size = 16
    rows = [[0] * size for _ in range(size)]
    for y in range(size):
        for x in range(size):
            cx, cy = x - 7.5, y - 7.5
            if shape == "circle":
                d = (cx * cx + cy * cy) ** 0.5
                inside, rim = d <= 7.5, d > 6.3
            else:  # triangle, point up
                half = (y + 1) / 2.0
                inside = y >= 1 and abs(cx) <= half
                rim = inside and (y >= 14 or abs(cx) > half - 1.3)
            if inside:
                rows[y][x] = 3 if rim else 1
    for y, line in enumerate(mark):
        for x, c in enumerate(line):
            if c == "#":
                rows[y][x] = 2
    return gif(size, size, [(255, 255, 255), colour, (255, 255, 255), (40, 40, 40)], rows)


CROSS = [
    "................",
    "................",
    "................",
    "................",
    ".....##....##...",
    "......##..##....",
    ".......####.....",
    "........##......",
    ".......####.....",
    "......##..##....",
    ".....##....##...",
    "................",
]
INFO = [
    "................",
    "................",
    "................",
    ".......##.......",
    ".......##.......",
    "................",
    "......###.......",
    ".......##.......",
    ".......##.......",
    ".......##.......",
    "......####......",
    "................",
]
BANG = [
    "................",
    "................",
    "................",
    "................",
    "................",
    ".......##.......",
    ".......##.......",
    ".......##.......",
    ".......##.......",
    "................",
    ".......##.......",
    "................",
]


# ---- JPEG ------------------------------------------------------------------

# The DC code lengths of the usual luminance table; one AC code (end of block).
DC_BITS = [0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0]
DC_VALUES = list(range(12))
AC_BITS = [1] + [0] * 15
AC_VALUES = [0x00]


def huffman_codes(bits, values):
    codes, code, k = {}, 0, 0
    for length in range(1, 17):
        for _ in range(bits[length - 1]):
            codes[values[k]] = (code, length)
            code += 1
            k += 1
        code <<= 1
    return codes


class BitWriter:
    def __init__(self):
        self.out, self.acc, self.count = bytearray(), 0, 0

    def put(self, value, length):
        for i in range(length - 1, -1, -1):
            self.acc = (self.acc << 1) | ((value >> i) & 1)
            self.count += 1
            if self.count == 8:
                self.out.append(self.acc)
                if self.acc == 0xFF:
                    self.out.append(0)
                self.acc, self.count = 0, 0

    def flush(self):
        while self.count:
            self.put(1, 1)
        return bytes(self.out)


def segment(marker, payload):
    return struct.pack(">BBH", 0xFF, marker, len(payload) + 2) + payload


def jpeg(width, height, block_colour):
    """block_colour(bx, by) gives the RGB of the 8x8 block at (bx, by)."""
    bw, bh = (width + 7) // 8, (height + 7) // 8
    dc = huffman_codes(DC_BITS, DC_VALUES)
    ac = huffman_codes(AC_BITS, AC_VALUES)
    writer = BitWriter()
    previous = [0, 0, 0]
    for by in range(bh):
        for bx in range(bw):
            r, g, b = block_colour(bx, by)
            ycc = (0.299 * r + 0.587 * g + 0.114 * b,
                   128 - 0.168736 * r - 0.331264 * g + 0.5 * b,
                   128 + 0.5 * r - 0.418688 * g - 0.081312 * b)
            for c in range(3):
                # A flat block's DC term is 8 * (level - 128); quantizer 1.
                coefficient = int(round(8 * (ycc[c] - 128)))
                diff = coefficient - previous[c]
                previous[c] = coefficient
                category = abs(diff).bit_length()
                code, length = dc[category]
                writer.put(code, length)
                if category:
                    writer.put(diff if diff > 0 else diff + (1 << category) - 1, category)
                code, length = ac[0x00]
                writer.put(code, length)
    out = bytearray(b"\xFF\xD8")
    out += segment(0xE0, b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00")
    out += segment(0xDB, bytes([0]) + bytes([1] * 64))
    out += segment(0xC0, struct.pack(">BHHB", 8, height, width, 3) +
                   b"".join(bytes((i + 1, 0x11, 0)) for i in range(3)))
    out += segment(0xC4, bytes([0x00]) + bytes(DC_BITS) + bytes(DC_VALUES) +
                   bytes([0x10]) + bytes(AC_BITS) + bytes(AC_VALUES))
    out += segment(0xDA, bytes([3]) + b"".join(bytes((i + 1, 0x00)) for i in range(3)) + bytes((0, 63, 0)))
    out += writer.flush()
    out += b"\xFF\xD9"
    return bytes(out)


def banner_left(bx, by):
    # Night blue fading to black, with a band of steel blue squares.
    fade = max(0.0, 1.0 - bx / 40.0)
    base = (int(10 + 20 * fade), int(30 + 50 * fade), int(60 + 110 * fade))
    if by in (2, 3) and bx % 3 != 2 and bx < 24:
        return (70, 130, 180)
    return base


def banner_right(bx, by):
    # Black rising to night blue towards the right edge.
    rise = bx / 24.0
    if by == 3 and bx >= 12 and bx % 2 == 0:
        return (176, 196, 222)
    return (int(10 + 20 * rise), int(30 + 50 * rise), int(60 + 110 * rise))


def main():
    files = {
        "e.gif": icon("circle", (200, 30, 30), CROSS),
        "i.gif": icon("circle", (40, 90, 200), INFO),
        "w.gif": icon("triangle", (240, 190, 20), BANG),
        "banner_left.jpg": jpeg(320, 53, banner_left),
        "banner_right.jpg": jpeg(198, 53, banner_right),
    }
    for name, data in files.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
