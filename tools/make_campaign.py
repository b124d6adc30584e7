#!/usr/bin/env python3
"""Writes the campaign: assets/levels/campaign/NN_name.lvl and set.txt.

Each level is a small function that lays its bricks; the order is the
campaign's curve. The first levels teach the strike with a few big bricks;
then come the six shapes, bricks of several hits, tints and glass, capsules
good and bad; the last third uses what only free placement gives: rings,
spirals, diagonal walls, bricks behind bricks and pictures made of bricks.

Positions are brick centres. Balls meet bricks only above y = 288 and the
top bar covers y < 20, so every brick lies between y = 35 and y = 265.
Run from the repository root:

    python3 tools/make_campaign.py [output folder]
"""
import colorsys
import math
import os
import sys

SIZES = {1: (10, 10), 2: (20, 20), 3: (30, 30), 4: (40, 40), 5: (10, 30), 6: (30, 10)}
# Capsules (the power-up kinds).
FASTER, SLOWER, MAGNET, MULTI3, MULTI5, MULTI9, MULTI15, MULTIX2, MULTIX3, STRETCH, NARROW, SHRINK, ENLARGE = range(1, 14)

TITLE = "Campaign"


def hsv(h, s=0.75, v=1.0):
    r, g, b = colorsys.hsv_to_rgb(h % 1.0, s, v)
    return (round(r * 255), round(g * 255), round(b * 255))


class Level:
    def __init__(self):
        self.bricks = []

    def add(self, shape, x, y, rgb, hits=1, kind=0, alpha=1.0):
        w, h = SIZES[shape]
        x, y = int(round(x)), int(round(y))
        assert w / 2 <= x <= 800 - w / 2, (shape, x, y)
        assert 30 <= y - h / 2 and y + h / 2 <= 275, (shape, x, y)
        self.bricks.append((shape, x, y, rgb, alpha, hits, kind))

    def mirror(self, shape, x, y, rgb, hits=1, kind=0, alpha=1.0):
        self.add(shape, x, y, rgb, hits, kind, alpha)
        if x != 400:
            self.add(shape, 800 - x, y, rgb, hits, kind, alpha)

    def text(self):
        out = []
        for i, (shape, x, y, rgb, alpha, hits, kind) in enumerate(self.bricks, 1):
            out.append("%d,%s,%s,%d,%d,%d,%s,%d,%d,%d,0\r\n" % (
                shape, g9(x), g9(y), rgb[0], rgb[1], rgb[2], g9(alpha), hits, kind, i))
        return "".join(out)


def g9(v):
    """The game's own float format: nine significant digits, a point always."""
    return "%#.9g" % v


LEVELS = []


def level(name):
    def wrap(fn):
        LEVELS.append((name, fn))
        return fn
    return wrap


# ---------------------------------------------------------------- the strike
@level("first_strike")
def _(L):
    for i, x in enumerate((200, 300, 400, 500, 600)):
        L.add(4, x, 120, hsv(0.55 + i * 0.03))


@level("two_rows")
def _(L):
    for i in range(7):
        L.add(4, 160 + i * 80, 90, hsv(0.08, 0.8))
        L.add(4, 200 + i * 80 if i < 6 else 120, 160, hsv(0.12, 0.8))


@level("gate")
def _(L):
    for y in (70, 115, 160, 205):
        L.mirror(4, 250, y, hsv(0.6, 0.6))
    for x in (300, 350, 400):
        L.mirror(4, x, 70, hsv(0.62, 0.7))


# ---------------------------------------------------------------- the six shapes
@level("blocks")
def _(L):
    for r in range(3):
        for c in range(9):
            L.add(3, 160 + c * 60, 70 + r * 50, hsv(0.3 + r * 0.05, 0.7))


@level("pillars")
def _(L):
    for c in range(13):
        x = 160 + c * 40
        for r in range(3):
            L.add(5, x, 90 + r * 45 + (c % 2) * 20, hsv(0.45 + c * 0.01, 0.7))


