#!/usr/bin/env python3
"""Writes assets/default.lvl, the shipped first level.

The layout is mirrored about x = 400: a crown of bars at the top, two rows of
hard blocks, a diamond of small bricks in the middle, pillars at the sides and
a loose fringe of pebbles at the bottom. Run from the repository root:

    python3 tools/make_default_level.py [output]
"""
import colorsys
import struct
import sys

SIZES = {1: (10, 10), 2: (20, 20), 3: (30, 30), 4: (40, 40), 5: (10, 30), 6: (30, 10)}

bricks = []  # (shape, x, y, (r, g, b), alpha, hits, kind)


def colour(hue, sat=0.75, val=1.0):
    r, g, b = colorsys.hsv_to_rgb(hue % 1.0, sat, val)
    return (round(r * 255), round(g * 255), round(b * 255))


def add(shape, x, y, rgb, hits=1, kind=0, alpha=1.0, mirror=True):
    bricks.append((shape, x, y, rgb, alpha, hits, kind))
    if mirror and x != 400:
        bricks.append((shape, 800 - x, y, rgb, alpha, hits, kind))


# Crown: a row of bars across the top.
for i in range(10):
    x = 50 + i * 35
    add(6, x, 45, colour(0.55 + i * 0.02))
add(6, 400, 45, colour(0.77), mirror=False)

# Hard blocks: 40 x 40 that take three blows, with capsules in some.
for i, x in enumerate((90, 170, 250, 330)):
    kind = 10 if i == 0 else 0
    add(4, x, 85, colour(0.0 + i * 0.03, 0.8, 0.9), hits=3, kind=kind)

# 30 x 30 blocks, two blows each, between and below the hard ones.
for i, x in enumerate((50, 130, 210, 290)):
    kind = {1: 4, 3: 13}.get(i, 0)
    add(3, x, 140, colour(0.1 + i * 0.02, 0.85), hits=2, kind=kind)

# Diamond of 20 x 20 bricks around the centre line.
rows = [1, 3, 5, 7, 5, 3, 1]
for r, n in enumerate(rows):
    y = 130 + r * 22
    for c in range(n):
        x = 400 + (c - n // 2) * 22
        if x < 400:
            continue
        kind = 0
        if r == 3 and c == n // 2:
            kind = 9
        if r == 3 and c == n // 2 + 3:
            kind = 5
        add(2, x, y, colour(0.8 - r * 0.04, 0.7), hits=1, kind=kind, mirror=(x != 400))

# Side pillars of 10 x 30 bricks.
for r in range(3):
    for x in (25, 45):
        add(5, x, 190 + r * 32, colour(0.33 + r * 0.03, 0.8, 0.95))

# Inner pillars with a capsule at the foot.
for r in range(2):
    add(5, 200, 205 + r * 32, colour(0.45, 0.8), hits=2 if r == 0 else 1,
        kind=12 if r == 1 else 0)

# Bars under the hard blocks.
for i, x in enumerate((80, 115, 150, 250, 285, 320)):
    add(6, x, 180, colour(0.6 + i * 0.03, 0.6), kind=11 if i == 4 else 0)

# Fringe of 10 x 10 pebbles.
for i in range(10):
    x = 80 + i * 30
    y = 262 if i % 2 == 0 else 250
    add(1, x, y, colour(0.12 + i * 0.05, 0.9))

# Two translucent ghosts beside the diamond.
add(3, 290, 222, (200, 200, 255), alpha=0.6, hits=2)


def box(b):
    w, h = SIZES[b[0]]
    return (b[1] - w / 2, b[2] - h / 2, b[1] + w / 2, b[2] + h / 2)


def check():
    for i, a in enumerate(bricks):
        x0, y0, x1, y1 = box(a)
        assert 20 <= x0 and x1 <= 780, a
        assert 20 < y0 and y1 <= 278, a
        for b in bricks[:i]:
            u0, v0, u1, v1 = box(b)
            assert x1 <= u0 or u1 <= x0 or y1 <= v0 or v1 <= y0, (a, b)
    assert 80 <= len(bricks) <= 200, len(bricks)
    assert {b[0] for b in bricks} == set(SIZES)


def f32(v):
    # The game keeps alpha in a 32-bit float and writes it back that way.
    return struct.unpack("f", struct.pack("f", v))[0]


def main():
    check()
    out = sys.argv[1] if len(sys.argv) > 1 else "assets/default.lvl"
    lines = []
    for n, (shape, x, y, (r, g, b), alpha, hits, kind) in enumerate(bricks, 1):
        lines.append("%d,%#.9g,%#.9g,%d,%d,%d,%#.9g,%d,%d,%d,0" %
                     (shape, x, y, r, g, b, f32(alpha), hits, kind, n))
    with open(out, "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("ascii"))
    capsules = sum(1 for b in bricks if b[6])
    print("%s: %d bricks, %d capsules" % (out, len(bricks), capsules))


if __name__ == "__main__":
    main()
