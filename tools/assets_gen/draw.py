"""Small drawing toolkit on top of Pillow.

Everything is drawn at SS times the final size and box-filtered down, which
gives clean anti-aliased edges (Pillow premultiplies alpha when resizing RGBA,
so edges do not pick up dark fringes).
"""
import math

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

SS = 4

FONT_DIR = "/usr/share/fonts/truetype/dejavu"
_font_cache = {}


def font(px, bold=True, condensed=False):
    """A DejaVu face at px pixels *final* size (scaled by SS here)."""
    name = "DejaVuSans"
    if condensed:
        name += "Condensed"
    if bold:
        name += "-Bold"
    key = (name, px)
    if key not in _font_cache:
        _font_cache[key] = ImageFont.truetype(f"{FONT_DIR}/{name}.ttf", int(round(px * SS)))
    return _font_cache[key]


def clamp8(v):
    return 0 if v < 0 else 255 if v > 255 else int(v + 0.5)


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def rgba(c):
    return tuple(c) + (255,) if len(c) == 3 else tuple(c)


def ramp(stops, t):
    """Colour at t in a list of (position, colour) stops."""
    stops = [(p, rgba(c)) for p, c in stops]
    if t <= stops[0][0]:
        return tuple(clamp8(v) for v in stops[0][1])
    for (p0, c0), (p1, c1) in zip(stops, stops[1:]):
        if t <= p1:
            u = 0.0 if p1 == p0 else (t - p0) / (p1 - p0)
            return tuple(clamp8(v) for v in mix(c0, c1, u))
    return tuple(clamp8(v) for v in stops[-1][1])


def canvas(w, h):
    """Transparent supersampled canvas for a w x h final image."""
    return Image.new("RGBA", (w * SS, h * SS), (0, 0, 0, 0))


def down(img, w=None, h=None):
    if w is None:
        w, h = img.width // SS, img.height // SS
    return img.resize((w, h), Image.BOX)


def vgrad(w, h, stops):
    col = Image.new("RGBA", (1, h))
    col.putdata([ramp(stops, (y + 0.5) / h) for y in range(h)])
    return col.resize((w, h), Image.NEAREST)


def hgrad(w, h, stops):
    row = Image.new("RGBA", (w, 1))
    row.putdata([ramp(stops, (x + 0.5) / w) for x in range(w)])
    return row.resize((w, h), Image.NEAREST)


def solid(size, color):
    return Image.new("RGBA", size, rgba(color))


def new_mask(size):
    m = Image.new("L", size, 0)
    return m, ImageDraw.Draw(m)


def rrect(size, box, r):
    m, d = new_mask(size)
    d.rounded_rectangle([box[0], box[1], box[2] - 1, box[3] - 1], radius=r, fill=255)
    return m


def ellipse(size, box):
    m, d = new_mask(size)
    d.ellipse([box[0], box[1], box[2] - 1, box[3] - 1], fill=255)
    return m


def poly(size, pts):
    m, d = new_mask(size)
    d.polygon([tuple(p) for p in pts], fill=255)
    return m


def text_mask(size, xy, text, fnt, anchor="mm", stroke=0):
    m, d = new_mask(size)
    d.text(xy, text, font=fnt, fill=255, anchor=anchor, stroke_width=stroke, stroke_fill=255)
    return m


def paint(dst, src, m, opacity=1.0):
    """Composite src (colour tuple or RGBA image) onto dst through mask m."""
    if not isinstance(src, Image.Image):
        src = solid(dst.size, src)
    layer = src.copy()
    a = ImageChops.multiply(layer.getchannel("A"), m)
    if opacity < 1.0:
        a = a.point(lambda v: int(v * opacity + 0.5))
    layer.putalpha(a)
    dst.alpha_composite(layer)


def shift(m, dx, dy):
    out = Image.new("L", m.size, 0)
    out.paste(m, (int(dx), int(dy)))
    return out


