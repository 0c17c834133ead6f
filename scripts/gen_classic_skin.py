#!/usr/bin/env python3
"""Draws the classic pages' skin images, spacer, icon and word mark into
src/web/assets/classic. Run once by hand; the results are committed."""
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(__file__), "..", "src", "web", "assets", "classic")


def png(width, height, pixel):
    """pixel(x, y) -> (r, g, b, a)"""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(bytes(pixel(x, y)))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9))
            + chunk(b"IEND", b""))


def save(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def solid(rgb, border=None):
    def pixel(x, y, w, h):
        if border and (x == 0 or y == 0 or x == w - 1 or y == h - 1):
            return border + (255,)
        return rgb + (255,)
    return pixel


def tile(name, width, height, pixel):
    save(name, png(width, height, lambda x, y: pixel(x, y, width, height)))


def shade(rgb, factor):
    return tuple(max(0, min(255, int(c * factor))) for c in rgb)


def switch_pixel(on, disabled):
    """A 150 x 54 switch cut into a left cap (5), a middle (103) and a right
    end (42). The pages stretch the middle to the box width and draw the
    slices at 4 x 40 and 31 x 40, so every column of the middle is alike and
    the knob lies whole in the right end: lit on a green track when on, dark
    on a grey track when off."""
    track = (40, 150, 60) if on else (70, 70, 70)
    knob = (235, 235, 235) if on else (105, 105, 105)
    rim = (250, 250, 250) if on else (150, 150, 150)
    if disabled:
        track = (105, 125, 108) if on else (95, 95, 95)
        knob = (180, 180, 180) if on else (120, 120, 120)
        rim = (195, 195, 195) if on else (135, 135, 135)
    top, bottom, corner = 10, 44, 5
    kx, ky, kr = 128.5, 27.0, 18.0

    def in_track(x, y):
        if not top <= y < bottom or x >= 148:
            return False
        if x < corner:  # rounded corners of the left cap
            for cy in (top + corner, bottom - corner):
                if (y < top + corner if cy == top + corner else y >= bottom - corner):
                    return (x - corner) ** 2 + (y - cy) ** 2 <= corner * corner
        if x > kx:  # the right end is round around the knob
            return (x - kx) ** 2 + (y - ky) ** 2 <= ((bottom - top) / 2) ** 2
        return True

    def colour(x, y):
        d = ((x - kx) ** 2 + (y - ky) ** 2) ** 0.5
        if d <= kr - 2:
            return knob + (255,)
        if d <= kr:
            return rim + (255,)
        if in_track(x, y):
            return shade(track, 1.1 - 0.35 * (y - top) / (bottom - top)) + (255,)
        return (0, 0, 0, 0)

    def pixel(x, y):
        # 4 x 4 samples a pixel: smooth edges without a drawing library.
        total = [0, 0, 0, 0]
        for sy in range(4):
            for sx in range(4):
                c = colour(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4)
                for i in range(3):
                    total[i] += c[i] * c[3]
                total[3] += c[3]
        if total[3] == 0:
            return (0, 0, 0, 0)
        return tuple(int(round(total[i] / total[3])) for i in range(3)) + (int(round(total[3] / 16)),)
    return pixel


def button_pixel(disabled):
    """A 112 x 54 push button."""
    face = (150, 150, 150) if disabled else (90, 90, 100)

    def pixel(x, y):
        if 6 <= y <= 47 and 0 <= x <= 111:
            if y in (6, 47) or x in (0, 111):
                return (30, 30, 30, 255)
            return shade(face, 1.25 - 0.5 * (y - 6) / 41) + (255,)
        return (0, 0, 0, 0)
    return pixel


def slices(base, width, height, pixel, cuts):
    start = 0
    for suffix, w in cuts:
        offset = start
        save(base + suffix, png(w, height, lambda x, y, o=offset: pixel(x + o, y)))
        start += w
    assert start == width


GLYPHS = {
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "Y": ["10001", "10001", "01010", "00100", "00100", "00100", "00100"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
}


def word_mark():
    width, height, scale = 1641, 339, 30
    word = "TESSARYN"
    text_width = (len(word) * 6 - 1) * scale
    left = (width - text_width) // 2
    top = (height - 7 * scale) // 2

    def pixel(x, y):
        gx, gy = (x - left) // scale, (y - top) // scale
        if 0 <= gy < 7 and 0 <= gx < len(word) * 6 and x >= left and y >= top:
            letter, column = divmod(gx, 6)
            if column < 5 and GLYPHS[word[letter]][gy][column] == "1":
                return (243, 102, 0, 255) if letter < 4 else (255, 255, 255, 255)
        if top + 7 * scale + 20 <= y < top + 7 * scale + 28 and left <= x < left + text_width:
            return (131, 31, 130, 255)
        return (0, 0, 0, 0)
    save("brovanta.png", png(width, height, pixel))


def icon():
    image = png(16, 16, lambda x, y: (243, 102, 0, 255) if 3 <= x <= 12 and 3 <= y <= 12 and
                (y <= 5 or 6 <= x <= 9) else (0, 0, 0, 0))
    header = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 16, 16, 0, 0, 1, 32, len(image), 22)
    save("favicon.ico", header + image)


def main():
    os.makedirs(OUT, exist_ok=True)
    tile("web__bg_container.png", 50, 50, solid((28, 28, 28)))
    tile("web__bg_containerHeader.png", 18, 19, lambda x, y, w, h: shade((80, 80, 90), 1.2 - 0.5 * y / 18) + (255,))
    tile("web__bg_small.png", 2, 2, solid((16, 16, 16)))
    # A transparent 1 x 1 GIF.
    save("web__s.gif", bytes.fromhex("47494638396101000100800000000000ffffff21f90401000000002c000000000100010000"
                                     "02024401003b"))
    tile("web__sliderback.png", 21, 21, solid((48, 48, 48), (20, 20, 20)))
    tile("web__sliderback-disabled.png", 60, 60, solid((90, 90, 90), (60, 60, 60)))
    tile("web__sliderbar.png", 60, 60, lambda x, y, w, h: shade((243, 102, 0), 1.1 - 0.4 * y / 59) + (255,))
    tile("web__sliderbar-disabled.png", 60, 60, lambda x, y, w, h: shade((130, 130, 130), 1.1 - 0.4 * y / 59) + (255,))
    for on in (False, True):
        for disabled in (False, True):
            base = "web__widget_" + ("on" if on else "off") + ("-disabled" if disabled else "")
            pixel = switch_pixel(on, disabled)
            save(base + ".png", png(150, 54, pixel))
            slices(base, 150, 54, pixel, [("_L.png", 5), ("_M.png", 103), ("_R.png", 42)])
    tile("web__widget_panel2.png", 48, 48, solid((38, 38, 38)))
    tile("web__subselection_headerselected.png", 21, 21, solid((131, 31, 130)))
    tile("web__subselection_headernotselected.png", 21, 21, solid((51, 51, 51)))
    for disabled in (False, True):
        base = "web__button" + ("-disabled" if disabled else "")
        slices(base, 112, 54, button_pixel(disabled), [("_L.png", 5), ("_M.png", 103), ("_R.png", 4)])
    word_mark()
    icon()


if __name__ == "__main__":
    main()
