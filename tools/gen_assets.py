#!/usr/bin/env python3
"""Regenerate every embedded asset of the game into assets/.

Run from the repository root:  python3 tools/gen_assets.py

All images are drawn procedurally, sounds are synthesised (the count-down voice
comes from espeak-ng), and the interface font is copied from the Debian package
fonts-dejavu-core. Seeds are fixed and PNGs carry no time stamps, so running the
script again reproduces the files byte for byte. It also writes
docs/contact_sheet.png, an overview of every image, and the desktop menu's
icon in several sizes into dist/icons/.
"""
import os
import sys

try:
    import PIL  # noqa: F401  (only checks that Pillow is there)
except ImportError:
    # A private Python (pyenv, venv) may lack Pillow; the system one has it
    # through the python3-pil package.
    if os.path.exists("/usr/bin/python3") and not os.environ.get("SF_GEN_ASSETS_REEXEC"):
        os.environ["SF_GEN_ASSETS_REEXEC"] = "1"
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    sys.exit("gen_assets: Pillow is required (Debian package python3-pil)")

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # keep the source tree clean

from assets_gen import audio, game, icon, sheet, ui  # noqa: E402

ROOT = os.path.dirname(HERE)
ASSETS = os.path.join(ROOT, "assets")

FONT_SRC = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
FONT_COPYRIGHT = "/usr/share/doc/fonts-dejavu-core/copyright"

# Sizes the game code relies on.
EXPECTED = {
    "images/ball.png": (100, 100),
    "images/bricks/10x10.png": (10, 10), "images/bricks/20x20.png": (20, 20),
    "images/bricks/30x30.png": (30, 30), "images/bricks/40x40.png": (40, 40),
    "images/bricks/10x30.png": (10, 30), "images/bricks/30x10.png": (30, 10),
    "images/paddle_left.png": (70, 25), "images/paddle_right.png": (70, 25),
    "images/paddle_middle.png": (1, 25), "images/mouse.png": (20, 21),
    "images/topbar.png": (800, 20), "images/slider.png": (100, 3),
    "images/sliderbutton.png": (6, 10), "images/text_palette.png": (30, 37),
    "images/icon_fillselected.png": (35, 35), "images/icon_copyselected.png": (35, 35),
    "widgets/button60x20.png": (60, 20), "widgets/button55x20.png": (55, 20),
    "images/menu/loginbox.png": (300, 300),
}


def build_images():
    imgs = {}
    imgs["images/ball.png"] = game.ball()
    for w, h in ((10, 10), (20, 20), (30, 30), (40, 40), (10, 30), (30, 10)):
        imgs[f"images/bricks/{w}x{h}.png"] = game.brick(w, h)
    left, middle, right, _ = game.paddle_parts()
    imgs["images/paddle_left.png"] = left
    imgs["images/paddle_middle.png"] = middle
    imgs["images/paddle_right.png"] = right
    imgs["images/mouse.png"] = game.mouse()
    for i, img in enumerate(game.all_debris(), 1):
        imgs[f"images/debris/debris{i:03d}.png"] = img
    imgs.update(game.powerups())
    imgs["images/topbar.png"] = game.topbar()
    imgs["images/matrix.png"] = game.matrix_icon()

    imgs["widgets/button60x20.png"] = ui.dark_button(60, 20)
    imgs["widgets/button55x20.png"] = ui.dark_button(55, 20)
    imgs["widgets/windownotify.png"] = ui.windownotify()
    imgs["images/slider.png"] = ui.slider()
    imgs["images/sliderbutton.png"] = ui.sliderbutton()
    imgs["images/text_palette.png"] = ui.text_palette()
    imgs["images/icon_fillselected.png"] = ui.icon_fill()
    imgs["images/icon_copyselected.png"] = ui.icon_copy()
    imgs["images/button_background_unpressed.png"] = ui.button_bg(False)
    imgs["images/button_background_pressed.png"] = ui.button_bg(True)

    (ll, lm, lr), _ = ui.logo_parts()
    imgs["images/menu/logo_left.png"] = ll
    imgs["images/menu/logo_middle.png"] = lm
    imgs["images/menu/logo_right.png"] = lr
    imgs["images/menu/menu_top.png"] = ui.menu_top()
    imgs["images/menu/menu_center.png"] = ui.menu_center()
    imgs["images/menu/menu_bottom.png"] = ui.menu_bottom()
    imgs["images/menu/lcd_big.png"] = ui.lcd(ui.MW, 140, (40, 9, 280, 134))
    imgs["images/menu/lcd_small.png"] = ui.lcd(ui.MW, 44, (40, 5, 280, 39))
    imgs["images/menu/profilebox.png"] = ui.profilebox()
    imgs["images/menu/profileboxsmall.png"] = ui.profileboxsmall()
    imgs["images/menu/status_online.png"] = ui.status_lamp_online()
    imgs["images/menu/loginbox.png"] = ui.loginbox()
    return imgs


