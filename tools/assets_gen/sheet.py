"""Overview sheet of every image, on a neutral checkerboard with captions."""
from PIL import Image, ImageDraw, ImageFont

from .draw import FONT_DIR

WIDTH = 1200
PAD = 14
BG = (92, 96, 104)


def checker(w, h, a=(120, 124, 132), b=(138, 142, 150), cell=8):
    img = Image.new("RGB", (w, h), a)
    d = ImageDraw.Draw(img)
    for y in range(0, h, cell):
        for x in range((y // cell) % 2 * cell, w, 2 * cell):
            d.rectangle([x, y, x + cell - 1, y + cell - 1], fill=b)
    return img


def contact_sheet(paths, imgs):
    f = ImageFont.truetype(f"{FONT_DIR}/DejaVuSans.ttf", 11)
    title_f = ImageFont.truetype(f"{FONT_DIR}/DejaVuSans-Bold.ttf", 16)
    # tiny images are shown enlarged as well so their detail can be judged
    items = []
    for p in paths:
        img = imgs[p]
        zoom = 1
        if max(img.size) <= 12:
            zoom = 4
        elif max(img.size) <= 40:
            zoom = 2
        shown = img.resize((img.width * zoom, img.height * zoom), Image.NEAREST) if zoom > 1 else img
        label = p.split("/")[-1] + f"  {img.width}x{img.height}" + (f" (x{zoom})" if zoom > 1 else "")
        items.append((shown, label))
    # flow layout
    rows, row, x = [], [], PAD
    for shown, label in items:
        cw = max(shown.width, int(f.getlength(label))) + PAD
        if row and x + cw > WIDTH:
            rows.append(row)
            row, x = [], PAD
        row.append((shown, label, x, cw))
        x += cw
    rows.append(row)
    combo = assembled(imgs)
    height = 40
    for r in rows:
        height += max(s.height for s, *_ in r) + 30
    height += combo.height + 40
    sheet = Image.new("RGB", (WIDTH, height + PAD), BG)
    d = ImageDraw.Draw(sheet)
    d.text((PAD, 12), "Shardfall - embedded images", font=title_f, fill=(240, 240, 240))
    y = 40
    for r in rows:
        rh = max(s.height for s, *_ in r)
        for shown, label, x, cw in r:
            bg = checker(shown.width, shown.height)
            bg.paste(shown, (0, 0), shown)
            sheet.paste(bg, (x, y))
            d.text((x, y + shown.height + 4), label, font=f, fill=(235, 235, 235))
        y += rh + 30
    d.text((PAD, y), "Assembled and tinted as in play", font=title_f, fill=(240, 240, 240))
    sheet.paste(combo.convert("RGB"), (PAD, y + 26))
    return sheet


def _tint(img, c):
    r, g, b, a = img.split()
    r, g, b = (ch.point(lambda v, k=k: v * k // 255) for ch, k in zip((r, g, b), c))
    return Image.merge("RGBA", (r, g, b, a))


def assembled(imgs):
    """How the pieces look together: logo, paddle, tinted bricks and capsules."""
    w, h = 1172, 250
    out = Image.new("RGBA", (w, h), (0, 0, 0, 255))
    for i, k in enumerate(("left", "middle", "right")):
        out.alpha_composite(imgs[f"images/menu/logo_{k}.png"], (i * 250, 0))
    pad = Image.new("RGBA", (144, 25), (0, 0, 0, 0))
    pad.alpha_composite(imgs["images/paddle_left.png"], (0, 0))
    pad.alpha_composite(imgs["images/paddle_middle.png"].resize((4, 25)), (70, 0))
    pad.alpha_composite(imgs["images/paddle_right.png"], (74, 0))
    out.alpha_composite(pad, (790, 20))
    out.alpha_composite(imgs["images/ball.png"].resize((20, 20), Image.BOX), (852, 0))
    colours = [(255, 0, 0), (255, 128, 0), (255, 255, 0), (0, 255, 0), (0, 255, 255), (0, 0, 255),
               (255, 0, 255), (192, 192, 192), (255, 255, 255)]
    x = 790
    for i, s in enumerate(("40x40", "30x30", "20x20", "10x10", "30x10", "10x30")):
        b = _tint(imgs[f"images/bricks/{s}.png"], colours[i])
        out.alpha_composite(b, (x, 60))
        x += b.width + 6
    kinds = [("faster", (230, 230, 230)), ("slower", (230, 230, 230)), ("magnet", (0, 255, 0)),
             ("multi3x", (0, 255, 0)), ("multi5x", (0, 255, 0)), ("multi9x", (0, 255, 0)),
             ("multi15x", (0, 255, 0)), ("multix2", (0, 255, 0)), ("multix3", (0, 255, 0)),
             ("stretch", (0, 255, 0)), ("narrow", (255, 0, 0)), ("shrink", (255, 0, 0)),
             ("enlarge", (0, 255, 0))]
    for i, (k, c) in enumerate(kinds):
        cap = _tint(imgs["images/powerup/_tile.png"], c)
        cap.alpha_composite(imgs[f"images/powerup/{k}.png"])
        cap.alpha_composite(imgs["images/powerup/_glass.png"])
        out.alpha_composite(cap, (10 + i * 56, 120))
    for i in range(17):
        d = _tint(imgs[f"images/debris/debris{i + 1:03d}.png"], colours[i % 9])
        out.alpha_composite(d, (10 + i * 66, 190))
    return out