@level("shelves")
def _(L):
    for r in range(5):
        n = 11 - r * 2
        for c in range(n):
            L.add(6, 400 + (c - n // 2) * 40, 60 + r * 35, hsv(0.95 - r * 0.03, 0.7))


@level("tiles")
def _(L):
    for r in range(4):
        for c in range(12):
            L.add(2, 180 + c * 40, 70 + r * 40, hsv(0.15 + (r + c) % 3 * 0.05, 0.7))


@level("pebbles")
def _(L):
    for r in range(5):
        for c in range(14):
            if (r + c) % 2 == 0:
                L.add(1, 140 + c * 40, 70 + r * 35, hsv(0.58, 0.4 + r * 0.1))


@level("all_six")
def _(L):
    # A row of each shape, small above, large below.
    for c in range(10):
        L.add(1, 175 + c * 50, 55, hsv(0.0, 0.7))
        L.add(6, 175 + c * 50, 85, hsv(0.1, 0.7))
        L.add(5, 175 + c * 50, 125, hsv(0.2, 0.7))
        L.add(2, 175 + c * 50, 165, hsv(0.35, 0.7))
        if c % 2 == 0:
            L.add(3, 200 + c * 50, 210, hsv(0.55, 0.7))
    for x in (250, 400, 550):
        L.add(4, x, 250, hsv(0.75, 0.6))


# ---------------------------------------------------------------- hits, tints, glass
@level("hard_hats")
def _(L):
    for c in range(8):
        L.add(4, 190 + c * 60, 80, hsv(0.02, 0.8, 0.7), hits=2)
        L.add(3, 190 + c * 60, 140, hsv(0.08, 0.6))


@level("three_blows")
def _(L):
    for c in range(5):
        L.add(4, 240 + c * 80, 70, hsv(0.0, 0.9, 0.6), hits=3)
    for c in range(9):
        L.add(3, 160 + c * 60, 130, hsv(0.06, 0.7, 0.85), hits=2)
    for c in range(13):
        L.add(6, 160 + c * 40, 175, hsv(0.12, 0.6))


@level("rainbow")
def _(L):
    for r in range(6):
        for c in range(15):
            L.add(6, 120 + c * 40, 55 + r * 22, hsv(r / 6.0, 0.85))


@level("sunset")
def _(L):
    for r in range(7):
        n = 13 - (r % 2)
        for c in range(n):
            L.add(2, 160 + c * 40 + (r % 2) * 20, 50 + r * 28, hsv(0.02 + r * 0.025, 0.9 - r * 0.08, 1.0 - r * 0.05),
                  hits=2 if r == 0 else 1)


@level("glass")
def _(L):
    for r in range(4):
        for c in range(10):
            L.add(3, 130 + c * 60, 60 + r * 45, hsv(0.55, 0.5), alpha=0.35 + 0.15 * ((r + c) % 4))


@level("stained_glass")
def _(L):
    for r in range(5):
        for c in range(11):
            d = abs(c - 5) + abs(r - 2)
            L.add(4 if d == 0 else 2, 150 + c * 50, 60 + r * 45, hsv(0.1 * d + 0.6, 0.8),
                  hits=3 if d == 0 else 1, alpha=1.0 if d % 2 == 0 else 0.5)


# ---------------------------------------------------------------- capsules
@level("gifts")
def _(L):
    kinds = {2: MULTI3, 6: ENLARGE, 9: MULTI5}
    for r in range(3):
        for c in range(12):
            L.add(3, 180 + c * 40, 70 + r * 40, hsv(0.33, 0.6, 0.9 - r * 0.1),
                  kind=kinds.get(c, 0) if r == 2 else 0)


@level("mixed_blessings")
def _(L):
    kinds = {(0, 3): NARROW, (0, 8): MULTIX2, (1, 1): ENLARGE, (1, 10): SHRINK, (2, 5): FASTER, (2, 6): MULTI5}
    for r in range(3):
        for c in range(12):
            L.add(4, 180 + c * 40, 70 + r * 50, hsv(0.75 + r * 0.05, 0.6), hits=2 if r == 0 else 1,
                  kind=kinds.get((r, c), 0))


@level("slow_down")
def _(L):
    for c in range(15):
        L.add(5, 120 + c * 40, 60, hsv(0.5, 0.7), hits=2, kind=SLOWER if c in (3, 11) else 0)
        L.add(6, 120 + c * 40, 100, hsv(0.55, 0.7), kind=FASTER if c == 7 else 0)
        L.add(1, 120 + c * 40, 130, hsv(0.6, 0.7), kind=MULTI3 if c in (2, 12) else 0)
    for c in range(7):
        L.add(3, 160 + c * 80, 180, hsv(0.65, 0.6), hits=2, kind=STRETCH if c == 3 else 0)


@level("ball_storm")
def _(L):
    for r in range(6):
        for c in range(16):
            L.add(2, 100 + c * 40, 50 + r * 30, hsv(0.08 + c * 0.02, 0.8),
                  kind=MULTIX3 if (r, c) == (5, 7) else MULTI9 if (r, c) in ((5, 2), (5, 13)) else 0)


# ---------------------------------------------------------------- free placement
@level("ring")
def _(L):
    for i in range(32):
        a = 2 * math.pi * i / 32
        L.add(2, 400 + 190 * math.cos(a), 150 + 100 * math.sin(a), hsv(i / 32.0, 0.7))
    L.add(4, 400, 150, hsv(0.0, 0.0, 0.9), hits=3, kind=MULTI5)


@level("target")
def _(L):
    for ring, (rx, ry, n, shape, hits) in enumerate(((260, 105, 40, 1, 1), (180, 75, 28, 2, 1), (100, 48, 14, 3, 2))):
        for i in range(n):
            a = 2 * math.pi * (i + 0.5 * ring) / n
            L.add(shape, 400 + rx * math.cos(a), 150 + ry * math.sin(a), hsv(0.0 if ring % 2 == 0 else 0.0, 0.0 if ring % 2 else 0.85, 1.0),
                  hits=hits, kind=MULTI3 if ring == 1 and i % 7 == 0 else 0)
    L.add(4, 400, 150, hsv(0.0, 0.9), hits=3)


@level("spiral")
def _(L):
    n = 70
    for i in range(n):
        t = i / n
        a = t * 4.2 * math.pi
        r = 15 + t * 230
        L.add(2 if i % 5 else 3, 400 + r * math.cos(a), 150 + r * 0.48 * math.sin(a), hsv(0.6 + t * 0.5, 0.8),
              kind=MULTI3 if i in (20, 50) else 0)


@level("twin_spirals")
def _(L):
    for side, cx in ((0, 220), (1, 580)):
        for i in range(36):
            t = i / 36
            a = t * 3.5 * math.pi * (1 if side else -1)
            r = 10 + t * 120
            L.add(1 if i % 3 else 2, cx + r * math.cos(a), 150 + r * 0.85 * math.sin(a), hsv(0.1 + side * 0.45 + t * 0.2, 0.8))
    L.add(4, 400, 150, hsv(0.0, 0.0, 0.9), hits=2, kind=MULTIX2)


@level("diagonals")
def _(L):
    for k in range(5):
        for i in range(8):
            L.add(3, 110 + k * 130 + i * 22, 50 + i * 28, hsv(0.55 + k * 0.08, 0.7), hits=2 if i == 7 else 1)


@level("crossfire")
def _(L):
    for i in range(12):
        t = i / 11
        L.add(6, 130 + t * 540, 50 + t * 200, hsv(0.0, 0.8), hits=2)
        L.add(6, 670 - t * 540, 50 + t * 200, hsv(0.6, 0.8), hits=2)
    for r in range(3):
        for c in range(3):
            L.add(2, 380 + c * 20, 130 + r * 20, hsv(0.15, 0.9), kind=MULTI5 if (r, c) == (1, 1) else 0)
    for x in (160, 640):
        L.add(4, x, 160, hsv(0.3, 0.6), hits=2, kind=ENLARGE)


@level("behind_bars")
def _(L):
    # A cage of bars that take two blows each, and the prize behind them.
    for c in range(11):
        L.add(5, 200 + c * 40, 100, hsv(0.0, 0.0, 0.75), hits=2)
        L.add(5, 200 + c * 40, 220, hsv(0.0, 0.0, 0.75), hits=2)
    for c in range(12):
        L.add(6, 180 + c * 40, 70, hsv(0.0, 0.0, 0.6), hits=2)
        L.add(6, 180 + c * 40, 250, hsv(0.0, 0.0, 0.6), hits=2)
    for r in range(3):
        for c in range(8):
            L.add(2, 260 + c * 40, 130 + r * 30, hsv(0.12, 0.9), kind=MULTI3 if (r, c) in ((1, 2), (1, 5)) else 0)


@level("fortress")
def _(L):
    # Walls that never break, with wide gates, around a keep of hard bricks.
    grey = hsv(0.0, 0.0, 0.45)
    for c in range(2):
        L.add(6, 145 + c * 30, 245, grey, hits=0)
        L.add(6, 655 - c * 30, 245, grey, hits=0)
    for r in range(5):
        L.add(5, 130, 100 + r * 30, grey, hits=0)
        L.add(5, 670, 100 + r * 30, grey, hits=0)
    for r in range(3):
        for c in range(7):
            L.add(3, 280 + c * 40, 110 + r * 40, hsv(0.07, 0.7, 0.9 - r * 0.1), hits=3 if r == 0 else 1,
                  kind=MULTI5 if (r, c) == (2, 3) else 0)
    for x in (250, 550):
        L.add(4, x, 60, hsv(0.0, 0.8, 0.7), hits=2)


@level("layers")
def _(L):
    # Bricks behind bricks: glass in front, solid colour behind it.
    for r in range(3):
        for c in range(9):
            L.add(4, 160 + c * 60, 70 + r * 60, hsv(0.7, 0.6), hits=2)
            L.add(3, 160 + c * 60 + 20, 70 + r * 60 + 20, hsv(0.5, 0.6), alpha=0.45)


@level("heart")
def _(L):
    pic = [
        "..XX...XX..",
        ".XXXX.XXXX.",
        "XXXXXXXXXXX",
        "XXXXXXXXXXX",
        ".XXXXXXXXX.",
        "..XXXXXXX..",
        "...XXXXX...",
        "....XXX....",
        ".....X.....",
    ]
    picture(L, pic, 2, 24, 50, {"X": hsv(0.98, 0.85)}, kinds={(4, 5): MULTI9})


@level("invader")
def _(L):
    pic = [
        "..X.....X..",
        "...X...X...",
        "..XXXXXXX..",
        ".XX.XXX.XX.",
        "XXXXXXXXXXX",
        "X.XXXXXXX.X",
        "X.X.....X.X",
        "...XX.XX...",
    ]
    picture(L, pic, 3, 30, 50, {"X": hsv(0.33, 0.9)}, hits={(3, 4): 2, (3, 6): 2}, kinds={(4, 5): MULTI5})


@level("smile")
def _(L):
    for i in range(40):
        a = 2 * math.pi * i / 40
        L.add(2, 400 + 150 * math.cos(a), 150 + 108 * math.sin(a), hsv(0.14, 0.9))
    for x in (340, 460):
        for dy in (-10, 10):
            L.add(3, x, 110 + dy, hsv(0.6, 0.8), hits=2)
    for i in range(9):
        a = math.pi * (0.2 + 0.6 * i / 8)
        L.add(1, 400 + 80 * math.cos(a), 160 + 55 * math.sin(a), hsv(0.0, 0.8))


@level("star")
def _(L):
    pts = []
    for i in range(10):
        a = -math.pi / 2 + math.pi * i / 5
        r = 115 if i % 2 == 0 else 48
        pts.append((400 + r * 1.6 * math.cos(a), 155 + r * math.sin(a)))
    for i in range(10):
        (x0, y0), (x1, y1) = pts[i], pts[(i + 1) % 10]
        for k in range(6):
            t = k / 6
            L.add(2, x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, hsv(0.13, 0.9 - 0.05 * (i % 2)),
                  kind=MULTIX2 if (i, k) == (3, 3) else 0)
    L.add(4, 400, 160, hsv(0.1, 1.0, 0.8), hits=3)


@level("waves")
def _(L):
    for row in range(4):
        for c in range(26):
            x = 70 + c * 26
            y = 60 + row * 50 + 20 * math.sin(c * 0.5 + row)
            L.add(1 if row % 2 else 6, x, y, hsv(0.5 + row * 0.05, 0.8, 1.0 - row * 0.1),
                  kind=MULTI3 if (row, c) in ((3, 6), (3, 19)) else 0, alpha=0.6 if row == 0 else 1.0)


@level("mushroom")
def _(L):
    pic = [
        "....RRRRR....",
        "..RRWWRRRRR..",
        ".RRWWWRRWWRR.",
        "RRRRRRRWWWRRR",
        "RWWRRRRRRRRWR",
        "...SSSSSSS...",
        "...SS.S.SS...",
        "....SSSSS....",
    ]
    picture(L, pic, 2, 24, 60, {"R": hsv(0.0, 0.9), "W": hsv(0.0, 0.0, 1.0), "S": hsv(0.1, 0.3, 1.0)},
            hits={(0, 6): 2}, kinds={(2, 6): ENLARGE, (7, 6): MULTI3})


@level("hourglass")
def _(L):
    for r in range(9):
        half = abs(r - 4) + 1
        for c in range(-half, half + 1):
            L.add(2, 400 + c * 24, 45 + r * 24, hsv(0.1, 0.2 + abs(r - 4) * 0.15), hits=2 if r in (0, 8) else 1,
                  kind=SHRINK if (r, c) == (4, 0) else MULTI5 if (r, c) == (7, 0) else 0)
    for x in (150, 650):
        for r in range(6):
            L.add(5, x, 60 + r * 36, hsv(0.6, 0.5), alpha=0.5)


@level("clockwork")
def _(L):
    for cx, cy, rad, n, teeth in ((260, 130, 80, 18, 9), (520, 150, 95, 22, 11)):
        for i in range(n):
            a = 2 * math.pi * i / n
            L.add(2, cx + rad * math.cos(a), cy + rad * 0.95 * math.sin(a), hsv(0.1, 0.5, 0.85))
        for i in range(teeth):
            a = 2 * math.pi * (i + 0.5) / teeth
            L.add(6 if abs(math.cos(a)) < 0.7 else 5, cx + (rad + 24) * math.cos(a), cy + (rad + 20) * 0.95 * math.sin(a) * 0.9,
                  hsv(0.12, 0.7, 0.7), hits=2)
        L.add(4, cx, cy, hsv(0.0, 0.0, 0.5), hits=3, kind=MULTI5)


@level("finale")
def _(L):
    # Everything once more: a ring of glass, a spiral inside it, hard
    # corners and capsules of both kinds.
    for i in range(36):
        a = 2 * math.pi * i / 36
        L.add(3, 400 + 240 * math.cos(a), 150 + 105 * math.sin(a), hsv(i / 36.0, 0.7), alpha=0.55,
              kind=NARROW if i == 9 else 0)
    for i in range(40):
        t = i / 40
        a = t * 3 * math.pi
        r = 12 + t * 150
        L.add(1 if i % 4 else 2, 400 + r * math.cos(a), 150 + r * 0.55 * math.sin(a), hsv(0.15 + t * 0.2, 0.9),
              kind=MULTI9 if i == 30 else 0)
    for x, y in ((80, 50), (720, 50), (80, 250), (720, 250)):
        L.add(4, x, y, hsv(0.0, 0.0, 0.6), hits=3, kind=ENLARGE if y == 250 else 0)
    L.add(4, 400, 150, hsv(0.0, 0.9), hits=3, kind=MULTIX3)


def picture(L, rows, shape, pitch, top, colours, hits=None, kinds=None):
    """Bricks where the picture has a letter of `colours`, centred."""
    hits = hits or {}
    kinds = kinds or {}
    width = len(rows[0])
    left = 400 - (width - 1) * pitch / 2
    for r, line in enumerate(rows):
        for c, ch in enumerate(line):
            if ch in colours:
                L.add(shape, left + c * pitch, top + r * pitch, colours[ch], hits=hits.get((r, c), 1),
                      kind=kinds.get((r, c), 0))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join("assets", "levels", "campaign")
    os.makedirs(out, exist_ok=True)
    for old in os.listdir(out):
        if old.endswith(".lvl"):
            os.remove(os.path.join(out, old))
    for i, (name, fn) in enumerate(LEVELS, 1):
        L = Level()
        fn(L)
        with open(os.path.join(out, "%02d_%s.lvl" % (i, name)), "w", newline="") as f:
            f.write(L.text())
    with open(os.path.join(out, "set.txt"), "w", newline="") as f:
        f.write(TITLE + "\r\n")
    print("%d levels in %s" % (len(LEVELS), out))


if __name__ == "__main__":
    main()
