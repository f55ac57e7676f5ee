"""Draws the explanation pictures of the pivot and melt steps.

    python scripts/draw_reshape_pictures.py

writes frondwise/assets/img/long_to_wide.png and wide_to_long.png. Standard
library only: the pixels are drawn here and written as PNG through zlib.

A table is drawn as cells: a darker header row, id cells in grey, the two
values of the variable column in blue and orange, and values in green. The
long table holds one row per (id, variable) pair; the wide table one row per
id, with a blue and an orange column. Colours are mid tones on a transparent
ground, so the pictures read on light and dark themes alike.
"""

import os
import struct
import zlib

CELL_W, CELL_H, GAP = 44, 18, 3
GREY, BLUE, ORANGE = (150, 156, 166), (66, 133, 244), (245, 145, 40)
GREEN, LIGHT_GREEN = (52, 168, 83), (120, 200, 140)
ARROW = (128, 128, 128)


class Canvas:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.pixels = bytearray(width * height * 4)

    def rect(self, x, y, w, h, rgb, alpha=255):
        for row in range(max(y, 0), min(y + h, self.height)):
            for col in range(max(x, 0), min(x + w, self.width)):
                i = (row * self.width + col) * 4
                self.pixels[i:i + 4] = bytes((*rgb, alpha))

    def cell(self, x, y, rgb, header=False):
        """A cell with a one-pixel darker outline; header cells are darker."""
        dark = tuple(int(c * 0.7) for c in rgb)
        self.rect(x, y, CELL_W, CELL_H, dark)
        self.rect(x + 1, y + 1, CELL_W - 2, CELL_H - 2, dark if header else rgb)

    def arrow(self, x, y, length):
        self.rect(x, y - 2, length - 10, 5, ARROW)
        for step in range(12):
            self.rect(x + length - 12 + step, y - 8 + step // 2, 1, 17 - step, ARROW)

    def png(self):
        raw = b"".join(b"\x00" + bytes(self.pixels[r * self.width * 4:(r + 1) * self.width * 4])
                       for r in range(self.height))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def table(canvas, x, y, columns):
    """`columns`: one list of cell colours per column, header first."""
    for c, cells in enumerate(columns):
        for r, rgb in enumerate(cells):
            canvas.cell(x + c * (CELL_W + GAP), y + r * (CELL_H + GAP), rgb, header=r == 0)


def width_of(n_columns):
    return n_columns * (CELL_W + GAP) - GAP


LONG = [[GREY, GREY, GREY, GREY, GREY],
        [GREY, BLUE, ORANGE, BLUE, ORANGE],
        [GREEN, GREEN, LIGHT_GREEN, GREEN, LIGHT_GREEN]]
WIDE = [[GREY, GREY, GREY],
        [BLUE, GREEN, GREEN],
        [ORANGE, LIGHT_GREEN, LIGHT_GREEN]]


def picture(left, right):
    margin, arrow = 10, 70
    width = margin * 2 + width_of(len(left)) + arrow + width_of(len(right)) + 2 * margin
    height = margin * 2 + 5 * (CELL_H + GAP)
    canvas = Canvas(width, height)
    table(canvas, margin, margin, left)
    start = margin + width_of(len(left)) + margin
    canvas.arrow(start, height // 2, arrow)
    table(canvas, start + arrow + margin, margin, right)
    return canvas.png()


def main():
    folder = os.path.join(os.path.dirname(__file__), "..", "frondwise", "assets", "img")
    os.makedirs(folder, exist_ok=True)
    for name, data in (("long_to_wide.png", picture(LONG, WIDE)),
                       ("wide_to_long.png", picture(WIDE, LONG))):
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
