#!/usr/bin/env python3
"""Draws Korvalo's application icon: a disk platter with its head arm above a speed bar.

Writes korvalo-32.png and korvalo-16.png beside this script as 4-bit indexed PNGs over the
16-colour VGA palette, drawn pixel by pixel; bright magenta is the transparent key, as on classic
16-colour icons. The larger sizes (korvalo-48.png to korvalo-256.png) are rendered from
korvalo.svg, the same design drawn as shapes, with rsvg-convert (Debian: librsvg2-bin). The
output is byte-for-byte the same on every run, so the committed images can be regenerated and
compared:

    python3 ui/icons/make_icons.py
"""

import os
import struct
import subprocess
import zlib

# The sizes rendered from the SVG, for the icon theme and for windows on high-density screens.
SVG_SIZES = (48, 64, 128, 256)

# The 16-colour VGA palette, in its usual index order.
PALETTE = [
    (0x00, 0x00, 0x00),  # 0 black
    (0x80, 0x00, 0x00),  # 1 maroon
    (0x00, 0x80, 0x00),  # 2 green
    (0x80, 0x80, 0x00),  # 3 olive
    (0x00, 0x00, 0x80),  # 4 navy
    (0x80, 0x00, 0x80),  # 5 purple
    (0x00, 0x80, 0x80),  # 6 teal
    (0xC0, 0xC0, 0xC0),  # 7 silver
    (0x80, 0x80, 0x80),  # 8 grey
    (0xFF, 0x00, 0x00),  # 9 red
    (0x00, 0xFF, 0x00),  # 10 lime
    (0xFF, 0xFF, 0x00),  # 11 yellow
    (0x00, 0x00, 0xFF),  # 12 blue
    (0xFF, 0x00, 0xFF),  # 13 fuchsia: the transparent key
    (0x00, 0xFF, 0xFF),  # 14 aqua
    (0xFF, 0xFF, 0xFF),  # 15 white
]
BLACK, MAROON, GREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER = range(8)
GREY, RED, LIME, YELLOW, BLUE, CLEAR, AQUA, WHITE = range(8, 16)


def new_canvas(size):
    return [[CLEAR] * size for _ in range(size)]


def fill_rect(img, x0, y0, x1, y1, colour):
    """Fills the pixels x0..x1, y0..y1 (inclusive)."""
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            img[y][x] = colour


def bevel_box(img, x0, y0, x1, y1, face, light, dark):
    """A raised box: light top and left edges, dark bottom and right edges."""
    fill_rect(img, x0, y0, x1, y1, face)
    fill_rect(img, x0, y0, x1, y0, light)
    fill_rect(img, x0, y0, x0, y1, light)
    fill_rect(img, x0, y1, x1, y1, dark)
    fill_rect(img, x1, y0, x1, y1, dark)


def disc(img, cx, cy, radius, colour_at):
    """Paints every pixel whose centre lies within `radius` of (cx, cy); colour_at(dx, dy, d2)
    chooses its colour from the offset to the centre and the squared distance."""
    size = len(img)
    for y in range(size):
        for x in range(size):
            dx = x + 0.5 - cx
            dy = y + 0.5 - cy
            d2 = dx * dx + dy * dy
            if d2 <= radius * radius:
                img[y][x] = colour_at(dx, dy, d2)


def platter_colour(radius, hub, ring_radii, rim=1.0):
    """Silver platter lit from the upper left, a rim `rim` pixels wide, grooves at ring_radii,
    a navy hub."""

    def colour_at(dx, dy, d2):
        d = d2 ** 0.5
        if d <= hub:
            return NAVY
        if d >= radius - rim:
            return GREY if dx + dy < 0 else BLACK
        for ring in ring_radii:
            if abs(d - ring) < 0.6:
                return GREY
        # A highlight on the upper-left quarter gives the platter its sheen.
        if dx < 0 and dy < 0 and -dx - dy > radius * 0.55 and d < radius - 2.5:
            return WHITE
        return SILVER

    return colour_at


