"""Draws assets/sunrise.gif, the animation that `make demo` plays.

The bundled landscape with the sun rising over the hills and a cloud drifting
by: 32 frames of 90 ms, about three seconds. Like the landscape, every shape
is drawn without antialiasing, so all the frames share a few dozen colours
and the demo shows them exactly. Run it to redraw the committed GIF.
"""

from pathlib import Path

from PIL import Image, ImageDraw

import make_landscape as scene

FRAMES = 32
FRAME_MS = 90
CLOUD = (240, 236, 228)


def frame(step):
    image = Image.new("RGB", (scene.WIDTH, scene.HEIGHT))
    pen = ImageDraw.Draw(image)
    for y in range(scene.HORIZON):
        pen.line([(0, y), (scene.WIDTH - 1, y)], fill=scene.blend(scene.SKY_TOP, scene.SKY_BOTTOM, y / (scene.HORIZON - 1)))
    # The sun climbs from behind the far hills to its place in the landscape.
    t = step / (FRAMES - 1)
    x, y = scene.SUN_CENTRE
    sun_y = round(32 + (y - 32) * t)
    r = scene.SUN_RADIUS
    pen.ellipse([x - r, sun_y - r, x + r, sun_y + r], fill=scene.SUN)
    cloud_x = -14 + 3 * step
    pen.ellipse([cloud_x, 6, cloud_x + 14, 11], fill=CLOUD)
    pen.ellipse([cloud_x + 5, 3, cloud_x + 12, 9], fill=CLOUD)
    pen.polygon([(0, 30), (10, 22), (22, 27), (34, 20), (46, 30)], fill=scene.FAR_HILLS)
    pen.polygon([(46, 30), (58, 24), (70, 28), (79, 23), (79, 30)], fill=scene.FAR_HILLS)
    pen.rectangle([0, scene.HORIZON, scene.WIDTH - 1, scene.HEIGHT - 1], fill=scene.MEADOW)
    pen.ellipse([44, 38, 76, 46], fill=scene.LAKE)
    pen.rectangle([12, 30, 28, 41], fill=scene.WALL)
    pen.polygon([(9, 30), (20, 22), (31, 30)], fill=scene.ROOF)
    pen.rectangle([18, 35, 21, 41], fill=scene.DOOR)
    # The windows light up as the sun comes out.
    window = scene.WINDOW if step < FRAMES // 2 else scene.WALL
    pen.rectangle([14, 32, 16, 34], fill=window)
    pen.rectangle([24, 32, 26, 34], fill=window)
    pen.rectangle([37, 33, 38, 42], fill=scene.TRUNK)
    pen.ellipse([32, 24, 43, 35], fill=scene.CROWN)
    return image


def draw():
    return [frame(step) for step in range(FRAMES)]


if __name__ == "__main__":
    frames = draw()
    frames[0].save(
        Path(__file__).with_name("sunrise.gif"), save_all=True, append_images=frames[1:], duration=FRAME_MS, loop=0
    )
