"""Interface images: widgets, editor controls, menu panels, profile and login boxes, logo."""
from PIL import Image, ImageChops, ImageDraw

from .draw import (SS, bevel, blur, canvas, dilate, down, ellipse, erode, font, hgrad, mul,
                   new_mask, paint, poly, rim, rrect, shadow, shift, sub,
                   text_mask, vgrad)

NAVY = (14, 22, 44)
INK = (16, 24, 48)
CYAN = (40, 210, 255)
ORANGE = (255, 156, 40)
FRAME = (52, 64, 90)

LIGHT_FACE = [(0, (248, 250, 253)), (0.5, (232, 237, 245)), (1, (212, 220, 233))]
DARK_FIELD = [(0, (6, 12, 26)), (1, (22, 36, 62))]
STEEL = [(0, (120, 136, 164)), (0.08, (196, 208, 226)), (0.5, (150, 166, 192)), (1, (92, 106, 134))]


def full(size):
    return Image.new("L", size, 255)


def dark_button(w, h):
    W, H = w * SS, h * SS
    img = canvas(w, h)
    m = rrect((W, H), (0, 0, W, H), 4 * SS)
    paint(img, (6, 10, 22), m)
    inner = erode(m, SS)
    paint(img, vgrad(W, H, [(0, (84, 106, 142)), (0.48, (48, 64, 94)), (0.52, (36, 50, 78)),
                            (1, (26, 38, 62))]), inner)
    top = mul(rim(inner, SS), vgrad(W, H, [(0, (0, 0, 0, 255)), (0.4, (0, 0, 0, 0))]).getchannel("A"))
    paint(img, (170, 200, 240), top, 0.8)
    glow = mul(rim(inner, SS), vgrad(W, H, [(0.6, (0, 0, 0, 0)), (1, (0, 0, 0, 255))]).getchannel("A"))
    paint(img, CYAN, glow, 0.45)
    return down(img)