def line(img, x0, y0, x1, y1, colour, width=1):
    """A straight line from (x0, y0) to (x1, y1), `width` pixels thick."""
    steps = max(abs(x1 - x0), abs(y1 - y0)) * 2 + 1
    for i in range(steps + 1):
        t = i / steps
        x = x0 + (x1 - x0) * t
        y = y0 + (y1 - y0) * t
        for oy in range(width):
            for ox in range(width):
                px, py = int(round(x)) + ox, int(round(y)) + oy
                if 0 <= px < len(img) and 0 <= py < len(img):
                    img[py][px] = colour


def speed_bar(img, x0, y0, x1, y1, segments):
    """A bar in a dark trough, filled with (colour, length) segments from the left."""
    fill_rect(img, x0, y0, x1, y1, BLACK)
    x = x0 + 1
    for colour, length in segments:
        fill_rect(img, x, y0 + 1, min(x + length - 1, x1 - 1), y1 - 1, colour)
        x += length


def icon32():
    img = new_canvas(32)
    # The drive's case.
    bevel_box(img, 1, 1, 30, 30, SILVER, WHITE, GREY)
    fill_rect(img, 2, 30, 30, 30, BLACK)
    fill_rect(img, 30, 2, 30, 30, BLACK)
    fill_rect(img, 29, 2, 29, 29, GREY)
    fill_rect(img, 2, 29, 29, 29, GREY)
    fill_rect(img, 3, 3, 28, 22, TEAL)
    # The platter and its head arm.
    disc(img, 15.5, 12.5, 9.5, platter_colour(9.5, 1.6, [4.5, 7.0]))
    line(img, 26, 4, 20, 15, BLACK, 2)
    line(img, 26, 4, 20, 14, YELLOW)
    fill_rect(img, 25, 3, 27, 5, MAROON)
    fill_rect(img, 19, 15, 20, 16, RED)
    # The speed bar: slow to fast.
    speed_bar(img, 3, 24, 28, 28, [(GREEN, 8), (LIME, 8), (YELLOW, 5), (RED, 3)])
    return img


def icon16():
    img = new_canvas(16)
    # The case: a black outline with cut corners around a silver face.
    fill_rect(img, 1, 0, 14, 15, BLACK)
    fill_rect(img, 0, 1, 15, 14, BLACK)
    fill_rect(img, 1, 1, 14, 14, SILVER)
    fill_rect(img, 2, 2, 13, 10, TEAL)
    disc(img, 7.0, 7.0, 4.4, platter_colour(4.4, 0.8, [2.8], rim=0.7))
    line(img, 12, 2, 9, 8, YELLOW)
    fill_rect(img, 12, 2, 13, 3, MAROON)
    fill_rect(img, 9, 8, 9, 8, RED)
    speed_bar(img, 2, 11, 13, 13, [(GREEN, 4), (LIME, 3), (YELLOW, 2), (RED, 1)])
    return img


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(path, img):
    size = len(img)
    raw = bytearray()
    for row in img:
        raw.append(0)  # filter type: none
        for i in range(0, size, 2):
            raw.append((row[i] << 4) | row[i + 1])
    alpha = bytes(0 if index == CLEAR else 255 for index in range(len(PALETTE)))
    png = b"\x89PNG\r\n\x1a\n"
    png += png_chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 4, 3, 0, 0, 0))
    png += png_chunk(b"PLTE", b"".join(bytes(rgb) for rgb in PALETTE))
    png += png_chunk(b"tRNS", alpha)
    png += png_chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += png_chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    write_png(os.path.join(here, "korvalo-32.png"), icon32())
    write_png(os.path.join(here, "korvalo-16.png"), icon16())
    for size in SVG_SIZES:
        subprocess.run(
            ["rsvg-convert", "--width", str(size), "--height", str(size), "--output",
             os.path.join(here, f"korvalo-{size}.png"), os.path.join(here, "korvalo.svg")],
            check=True)


if __name__ == "__main__":
    main()
