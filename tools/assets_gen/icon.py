"""The application icon of the desktop menu: the ball breaking through a wall
of bricks on the play field's dark blue, drawn large once and scaled down for
each size the icon theme keeps."""
from PIL import Image

from .draw import SS, canvas, down, paint, rrect, sphere, vgrad
from .game import brick

SIZES = (16, 24, 32, 48, 64, 128, 256)
BRICK_COLOURS = [(232, 74, 60), (250, 176, 46), (72, 196, 92), (52, 146, 236)]


def _tinted(img, colour):
    r, g, b, a = img.split()
    r = r.point(lambda v: v * colour[0] // 255)
    g = g.point(lambda v: v * colour[1] // 255)
    b = b.point(lambda v: v * colour[2] // 255)
    return Image.merge("RGBA", (r, g, b, a))


def master():
    n = 256
    N = n * SS
    img = canvas(n, n)
    tile = rrect((N, N), (8 * SS, 8 * SS, N - 8 * SS, N - 8 * SS), 40 * SS)
    paint(img, vgrad(N, N, [(0, (28, 44, 86)), (1, (10, 16, 34))]), tile)
    img = down(img)
    # Three rows of bricks, the middle row broken where the ball went through.
    bw, bh = 56, 28
    for row in range(3):
        for col in range(4):
            if row == 2 and col in (1, 2):
                continue
            b = _tinted(brick(bw, bh), BRICK_COLOURS[(row + col) % 4])
            img.alpha_composite(b, (16 + col * (bw + 2) + 2, 36 + row * (bh + 4)))
    ball = 64 * SS
    sph = sphere((ball, ball), ball / 2, ball / 2, ball / 2, base=(238, 242, 250), bounce=(150, 190, 240))
    img.alpha_composite(down(sph), (96, 150))
    return img


def icons():
    big = master()
    return {s: (big if s == 256 else big.resize((s, s), Image.LANCZOS)) for s in SIZES}