def ensure_dir(path):
    os.makedirs(os.path.dirname(path), exist_ok=True)


def save_png(img, rel):
    path = os.path.join(ASSETS, rel)
    ensure_dir(path)
    img.convert("RGBA").save(path, "PNG")


def write_icons():
    """The desktop menu's icon in the sizes of the icon theme, installed, not embedded."""
    for size, img in icon.icons().items():
        path = os.path.join(ROOT, "dist", "icons", f"{size}x{size}", "shardfall.png")
        ensure_dir(path)
        img.convert("RGBA").save(path, "PNG")


def copy_font():
    if not os.path.exists(FONT_SRC):
        sys.exit(f"gen_assets: {FONT_SRC} missing: install the Debian package fonts-dejavu-core")
    dst = os.path.join(ASSETS, "fonts", "gothic.ttf")
    ensure_dir(dst)
    with open(FONT_SRC, "rb") as f:
        data = f.read()
    if data[:4] != b"\x00\x01\x00\x00":
        sys.exit(f"gen_assets: {FONT_SRC} is not a TrueType (glyf) font")
    with open(dst, "wb") as f:
        f.write(data)
    # licence: the font's own stanza of the package's copyright file
    text = open(FONT_COPYRIGHT, encoding="utf-8").read()
    start = text.index("Files: *")
    end = text.index("Files: debian/*")
    stanza = text[start:end].rstrip() + "\n"
    body = []
    for line in stanza.splitlines():
        if line.startswith(" "):
            line = line[1:]
            if line == ".":
                line = ""
        body.append(line)
    header = ("fonts/gothic.ttf is DejaVuSans.ttf, unmodified, from the Debian package\n"
              "fonts-dejavu-core (DejaVu fonts, https://dejavu-fonts.github.io/).\n"
              "DejaVu changes are in the public domain; the glyphs derived from\n"
              "Bitstream Vera are under the licence below.\n\n")
    lic = os.path.join(ASSETS, "fonts", "LICENSE-gothic.txt")
    with open(lic, "w", encoding="utf-8", newline="\n") as f:
        f.write(header + "\n".join(body) + "\n")


def main():
    manifest = os.path.join(ASSETS, "manifest.txt")
    wanted = [l.strip().replace("\\", "/") for l in open(manifest, encoding="utf-8") if l.strip()]

    imgs = build_images()
    for rel, size in EXPECTED.items():
        assert imgs[rel].size == size, (rel, imgs[rel].size, size)
    for rel, img in imgs.items():
        if rel.startswith("images/powerup/"):
            assert img.size == (50, 50), rel
        save_png(img, rel)

    for rel, (samples, rate) in audio.all_sounds().items():
        path = os.path.join(ASSETS, rel)
        ensure_dir(path)
        audio.write_wav(path, samples, rate)

    copy_font()
    write_icons()

    missing = [p for p in wanted if not os.path.exists(os.path.join(ASSETS, p))]
    extra = [p for p in imgs if p not in wanted]
    if missing or extra:
        sys.exit(f"gen_assets: manifest mismatch: missing {missing}, not listed {extra}")

    sheet_path = os.path.join(ROOT, "docs", "contact_sheet.png")
    ensure_dir(sheet_path)
    sheet.contact_sheet([p for p in wanted if p.endswith(".png")], imgs).save(sheet_path, "PNG")
    print(f"wrote {len(wanted)} assets and docs/contact_sheet.png")


if __name__ == "__main__":
    main()
