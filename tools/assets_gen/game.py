"""Play-field images: ball, bricks, paddle, pointer, debris, power-ups, HUD bits."""
import math
import random

from PIL import Image, ImageChops

from .draw import (SS, bevel, blur, canvas, dilate, down, ellipse, erode, font, hgrad,
                   mul, new_mask, paint, poly, rim, rrect, shadow, shift, sphere, sub,
                   text_mask, vgrad)

NAVY = (14, 22, 44)
INK = (16, 24, 48)
CYAN = (40, 210, 255)
ORANGE = (255, 156, 40)


def ball():
    # Pearl-white so the per-ball tint multiplies cleanly; the circle fills the square.
    n = 100 * SS
    img = sphere((n, n), n / 2, n / 2, n / 2, base=(238, 242, 250), bounce=(150, 190, 240))
    return down(img)


def brick(w, h):
    W, H = w * SS, h * SS
    img = canvas(w, h)
    r = max(1.5, min(w, h) * 0.14) * SS
    m = rrect((W, H), (0, 0, W, H), r)
    paint(img, vgrad(W, H, [(0, (252, 252, 254)), (0.5, (232, 234, 240)), (1, (196, 199, 208))]), m)
    b = max(1.0, min(w, h) * 0.11) * SS
    bevel(img, m, b, light=(255, 255, 255), dark=(120, 124, 138), lo=0.95, do=0.75, soft=b * 0.35)
    # gloss on the upper face
    inner = erode(m, int(b))
    gl = mul(inner, vgrad(W, H, [(0, (0, 0, 0, 255)), (0.45, (0, 0, 0, 160)), (0.5, (0, 0, 0, 0))]).getchannel("A"))
    paint(img, (255, 255, 255), gl, 0.55)
    # thin darker edge line so neighbouring bricks stay distinct after tinting
    paint(img, (150, 154, 168), rim(m, max(2, SS // 2)), 0.8)
    return down(img)


def paddle_parts():
    w, h = 144, 25
    W, H = w * SS, h * SS
    img = canvas(w, h)
    body = rrect((W, H), (0, SS // 2, W, H - SS // 2), (H - SS) // 2)
    steel = vgrad(W, H, [(0, (150, 162, 182)), (0.1, (236, 241, 248)), (0.3, (205, 214, 228)),
                         (0.52, (96, 110, 136)), (0.78, (70, 82, 106)), (0.92, (124, 138, 164)),
                         (1, (52, 60, 80))])
    paint(img, steel, body)
    # end caps: darker blue-steel shells separated by a groove from the middle
    capw = 24 * SS
    caps, d = new_mask((W, H))
    d.rectangle([0, 0, capw - 1, H], fill=255)
    d.rectangle([W - capw, 0, W, H], fill=255)
    caps = mul(caps, body)
    capcol = vgrad(W, H, [(0, (90, 150, 210)), (0.12, (170, 220, 255)), (0.35, (60, 120, 190)),
                          (0.7, (24, 52, 100)), (1, (14, 28, 60))])
    paint(img, capcol, caps)
    groove, d = new_mask((W, H))
    for gx in (capw, W - capw):
        d.rectangle([gx - SS // 2, 0, gx + SS // 2, H], fill=255)
    paint(img, (20, 26, 40), mul(groove, body), 0.85)
    # glowing accent strip along the middle of the body
    strip, d = new_mask((W, H))
    d.rounded_rectangle([capw + 3 * SS, int(11.5 * SS), W - capw - 3 * SS, int(13.5 * SS)], radius=SS, fill=255)
    paint(img, CYAN, blur(strip, 1.5 * SS), 0.6)
    paint(img, (200, 245, 255), strip, 0.95)
    # small orange lights on the caps
    for cx in (12 * SS, W - 12 * SS):
        dot = ellipse((W, H), (cx - 3 * SS, int(9.5 * SS), cx + 3 * SS, int(15.5 * SS)))
        paint(img, ORANGE, blur(dot, 1.2 * SS), 0.7)
        paint(img, (255, 220, 150), dot)
    bevel(img, body, 2 * SS, (255, 255, 255), (0, 0, 0), 0.35, 0.35)
    full = down(img)
    left = full.crop((0, 0, 70, 25))
    middle = full.crop((72, 0, 73, 25))
    right = full.crop((74, 0, 144, 25))
    return left, middle, right, full


def mouse():
    w, h = 20, 21
    # drawn with a margin so the outline also forms along the image's left
    # and top edges, then cropped so the tip lands on pixel (0, 0)
    P = 4
    W, H = (w + P) * SS, (h + P) * SS
    img = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    pts = [(0, 0), (0, 16.6), (4.0, 12.9), (6.9, 19.3), (9.6, 18.1), (6.8, 11.9), (12.2, 11.9)]
    pts = [((x + P) * SS, (y + P) * SS) for x, y in pts]
    m = poly((W, H), pts)
    shadow(img, m, 1.2 * SS, 1.5 * SS, 1.0 * SS, (0, 0, 0), 0.55)
    paint(img, INK, m)
    inner = erode(m, int(1.1 * SS))
    paint(img, vgrad(W, H, [(0, (255, 255, 255)), (0.6, (222, 238, 252)), (1, (160, 206, 240))]), inner)
    hl = mul(inner, ImageChops.invert(shift(inner, 1.5 * SS, 0)))
    paint(img, (255, 255, 255), hl, 0.9)
    img = img.crop((P * SS, P * SS, W, H))
    out = down(img)
    out.putpixel((0, 0), (16, 24, 48, 255))  # the hot spot is the very first pixel
    return out


# ---------------------------------------------------------------- debris
DEBRIS_SIZES = [(6, 5), (7, 6), (9, 6), (10, 8), (12, 7), (13, 10), (15, 9), (17, 12), (19, 10),
                (21, 13), (24, 11), (27, 14), (30, 12), (34, 15), (40, 13), (48, 16), (57, 17)]


def debris(i, w, h, rng):
    W, H = w * SS, h * SS
    n = rng.randint(4, 6)
    pts = []
    for k in range(n):
        ang = 2 * math.pi * k / n + rng.uniform(-0.35, 0.35)
        rad = rng.uniform(0.55, 1.0)
        pts.append((math.cos(ang) * rad, math.sin(ang) * rad))
    # a shard is long and thin: stretch, then fit its bounding box into the image
    xs = [p[0] for p in pts]
    ys = [p[1] for p in pts]
    minx, maxx, miny, maxy = min(xs), max(xs), min(ys), max(ys)
    pad = 0.35 * SS
    fit = [(pad + (x - minx) / (maxx - minx) * (W - 2 * pad),
            pad + (y - miny) / (maxy - miny) * (H - 2 * pad)) for x, y in pts]
    img = canvas(w, h)
    m = poly((W, H), fit)
    cx = sum(p[0] for p in fit) / n + rng.uniform(-0.1, 0.1) * W
    cy = sum(p[1] for p in fit) / n + rng.uniform(-0.1, 0.1) * H
    for k in range(n):
        a, b = fit[k], fit[(k + 1) % n]
        facet = poly((W, H), [a, b, (cx, cy)])
        # faces turned toward the upper left catch the light
        mx, my = (a[0] + b[0]) / 2 - cx, (a[1] + b[1]) / 2 - cy
        ln = math.hypot(mx, my) or 1
        lit = -(mx / ln * 0.6 + my / ln * 0.8)
        g = int(205 + 45 * lit + rng.uniform(-8, 8))
        paint(img, (g, g, min(255, g + 6)), mul(facet, m))
    paint(img, (255, 255, 255), rim(m, max(1, SS // 2)), 0.5)
    return down(img)


def all_debris():
    rng = random.Random(1717)
    return [debris(i, w, h, rng) for i, (w, h) in enumerate(DEBRIS_SIZES)]


# ---------------------------------------------------------------- power-ups
PU = 50


def pu_tile():
    W = PU * SS
    img = canvas(PU, PU)
    m = rrect((W, W), (2 * SS, 5 * SS, 48 * SS, 45 * SS), 14 * SS)
    shadow(img, m, 0, 1.5 * SS, 1.5 * SS, (0, 0, 0), 0.5)
    paint(img, (70, 72, 80), m)
    inner = erode(m, int(1.5 * SS))
    paint(img, vgrad(W, W, [(0.1, (255, 255, 255)), (0.5, (222, 224, 230)), (0.9, (150, 152, 162))]), inner)
    face = erode(m, int(4.5 * SS))
    paint(img, vgrad(W, W, [(0.1, (188, 190, 198)), (0.5, (214, 216, 222)), (0.9, (244, 245, 248))]), face)
    bevel(img, face, 1.5 * SS, (255, 255, 255), (0, 0, 0), 0.0, 0.0)
    paint(img, (120, 122, 132), rim(face, SS // 2 + 1), 0.7)
    return down(img)


def pu_glass():
    W = PU * SS
    img = canvas(PU, PU)
    m = rrect((W, W), (2 * SS, 5 * SS, 48 * SS, 45 * SS), 14 * SS)
    top = ellipse((W, W), (5 * SS, 6 * SS, 45 * SS, 27 * SS))
    top = mul(top, erode(m, int(2 * SS)))
    fade = vgrad(W, W, [(0.1, (0, 0, 0, 150)), (0.48, (0, 0, 0, 0))]).getchannel("A")
    paint(img, (255, 255, 255), mul(top, fade))
    rimtop = mul(rim(erode(m, int(1.5 * SS)), SS), vgrad(W, W, [(0.1, (0, 0, 0, 255)), (0.5, (0, 0, 0, 0))]).getchannel("A"))
    paint(img, (255, 255, 255), rimtop, 0.8)
    glint = ellipse((W, W), (10 * SS, 9 * SS, 16 * SS, 13 * SS))
    paint(img, (255, 255, 255), blur(glint, SS), 0.9)
    low = mul(ellipse((W, W), (12 * SS, 34 * SS, 38 * SS, 44 * SS)), erode(m, int(3 * SS)))
    paint(img, (255, 255, 255), blur(low, 2 * SS), 0.18)
    return down(img)


def icon_layer(m, fill=None, outline=INK, width=2.2):
    """Light symbol with a dark outline and a soft shadow, readable on any tint."""
    W = m.size[0]
    img = Image.new("RGBA", m.size, (0, 0, 0, 0))
    o = dilate(m, int(width * SS))
    shadow(img, o, 0, SS, 1.2 * SS, (0, 0, 0), 0.45)
    paint(img, outline, o, 0.92)
    if fill is None:
        fill = vgrad(W, W, [(0.25, (255, 255, 255)), (0.75, (214, 226, 240))])
    paint(img, fill, m)
    return img


def chevron(d, x, cy, size, t, direction):
    hw = size * 0.55
    if direction > 0:
        pts = [(x, cy - size), (x + t, cy - size), (x + t + hw, cy), (x + t, cy + size), (x, cy + size), (x + hw, cy)]
    else:
        pts = [(x + t + hw, cy - size), (x + hw, cy - size), (x, cy), (x + hw, cy + size), (x + t + hw, cy + size), (x + t, cy)]
    d.polygon(pts, fill=255)


def pu_speed(direction):
    W = PU * SS
    m, d = new_mask((W, W))
    s = SS
    for i in range(2):
        chevron(d, (13 + 11 * i) * s if direction > 0 else (11 + 11 * i) * s, 25 * s, 9 * s, 5 * s, direction)
    img = icon_layer(m)
    if direction > 0:
        # speed streaks behind the arrows
        st, d2 = new_mask((W, W))
        for y, x0 in ((19, 5), (25, 3), (31, 5)):
            d2.rounded_rectangle([x0 * s, (y - 0.8) * s, (x0 + 7) * s, (y + 0.8) * s], radius=s, fill=255)
        img2 = icon_layer(st, width=1.4)
        img2.alpha_composite(img)
        img = img2
    return down(img)


def pu_magnet():
    W = PU * SS
    s = SS
    m, d = new_mask((W, W))
    d.arc([12 * s, 12 * s, 38 * s, 38 * s], 0, 180, fill=255, width=8 * s)
    d.rectangle([12 * s, 13 * s, 20 * s - 1, 25 * s], fill=255)
    d.rectangle([30 * s, 13 * s, 38 * s - 1, 25 * s], fill=255)
    tips, d2 = new_mask((W, W))
    d2.rectangle([12 * s, 11 * s, 20 * s - 1, 17 * s], fill=255)
    d2.rectangle([30 * s, 11 * s, 38 * s - 1, 17 * s], fill=255)
    full = ImageChops.lighter(m, tips)
    img = icon_layer(full, fill=vgrad(W, W, [(0.2, (255, 90, 80)), (0.8, (190, 20, 30))]))
    paint(img, vgrad(W, W, [(0.2, (255, 255, 255)), (0.4, (190, 200, 215))]), tips)
    return down(img)


def pu_text(text, px):
    W = PU * SS
    f = font(px, bold=True, condensed=len(text) > 2)
    m = text_mask((W, W), (W // 2, int(25.5 * SS)), text, f, "mm")
    return down(icon_layer(m))


def arrow_h(d, x_tail, x_tip, cy, shaft, head, headlen):
    s = 1 if x_tip > x_tail else -1
    base = x_tip - s * headlen
    d.rectangle([min(x_tail, base), cy - shaft / 2, max(x_tail, base), cy + shaft / 2], fill=255)
    d.polygon([(x_tip, cy), (base, cy - head / 2), (base, cy + head / 2)], fill=255)


def pu_width(outward):
    W = PU * SS
    s = SS
    m, d = new_mask((W, W))
    cy = 25 * s
    if outward:
        d.rectangle([23 * s, 18 * s, 27 * s, 32 * s], fill=255)
        arrow_h(d, 21 * s, 4 * s, cy, 4 * s, 13 * s, 8 * s)
        arrow_h(d, 29 * s, 46 * s, cy, 4 * s, 13 * s, 8 * s)
    else:
        d.rectangle([18 * s, 18 * s, 21 * s, 32 * s], fill=255)
        d.rectangle([29 * s, 18 * s, 32 * s, 32 * s], fill=255)
        arrow_h(d, 3 * s, 16 * s, cy, 4 * s, 12 * s, 7 * s)
        arrow_h(d, 47 * s, 34 * s, cy, 4 * s, 12 * s, 7 * s)
    return down(icon_layer(m))


def pu_ballsize(big):
    W = PU * SS
    s = SS
    r = 9.5 if big else 4.5
    img = Image.new("RGBA", (W, W), (0, 0, 0, 0))
    circle = ellipse((W, W), ((25 - r) * s, (25 - r) * s, (25 + r) * s, (25 + r) * s))
    o = dilate(circle, int(1.8 * s))
    shadow(img, o, 0, s, 1.2 * s, (0, 0, 0), 0.45)
    paint(img, INK, o, 0.92)
    img.alpha_composite(sphere((W, W), 25 * s, 25 * s, r * s, base=(245, 248, 255)))
    # diagonal arrowheads: pointing in for shrink, out for enlarge; kept
    # inside the rounded corners of the tile
    m, d = new_mask((W, W))
    for sx, sy in ((-1, -1), (1, -1), (-1, 1), (1, 1)):
        if big:
            tip = (25 + sx * 15, 25 + sy * 14)
            a = (tip[0] - sx * 7, tip[1])
            b = (tip[0], tip[1] - sy * 7)
        else:
            tip = (25 + sx * 8, 25 + sy * 8)
            a = (tip[0] + sx * 7, tip[1])
            b = (tip[0], tip[1] + sy * 7)
        d.polygon([(p[0] * s, p[1] * s) for p in (tip, a, b)], fill=255)
    arrows = icon_layer(m, width=1.4)
    arrows.alpha_composite(img)
    return down(arrows)


def powerups():
    return {
        "images/powerup/_tile.png": pu_tile(),
        "images/powerup/_glass.png": pu_glass(),
        "images/powerup/faster.png": pu_speed(1),
        "images/powerup/slower.png": pu_speed(-1),
        "images/powerup/magnet.png": pu_magnet(),
        "images/powerup/multi3x.png": pu_text("+3", 21),
        "images/powerup/multi5x.png": pu_text("+5", 21),
        "images/powerup/multi9x.png": pu_text("+9", 21),
        "images/powerup/multi15x.png": pu_text("+15", 20),
        "images/powerup/multix2.png": pu_text("\u00d72", 21),
        "images/powerup/multix3.png": pu_text("\u00d73", 21),
        "images/powerup/stretch.png": pu_width(True),
        "images/powerup/narrow.png": pu_width(False),
        "images/powerup/shrink.png": pu_ballsize(False),
        "images/powerup/enlarge.png": pu_ballsize(True),
    }


# ---------------------------------------------------------------- HUD
def topbar():
    w, h = 800, 20
    W, H = w * SS, h * SS
    img = canvas(w, h)
    paint(img, vgrad(W, H, [(0, (255, 255, 255)), (0.08, (246, 249, 253)), (0.55, (226, 233, 243)),
                            (0.9, (198, 208, 223)), (0.95, (120, 135, 160)), (1, (40, 50, 72))]),
          Image.new("L", (W, H), 255))
    # faint separators between the score, time and lives fields
    m, d = new_mask((W, H))
    for x in (440, 690):
        d.rectangle([x * SS, 3 * SS, x * SS + SS // 2, 16 * SS], fill=255)
    paint(img, (150, 162, 185), m, 0.8)
    m2 = shift(m, SS // 2, 0)
    paint(img, (255, 255, 255), sub(m2, m), 0.9)
    # accent line along the lower edge
    acc, d = new_mask((W, H))
    d.rectangle([0, int(18.2 * SS), W, int(18.8 * SS)], fill=255)
    paint(img, hgrad(W, H, [(0, (40, 150, 230, 0)), (0.5, (40, 190, 255, 255)), (1, (40, 150, 230, 0))]), acc, 0.8)
    return down(img)


def matrix_icon():
    w, h = 40, 20
    W, H = w * SS, h * SS
    s = SS
    img = canvas(w, h)
    m = rrect((W, H), (s, s, W - s, H - s), 5 * s)
    shadow(img, m, 0, s // 2, s, (0, 0, 0), 0.6)
    paint(img, vgrad(W, H, [(0, (30, 52, 90, 235)), (1, (8, 14, 30, 235))]), m)
    paint(img, CYAN, rim(m, s), 0.9)
    # hourglass
    hg, d = new_mask((W, H))
    d.polygon([(5 * s, 4.5 * s), (13 * s, 4.5 * s), (9 * s, 10 * s)], fill=255)
    d.polygon([(5 * s, 15.5 * s), (13 * s, 15.5 * s), (9 * s, 10 * s)], fill=255)
    sand, d2 = new_mask((W, H))
    d2.polygon([(6.8 * s, 15 * s), (11.2 * s, 15 * s), (9 * s, 12.2 * s)], fill=255)
    paint(img, (170, 235, 255), hg, 0.55)
    paint(img, ORANGE, sand)
    frame, d3 = new_mask((W, H))
    d3.rectangle([4.5 * s, 3.6 * s, 13.5 * s, 4.6 * s], fill=255)
    d3.rectangle([4.5 * s, 15.4 * s, 13.5 * s, 16.4 * s], fill=255)
    paint(img, (230, 245, 255), frame)
    # three slowing bars
    for i, (x, a) in enumerate(((17, 1.0), (24.5, 0.7), (31, 0.45))):
        bar, d4 = new_mask((W, H))
        d4.polygon([(x * s, 5 * s), ((x + 3) * s, 5 * s), ((x + 7) * s, 10 * s), ((x + 3) * s, 15 * s),
                    (x * s, 15 * s), ((x + 4) * s, 10 * s)], fill=255)
        paint(img, CYAN, blur(bar, s), 0.5 * a)
        paint(img, (200, 245, 255), bar, a)
    return down(img)