def light_panel(w, h, r=8, border=FRAME, face=LIGHT_FACE, shadow_px=2):
    """Light rounded panel with a steel frame; returns (image, inner mask) at SS."""
    W, H = w * SS, h * SS
    img = canvas(w, h)
    sp = shadow_px * SS
    m = rrect((W, H), (sp // 2, 0, W - sp // 2, H - sp), r * SS)
    shadow(img, m, 0, sp // 2, sp * 0.6, (0, 0, 0), 0.55)
    paint(img, border, m)
    inner = erode(m, int(1.5 * SS))
    paint(img, vgrad(W, H, face), inner)
    bevel(img, inner, 1.5 * SS, (255, 255, 255), (60, 70, 100), 0.9, 0.35)
    return img, m, inner


def windownotify():
    w, h = 220, 100
    W, H = w * SS, h * SS
    img, m, inner = light_panel(w, h, 9)
    # title strip accent and a darker tray under the buttons
    strip, d = new_mask((W, H))
    d.rectangle([0, 0, W, 4 * SS], fill=255)
    paint(img, hgrad(W, H, [(0, (30, 120, 210)), (0.5, (40, 200, 255)), (1, (30, 120, 210))]), mul(strip, inner))
    tray, d = new_mask((W, H))
    d.rounded_rectangle([12 * SS, 55 * SS, W - 12 * SS, 86 * SS], radius=6 * SS, fill=255)
    paint(img, vgrad(W, H, [(0.55, (196, 205, 220)), (0.86, (214, 222, 235))]), tray)
    bevel(img, tray, SS, (60, 70, 100), (255, 255, 255), 0.35, 0.9)
    return down(img)


# ---------------------------------------------------------------- editor
def slider():
    w, h = 100, 3
    W, H = w * SS, h * SS
    img = canvas(w, h)
    m = rrect((W, H), (0, 0, W, H), 1.5 * SS)
    paint(img, vgrad(W, H, [(0, (255, 255, 255)), (0.5, (236, 236, 236)), (1, (150, 150, 150))]), m)
    return down(img)


def sliderbutton():
    w, h = 6, 10
    W, H = w * SS, h * SS
    img = canvas(w, h)
    m = rrect((W, H), (0, 0, W, H), 2 * SS)
    paint(img, (70, 70, 76), m)
    inner = erode(m, int(0.9 * SS))
    paint(img, vgrad(W, H, [(0, (255, 255, 255)), (0.5, (236, 236, 240)), (1, (180, 180, 188))]), inner)
    g, d = new_mask((W, H))
    for y in (3.8, 5.3):
        d.rectangle([1.8 * SS, y * SS, 4.2 * SS, (y + 0.6) * SS], fill=255)
    paint(img, (110, 110, 120), g, 0.8)
    return down(img)


def text_palette():
    w, h = 30, 37
    W, H = w * SS, h * SS
    img = canvas(w, h)
    f = font(9, bold=True)
    rows = [("R", (170, 20, 20)), ("G", (10, 120, 30)), ("B", (20, 40, 170)), ("A", (60, 64, 80))]
    for i, (t, c) in enumerate(rows):
        cy = (2.5 + 10 * i) * SS
        m = text_mask((W, H), (3 * SS, cy), t, f, "lm")
        paint(img, (255, 255, 255), dilate(m, SS // 2), 0.6)
        paint(img, c, m)
        # a small swatch echoing the channel
        sw = rrect((W, H), (14 * SS, int(cy - 2.5 * SS), 26 * SS, int(cy + 2.5 * SS)), SS)
        if t == "A":
            fill = hgrad(W, H, [(0.45, (60, 64, 80, 40)), (0.87, (60, 64, 80, 255))])
        else:
            fill = hgrad(W, H, [(0.45, (0, 0, 0)), (0.87, c)])
        paint(img, (40, 44, 60), sw)
        paint(img, fill, erode(sw, SS // 2))
    return down(img)


def tool_face(w, h, pressed=False):
    W, H = w * SS, h * SS
    img = canvas(w, h)
    m = rrect((W, H), (0, 0, W, H), 5 * SS)
    paint(img, (40, 50, 72), m)
    inner = erode(m, SS)
    if pressed:
        paint(img, vgrad(W, H, [(0, (120, 134, 160)), (0.5, (150, 164, 190)), (1, (176, 188, 210))]), inner)
        bevel(img, inner, 2 * SS, (0, 0, 20), (255, 255, 255), 0.45, 0.5)
        paint(img, CYAN, rim(inner, SS), 0.5)
    else:
        paint(img, vgrad(W, H, [(0, (250, 252, 255)), (0.5, (218, 226, 238)), (1, (176, 188, 208))]), inner)
        bevel(img, inner, 2 * SS, (255, 255, 255), (20, 30, 60), 0.9, 0.45)
    return img


def icon_fill():
    w = 35
    W = w * SS
    s = SS
    img = tool_face(w, w)
    # tilted paint bucket pouring a blue drop
    bucket, d = new_mask((W, W))
    d.polygon([(9 * s, 15 * s), (19 * s, 7 * s), (27 * s, 17 * s), (17 * s, 25 * s)], fill=255)
    paint(img, INK, dilate(bucket, s))
    paint(img, vgrad(W, W, [(0.2, (250, 252, 255)), (0.8, (170, 184, 206))]), bucket)
    h, d = new_mask((W, W))
    d.arc([11 * s, 5 * s, 25 * s, 19 * s], 180, 320, fill=255, width=int(1.4 * s))
    paint(img, INK, h)
    paint_m, d = new_mask((W, W))
    d.polygon([(9 * s, 15 * s), (19 * s, 7 * s), (20 * s, 9 * s), (10.5 * s, 17 * s)], fill=255)
    paint(img, (30, 140, 240), paint_m)
    drop, d = new_mask((W, W))
    d.ellipse([6 * s, 20 * s, 11 * s, 27 * s], fill=255)
    d.polygon([(6.3 * s, 22.5 * s), (10.7 * s, 22.5 * s), (8.5 * s, 16 * s)], fill=255)
    paint(img, INK, dilate(drop, s // 2))
    paint(img, vgrad(W, W, [(0.5, (90, 200, 255)), (0.8, (20, 110, 220))]), drop)
    return down(img)


def icon_copy():
    w = 35
    W = w * SS
    s = SS
    img = tool_face(w, w)
    for ox, oy, a in ((8, 7, 0.75), (14, 13, 1.0)):
        sheet = rrect((W, W), (ox * s, oy * s, (ox + 13) * s, (oy + 15) * s), s)
        paint(img, (0, 0, 0), blur(shift(sheet, s // 2, s), s), 0.3)
        paint(img, INK, sheet)
        paint(img, vgrad(W, W, [(0.2, (255, 255, 255)), (0.9, (214, 224, 238))]), erode(sheet, int(1.2 * s)), a)
        lines, d = new_mask((W, W))
        for k in range(3):
            y = (oy + 4 + 3 * k) * s
            d.rectangle([(ox + 3) * s, y, (ox + 10 - 2 * (k == 2)) * s, y + s - 1], fill=255)
        paint(img, (60, 140, 230), lines, a)
    return down(img)


def button_bg(pressed):
    return down(tool_face(40, 40, pressed))


# ---------------------------------------------------------------- logo
def logo_full():
    w, h = 750, 90
    W, H = w * SS, h * SS
    img = canvas(w, h)
    text = "SHARDFALL"
    f = font(78, bold=True)
    # fit the word into the strip with a little air on both sides
    d0 = ImageDraw.Draw(Image.new("L", (1, 1)))
    length = d0.textlength(text, font=f)
    spacing = (W - 40 * SS - length) / (len(text) - 1)
    m, d = new_mask((W, H))
    x = 20 * SS
    cy = 46 * SS
    for ch in text:
        d.text((x, cy), ch, font=f, fill=255, anchor="lm")
        x += d0.textlength(ch, font=f) + spacing
    # two diagonal cracks split the letters into shards
    crack, dc = new_mask((W, H))
    dc.line([(0, 70 * SS), (W, 16 * SS)], fill=255, width=int(1.6 * SS))
    dc.line([(W * 0.18, 0), (W * 0.36, H)], fill=255, width=int(1.2 * SS))
    dc.line([(W * 0.70, 0), (W * 0.62, H)], fill=255, width=int(1.2 * SS))
    letters = sub(m, crack)
    outline = dilate(m, 5 * SS)
    glow = blur(dilate(m, 7 * SS), 6 * SS)
    paint(img, (20, 150, 255), glow, 0.55)
    shadow(img, outline, 2 * SS, 4 * SS, 3 * SS, (0, 0, 0), 0.7)
    paint(img, vgrad(W, H, [(0.15, (34, 48, 80)), (0.85, (8, 12, 26))]), outline)
    paint(img, (120, 200, 255), rim(outline, SS), 0.6)
    face = vgrad(W, H, [(0.18, (255, 255, 255)), (0.42, (200, 236, 255)), (0.5, (70, 190, 255)),
                        (0.75, (20, 110, 230)), (0.88, (60, 60, 200))])
    paint(img, face, letters)
    # glossy top half and a warm edge light at the bottom
    gloss = mul(letters, vgrad(W, H, [(0.2, (0, 0, 0, 120)), (0.48, (0, 0, 0, 40)), (0.5, (0, 0, 0, 0))]).getchannel("A"))
    paint(img, (255, 255, 255), gloss)
    warm = mul(sub(letters, shift(letters, 0, -2 * SS)), vgrad(W, H, [(0.5, (0, 0, 0, 0)), (0.8, (0, 0, 0, 255))]).getchannel("A"))
    paint(img, ORANGE, warm, 0.9)
    return down(img)


def logo_parts():
    fullimg = logo_full()
    return [fullimg.crop((i * 250, 0, i * 250 + 250, 90)) for i in range(3)], fullimg


# ---------------------------------------------------------------- main menu machine
MW = 320


def steel_body(W, H, m, img, stops=None):
    paint(img, (10, 14, 26), m)
    inner = erode(m, SS)
    paint(img, vgrad(W, H, stops or [(0, (92, 108, 138)), (0.5, (58, 72, 100)), (1, (36, 46, 68))]), inner)
    bevel(img, inner, 2 * SS, (200, 220, 255), (0, 0, 0), 0.55, 0.5)
    return inner


def screws(img, W, H, pts):
    for x, y in pts:
        m = ellipse((W, H), (x - 2.5 * SS, y - 2.5 * SS, x + 2.5 * SS, y + 2.5 * SS))
        paint(img, (8, 12, 22), dilate(m, SS // 2))
        paint(img, vgrad(W, H, [(y / H - 0.02, (230, 236, 246)), (y / H + 0.02, (110, 122, 146))]), m)


def lcd(w, h, screen):
    W, H = w * SS, h * SS
    img = canvas(w, h)
    m = rrect((W, H), (0, 0, W, H), 6 * SS)
    steel_body(W, H, m, img)
    x0, y0, x1, y1 = [v * SS for v in screen]
    bez = rrect((W, H), (x0 - 3 * SS, y0 - 3 * SS, x1 + 3 * SS, y1 + 3 * SS), 6 * SS)
    paint(img, (6, 8, 16), bez)
    bevel(img, bez, 2 * SS, (0, 0, 0), (170, 190, 230), 0.6, 0.6)
    scr = rrect((W, H), (x0, y0, x1, y1), 4 * SS)
    paint(img, vgrad(W, H, [(y0 / H, (10, 30, 52)), (y1 / H, (4, 12, 26))]), scr)
    # faint scan lines and a glass reflection
    lines, d = new_mask((W, H))
    for y in range(y0, y1, 2 * SS):
        d.rectangle([x0, y, x1, y + SS - 1], fill=255)
    paint(img, (0, 0, 0), mul(lines, scr), 0.18)
    refl = poly((W, H), [(x0, y0), (x0 + (x1 - x0) * 0.55, y0), (x0 + (x1 - x0) * 0.35, y1), (x0, y1)])
    paint(img, (140, 200, 255), mul(refl, scr), 0.05)
    paint(img, CYAN, rim(scr, SS), 0.35)
    # side status lights
    for cx in (w * 0.06, w * 0.94):
        for k, col in enumerate(((40, 210, 255), (255, 156, 40))):
            cy = h / 2 + (k - 0.5) * min(14, h * 0.35)
            led = ellipse((W, H), ((cx - 2.2) * SS, (cy - 2.2) * SS, (cx + 2.2) * SS, (cy + 2.2) * SS))
            paint(img, col, blur(led, 1.5 * SS), 0.7)
            paint(img, col, led)
            paint(img, (255, 255, 255), erode(shift(led, -SS // 2, -SS // 2), SS), 0.6)
    return down(img)


def menu_top():
    w, h = MW, 22
    W, H = w * SS, h * SS
    img = canvas(w, h)
    m, d = new_mask((W, H))
    d.rounded_rectangle([0, 0, W - 1, H + 10 * SS], radius=10 * SS, fill=255)
    m = mul(m, full((W, H)))
    steel_body(W, H, m, img, [(0, (140, 158, 190)), (0.35, (96, 114, 146)), (1, (58, 72, 100))])
    strip = rrect((W, H), (70 * SS, 7 * SS, W - 70 * SS, 11 * SS), 2 * SS)
    paint(img, CYAN, blur(strip, 2 * SS), 0.8)
    paint(img, (210, 248, 255), strip)
    screws(img, W, H, [(12 * SS, 11 * SS), (W - 12 * SS, 11 * SS)])
    return down(img)


def menu_center():
    w, h = MW, 16
    W, H = w * SS, h * SS
    img = canvas(w, h)
    m = rrect((W, H), (0, 0, W, H), 3 * SS)
    steel_body(W, H, m, img, [(0, (110, 126, 156)), (0.5, (70, 84, 112)), (1, (44, 54, 78))])
    g, d = new_mask((W, H))
    for x in range(40, MW - 40, 8):
        d.rectangle([x * SS, 6 * SS, (x + 4) * SS, 10 * SS], fill=255)
    paint(img, (8, 12, 22), g, 0.8)
    screws(img, W, H, [(12 * SS, 8 * SS), (W - 12 * SS, 8 * SS)])
    return down(img)


def menu_bottom():
    w, h = MW, 100
    W, H = w * SS, h * SS
    img = canvas(w, h)
    m = poly((W, H), [(0, 0), (W, 0), (W - 24 * SS, H - 4 * SS), (24 * SS, H - 4 * SS)])
    m = mul(blur(m, SS // 2), full((W, H)))
    shadow(img, m, 0, 3 * SS, 3 * SS, (0, 0, 0), 0.6)
    steel_body(W, H, m, img, [(0, (84, 100, 130)), (0.6, (46, 58, 84)), (1, (26, 34, 54))])
    # speaker grille
    gr, d = new_mask((W, H))
    for row in range(5):
        for col in range(18):
            cx = (160 - 8.5 * 9 + 9 * col + (4.5 if row % 2 else 0)) * SS
            cy = (24 + 9 * row) * SS
            d.ellipse([cx - 2.6 * SS, cy - 2.6 * SS, cx + 2.6 * SS, cy + 2.6 * SS], fill=255)
    gr = mul(gr, erode(m, 30 * SS))
    paint(img, (4, 6, 14), gr)
    paint(img, (150, 170, 210), sub(shift(gr, 0, SS), gr), 0.3)
    # accent light bar
    bar = rrect((W, H), (40 * SS, 78 * SS, W - 40 * SS, 82 * SS), 2 * SS)
    paint(img, ORANGE, blur(bar, 2.5 * SS), 0.8)
    paint(img, (255, 220, 160), bar)
    screws(img, W, H, [(14 * SS, 10 * SS), (W - 14 * SS, 10 * SS)])
    return down(img)


# ---------------------------------------------------------------- profile screens
def dark_field(img, W, H, box, r=4):
    f = rrect((W, H), box, r * SS)
    paint(img, (250, 252, 255), shift(f, 0, SS // 2), 0.8)
    paint(img, vgrad(W, H, DARK_FIELD), f)
    paint(img, (0, 0, 0), sub(f, shift(f, 0, 2 * SS)), 0.6)
    paint(img, (40, 160, 240), rim(f, SS // 2 + 1), 0.7)


def profilebox():
    # Drawn centred at (400, 300); the screen puts its title at the top, the
    # list from the fourth row of text on, the name field near the bottom.
    w, h = 268, 250
    W, H = w * SS, h * SS
    img, m, inner = light_panel(w, h, 10, shadow_px=3)
    band, d = new_mask((W, H))
    d.rectangle([0, 0, W, 30 * SS], fill=255)
    paint(img, vgrad(W, H, [(0, (255, 255, 255)), (30 / h, (214, 226, 242))]), mul(band, inner))
    acc, d = new_mask((W, H))
    d.rectangle([8 * SS, 29 * SS, W - 8 * SS, int(30.2 * SS)], fill=255)
    paint(img, hgrad(W, H, [(0, (40, 160, 240, 0)), (0.5, (40, 190, 255)), (1, (40, 160, 240, 0))]), acc)
    # list well
    lst = rrect((W, H), (8 * SS, 33 * SS, W - 8 * SS, 190 * SS), 4 * SS)
    paint(img, (120, 134, 160), lst)
    paint(img, vgrad(W, H, [(0.1, (255, 255, 255)), (0.8, (240, 244, 250))]), erode(lst, SS))
    paint(img, (0, 0, 0), mul(sub(lst, shift(lst, 0, 2 * SS)), erode(lst, SS)), 0.12)
    stripes, d = new_mask((W, H))
    for i in range(10):
        if i % 2:
            y = (38 + 15 * i) * SS
            d.rectangle([10 * SS, y, W - 10 * SS, y + 15 * SS - 1], fill=255)
    paint(img, (228, 236, 248), mul(stripes, erode(lst, SS)), 0.6)
    dark_field(img, W, H, (10 * SS, 211 * SS, 257 * SS, 236 * SS))
    return down(img)


def profileboxsmall():
    # Centred at (400, 150): the player's name (white) sits on the dark band,
    # the grey status line on the light one; the lower rows stay clear for buttons.
    w, h = 180, 70
    W, H = w * SS, h * SS
    img = canvas(w, h)
    m = rrect((W, H), (2 * SS, 1 * SS, W - 2 * SS, 56 * SS), 8 * SS)
    shadow(img, m, 0, SS, 1.2 * SS, (0, 0, 0), 0.5)
    paint(img, FRAME, m)
    inner = erode(m, int(1.5 * SS))
    paint(img, vgrad(W, H, LIGHT_FACE), inner)
    top, d = new_mask((W, H))
    d.rectangle([0, 0, W, 31 * SS], fill=255)
    paint(img, vgrad(W, H, [(0, (50, 70, 110)), (31 / h, (16, 26, 50))]), mul(top, inner))
    line, d = new_mask((W, H))
    d.rectangle([0, 31 * SS, W, 32 * SS - 1], fill=255)
    paint(img, CYAN, mul(line, inner))
    bevel(img, inner, 1.5 * SS, (255, 255, 255), (0, 0, 0), 0.5, 0.3)
    # status lamp beside the status text
    led = ellipse((W, H), (12 * SS, 40 * SS, 18 * SS, 46 * SS))
    paint(img, (150, 40, 30), dilate(led, SS // 2))
    paint(img, (255, 90, 60), led)
    paint(img, (255, 255, 255), erode(shift(led, -SS // 2, -SS // 2), SS), 0.6)
    out = down(img)
    # nothing, not even shadow, over the buttons below
    out.paste((0, 0, 0, 0), (0, 58, w, h))
    return out


def status_lamp_online():
    # Laid over the small profile box's red lamp (its centre at 15, 43 of the
    # box) while the player is logged in: the same lamp, lit green.
    w, h = 10, 10
    W, H = w * SS, h * SS
    img = canvas(w, h)
    led = ellipse((W, H), (2 * SS, 2 * SS, 8 * SS, 8 * SS))
    paint(img, (30, 110, 40), dilate(led, SS // 2))
    paint(img, (70, 220, 90), led)
    paint(img, (255, 255, 255), erode(shift(led, -SS // 2, -SS // 2), SS), 0.6)
    return down(img)


def loginbox():
    # 300 x 300 centred on (400, 300). The buttons are drawn before this image,
    # so their strip is a clear window in the panel.
    w, h = 300, 300
    W, H = w * SS, h * SS
    img, m, inner = light_panel(w, h, 12, shadow_px=3)
    head, d = new_mask((W, H))
    d.rectangle([0, 0, W, 58 * SS], fill=255)
    paint(img, vgrad(W, H, [(0, (56, 78, 120)), (58 / h, (14, 22, 44))]), mul(head, inner))
    acc, d = new_mask((W, H))
    d.rectangle([0, 58 * SS, W, 59 * SS], fill=255)
    paint(img, hgrad(W, H, [(0, (40, 160, 240, 60)), (0.5, (40, 210, 255)), (1, (40, 160, 240, 60))]), mul(acc, inner))
    # a key emblem and a small wordmark in the header
    f = font(15, bold=True)
    word = text_mask((W, H), (W // 2 + 12 * SS, 29 * SS), "SHARDFALL", f, "mm")
    paint(img, (0, 0, 0), blur(shift(word, 0, SS), SS), 0.6)
    paint(img, vgrad(W, H, [(0.06, (255, 255, 255)), (0.14, (120, 200, 255))]), word)
    key, d = new_mask((W, H))
    kx, ky = 84, 29
    d.ellipse([(kx - 7) * SS, (ky - 7) * SS, (kx + 1) * SS, (ky + 1) * SS], fill=255)
    d.rectangle([(kx - 1) * SS, (ky - 4.2) * SS, (kx + 12) * SS, (ky - 1.8) * SS], fill=255)
    d.rectangle([(kx + 7) * SS, (ky - 2) * SS, (kx + 9) * SS, (ky + 2) * SS], fill=255)
    d.rectangle([(kx + 10.5) * SS, (ky - 2) * SS, (kx + 12) * SS, (ky + 1) * SS], fill=255)
    hole = ellipse((W, H), ((kx - 5) * SS, (ky - 5) * SS, (kx - 1) * SS, (ky - 1) * SS))
    key = sub(shift(key, 0, 3 * SS), shift(hole, 0, 3 * SS))
    paint(img, ORANGE, blur(key, 1.5 * SS), 0.6)
    paint(img, (255, 214, 140), key)
    # user name and password fields
    dark_field(img, W, H, (78 * SS, 120 * SS, 218 * SS, 145 * SS))
    dark_field(img, W, H, (78 * SS, 168 * SS, 218 * SS, 193 * SS))
    # the button window
    hole = rrect((W, H), (60 * SS, 220 * SS, 240 * SS, 250 * SS), 7 * SS)
    rimm = dilate(hole, 2 * SS)
    paint(img, (120, 134, 160), rimm)
    bevel(img, rimm, SS, (60, 70, 100), (255, 255, 255), 0.6, 0.9)
    a = ImageChops.subtract(img.getchannel("A"), hole)
    img.putalpha(a)
    return down(img)