def erode(m, px):
    """Shrink a mask by px supersampled pixels."""
    if px <= 0:
        return m
    if px > 6:
        return ImageChops.invert(dilate(ImageChops.invert(m), px))
    return m.filter(ImageFilter.MinFilter(2 * int(px) + 1))


def dilate(m, px):
    """Grow a mask by px supersampled pixels (round for large radii)."""
    if px <= 0:
        return m
    if px > 6:
        # rank filters get slow with big kernels: a Gaussian falls to about
        # 2.3 % of a straight edge at two sigmas, so thresholding there moves
        # the edge out by px, with rounded corners
        return blur(m, px / 2.0).point(lambda v: 255 if v >= 6 else 0)
    return m.filter(ImageFilter.MaxFilter(2 * int(px) + 1))


def blur(m, r):
    return m.filter(ImageFilter.GaussianBlur(r))


def sub(a, b):
    return ImageChops.subtract(a, b)


def mul(a, b):
    return ImageChops.multiply(a, b)


def scale_mask(m, f):
    return m.point(lambda v: int(v * f + 0.5))


def shadow(dst, m, dx, dy, radius, color=(0, 0, 0), opacity=0.5):
    s = blur(shift(m, dx, dy), radius)
    paint(dst, color, s, opacity)


def bevel(dst, m, width, light=(255, 255, 255), dark=(0, 0, 0), lo=0.6, do=0.5, soft=None):
    """Light the top-left rim of shape m and shade its bottom-right rim."""
    if soft is None:
        soft = width * 0.6
    hl = mul(m, ImageChops.invert(shift(m, width, width)))
    sh = mul(m, ImageChops.invert(shift(m, -width, -width)))
    if soft > 0:
        hl = mul(blur(hl, soft), m)
        sh = mul(blur(sh, soft), m)
    paint(dst, light, hl, lo)
    paint(dst, dark, sh, do)


def rim(m, width):
    """The band of width px just inside the edge of m."""
    return sub(m, erode(m, width))


def sphere(size, cx, cy, r, base=(235, 240, 250), light=(-0.45, -0.6, 0.66), shine_pow=40,
           ambient=0.32, shine=1.0, bounce=(120, 170, 230)):
    """Per-pixel shaded sphere (RGBA image of `size`, transparent outside)."""
    w, h = size
    img = Image.new("RGBA", size, (0, 0, 0, 0))
    px = img.load()
    lx, ly, lz = light
    ln = math.sqrt(lx * lx + ly * ly + lz * lz)
    lx, ly, lz = lx / ln, ly / ln, lz / ln
    # half vector between light and viewer (0,0,1)
    hx, hy, hz = lx, ly, lz + 1.0
    hn = math.sqrt(hx * hx + hy * hy + hz * hz)
    hx, hy, hz = hx / hn, hy / hn, hz / hn
    x0, x1 = max(0, int(cx - r) - 1), min(w, int(cx + r) + 2)
    y0, y1 = max(0, int(cy - r) - 1), min(h, int(cy + r) + 2)
    for y in range(y0, y1):
        ny = (y + 0.5 - cy) / r
        for x in range(x0, x1):
            nx = (x + 0.5 - cx) / r
            d2 = nx * nx + ny * ny
            if d2 > 1.0:
                continue
            nz = math.sqrt(1.0 - d2)
            diff = max(0.0, nx * lx + ny * ly + nz * lz)
            s = max(0.0, nx * hx + ny * hy + nz * hz) ** shine_pow * shine
            fres = (1.0 - nz) ** 3
            # light bouncing up from below gives the lower rim a cool glow
            b = max(0.0, ny) * fres * 0.9
            k = ambient + (1.0 - ambient) * diff
            c = [base[i] * k * (1.0 - 0.35 * fres) + bounce[i] * b + 255 * s for i in range(3)]
            px[x, y] = (clamp8(c[0]), clamp8(c[1]), clamp8(c[2]), 255)
    return img
