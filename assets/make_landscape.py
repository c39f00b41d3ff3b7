"""Draws assets/landscape.png, the demo's bundled picture.

Kept beside the picture so it can be redrawn, but the committed PNG is what the
demo and its tests read: they compare the terminal against its exact pixels.
Every shape is drawn without antialiasing so the picture keeps a few dozen flat
colours, which the demo shows exactly instead of quantised.
"""

from pathlib import Path

from PIL import Image, ImageDraw

WIDTH, HEIGHT = 80, 48
# The horizon sits between an even and an odd row, so one text line shows sky
# above and meadow below in the same cell.
HORIZON = 31
SUN_CENTRE, SUN_RADIUS = (60, 12), 6

SKY_TOP, SKY_BOTTOM = (24, 38, 92), (250, 170, 110)
SUN = (255, 214, 64)
FAR_HILLS = (74, 110, 140)
MEADOW = (86, 160, 64)
LAKE = (58, 112, 196)
WALL = (236, 226, 200)
ROOF = (196, 58, 48)
DOOR = (110, 66, 40)
WINDOW = (255, 240, 150)
TRUNK = (92, 60, 36)
CROWN = (34, 108, 52)


def blend(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def draw():
    image = Image.new("RGB", (WIDTH, HEIGHT))
    pen = ImageDraw.Draw(image)
    for y in range(HORIZON):
        pen.line([(0, y), (WIDTH - 1, y)], fill=blend(SKY_TOP, SKY_BOTTOM, y / (HORIZON - 1)))
    x, y = SUN_CENTRE
    pen.ellipse([x - SUN_RADIUS, y - SUN_RADIUS, x + SUN_RADIUS, y + SUN_RADIUS], fill=SUN)
    pen.polygon([(0, 30), (10, 22), (22, 27), (34, 20), (46, 30)], fill=FAR_HILLS)
    pen.rectangle([0, HORIZON, WIDTH - 1, HEIGHT - 1], fill=MEADOW)
    pen.ellipse([44, 38, 76, 46], fill=LAKE)
    pen.rectangle([12, 30, 28, 41], fill=WALL)
    pen.polygon([(9, 30), (20, 22), (31, 30)], fill=ROOF)
    pen.rectangle([18, 35, 21, 41], fill=DOOR)
    pen.rectangle([14, 32, 16, 34], fill=WINDOW)
    pen.rectangle([24, 32, 26, 34], fill=WINDOW)
    pen.rectangle([37, 33, 38, 42], fill=TRUNK)
    pen.ellipse([32, 24, 43, 35], fill=CROWN)
    return image


if __name__ == "__main__":
    draw().save(Path(__file__).with_name("landscape.png"), optimize=True)
