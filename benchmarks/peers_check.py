"""Each Python peer imports and draws a small picture with the Pillow and
Rich of this environment; the test photos are where pictures.py looks.
Run by setup-peers after installing, so a peer that cannot work here shows
at once rather than halfway through a benchmark."""

from __future__ import annotations

import io
import warnings

import numpy as np
from PIL import Image

from pictures import PHOTOS, photo_path


def main() -> None:
    picture = Image.fromarray(np.random.default_rng(0).integers(0, 256, (12, 20, 3), dtype=np.uint8), "RGB")

    import climage

    assert "\u2584" in climage.convert_pil(picture, is_unicode=True, is_truecolor=True, is_256color=False, width=10)

    from rich.console import Console
    from rich_pixels import Pixels

    out = io.StringIO()
    Console(file=out, force_terminal=True, color_system="truecolor", width=20).print(Pixels.from_image(picture))
    assert "\u2584" in out.getvalue()

    warnings.filterwarnings("ignore", message=".*not running within a terminal")
    import term_image
    from term_image.image import BlockImage

    term_image.disable_queries()
    block = BlockImage(picture)
    block.set_size(width=10)
    assert "\x1b[" in format(block, "1.1")

    from chafa import Canvas, CanvasConfig, PixelType

    config = CanvasConfig()
    config.width, config.height = 10, 3
    canvas = Canvas(config)
    canvas.draw_all_pixels(PixelType.CHAFA_PIXEL_RGB8, picture.tobytes(), 20, 12, 60)
    assert canvas.print()

    for file, _ in PHOTOS:
        photo_path(file)
    print("setup-peers: the Python peers draw, and the test photos are there")


if __name__ == "__main__":
    main()
