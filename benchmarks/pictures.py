"""Test pictures that are not the project's own: photos shipped inside the
scikit-image package (its files only; skimage is never imported), and
pictures drawn here: a hue gradient, a sky ramp, a screenshot with text and
a soft shape on a transparent ground.

Every picture is cropped to 5:3, the shape of 200×60 half-block cells
(200×120 pixels), so that each tool fills its box exactly and they are all
compared over the same pixel grid.
"""

from __future__ import annotations

from dataclasses import dataclass
from importlib.metadata import PackageNotFoundError, distribution
from pathlib import Path

import numpy as np
from PIL import Image, ImageDraw, ImageFont

SHAPE = (5, 3)
# (file in skimage/data, name): colourful, dark, skin, sky, fine detail.
PHOTOS = [
    ("astronaut.png", "astronaut"),
    ("coffee.png", "coffee"),
    ("chelsea.png", "chelsea"),
    ("rocket.jpg", "rocket"),
    ("motorcycle_left.png", "motorcycle"),
    ("hubble_deep_field.jpg", "hubble"),
    ("retina.jpg", "retina"),
    ("ihc.png", "ihc"),
]
SYNTHETIC_SIZE = (800, 480)


@dataclass(frozen=True)
class BenchPicture:
    name: str
    kind: str  # "photo", "gradient", "screenshot" or "transparent"
    image: Image.Image


def photo_path(file: str) -> Path:
    try:
        path = Path(str(distribution("scikit-image").locate_file(f"skimage/data/{file}")))
    except PackageNotFoundError:
        raise SystemExit("scikit-image is not installed: run benchmarks/setup-peers") from None
    if not path.is_file():
        raise SystemExit(f"{path} is missing from the installed scikit-image")
    return path


def in_srgb(image: Image.Image) -> Image.Image:
    """`image` as RGB in sRGB, its colour profile applied and dropped: every
    tool then gets the colours a browser shows, and none a profile to apply
    (rocket.jpg is tagged Adobe RGB, color.png with a display's profile)."""
    from zorvane_picture.pipeline.colour_profile import ToSrgb

    rgb = image.convert("RGB")
    converted = ToSrgb()(rgb, image.info.get("icc_profile"))
    converted.info.pop("icc_profile", None)
    return converted


def crop_to_shape(image: Image.Image, shape: tuple[int, int] = SHAPE) -> Image.Image:
    """The largest centred part of `image` with the given width:height."""
    width, height = image.size
    across, down = shape
    if width * down > height * across:
        new_width = height * across // down
        left = (width - new_width) // 2
        return image.crop((left, 0, left + new_width, height))
    new_height = width * down // across
    top = (height - new_height) // 2
    return image.crop((0, top, width, top + new_height))


def hue_gradient(size: tuple[int, int] = SYNTHETIC_SIZE) -> Image.Image:
    """Every hue across; full saturation at the top fading to pastel below."""
    width, height = size
    hue = np.broadcast_to(np.linspace(0, 255, width, endpoint=False), (height, width))
    saturation = np.broadcast_to(np.linspace(255, 90, height)[:, None], (height, width))
    value = np.full((height, width), 240.0)
    hsv = np.stack([hue, saturation, value], axis=-1).round().astype(np.uint8)
    return Image.fromarray(hsv, "HSV").convert("RGB")


def sky_ramp(size: tuple[int, int] = SYNTHETIC_SIZE) -> Image.Image:
    """A clear sky: deep blue at the top to a pale haze at the horizon."""
    width, height = size
    t = np.linspace(0, 1, height)[:, None, None] ** 1.6
    top, horizon = np.array([28, 72, 160]), np.array([214, 228, 240])
    rows = top + (horizon - top) * t
    return Image.fromarray(np.broadcast_to(rows, (height, width, 3)).round().astype(np.uint8), "RGB")


def screenshot(size: tuple[int, int] = SYNTHETIC_SIZE) -> Image.Image:
    """An editor window: title bar, side bar, highlighted code, a button."""
    width, height = size
    picture = Image.new("RGB", size, (30, 31, 36))
    pen = ImageDraw.Draw(picture)
    pen.rectangle([0, 0, width, 34], fill=(52, 54, 62))
    for i, colour in enumerate([(237, 106, 94), (245, 191, 79), (98, 197, 84)]):
        pen.ellipse([14 + 24 * i, 11, 28 + 24 * i, 25], fill=colour)
    title = ImageFont.load_default(size=16)
    pen.text((width // 2 - 80, 8), "main.py - editor", font=title, fill=(200, 202, 210))
    pen.rectangle([0, 35, 170, height], fill=(37, 39, 46))
    for i, name in enumerate(["src", "  main.py", "  cells.py", "tests", "README.md"]):
        pen.text((14, 50 + 26 * i), name, font=title, fill=(150, 200, 255) if i == 1 else (170, 172, 180))
    code = ImageFont.load_default(size=18)
    words = [("def", (198, 120, 221)), ("draw", (97, 175, 239)), ("(cells):", (220, 223, 228)),
             ("return", (198, 120, 221)), ('"cell"', (152, 195, 121)), ("# two pixels", (92, 99, 112)),
             ("for", (198, 120, 221)), ("line", (229, 192, 123)), ("in", (198, 120, 221)), ("42", (209, 154, 102))]  # fmt: skip
    rng = np.random.default_rng(3)
    for line in range(15):
        x = 190 + 24 * int(rng.integers(0, 4))
        y = 48 + 27 * line
        pen.text((178, y), f"{line + 1:2d}", font=code, fill=(90, 94, 104))
        for _ in range(int(rng.integers(2, 6))):
            word, colour = words[int(rng.integers(0, len(words)))]
            pen.text((x + 20, y), word, font=code, fill=colour)
            x += int(pen.textlength(word, font=code)) + 12
    pen.rounded_rectangle([width - 190, height - 70, width - 30, height - 28], radius=8, fill=(56, 132, 244))
    pen.text((width - 150, height - 60), "Run tests", font=title, fill=(255, 255, 255))
    return picture


def soft_shape(size: tuple[int, int] = SYNTHETIC_SIZE) -> Image.Image:
    """A glowing blob, orange at its heart to violet at its rim, whose alpha
    falls off smoothly into a fully transparent ground."""
    width, height = size
    y, x = np.mgrid[0:height, 0:width].astype(np.float64)
    u, v = (x - width * 0.48) / (width * 0.3), (y - height * 0.52) / (height * 0.36)
    r = np.sqrt(u * u + v * v) + 0.08 * np.sin(5 * np.arctan2(v, u))
    heart, rim = np.array([255, 170, 40]), np.array([120, 40, 200])
    mix = np.clip(r, 0, 1)[..., None]
    rgb = heart + (rim - heart) * mix
    alpha = 255 / (1 + np.exp((r - 0.85) * 14))
    rgba = np.concatenate([rgb, alpha[..., None]], axis=-1).round().astype(np.uint8)
    return Image.fromarray(rgba, "RGBA")


FRESH_PHOTOS = Path(__file__).resolve().parent.parent / ".build" / "bench" / "photos"


def fresh_photo(file: str) -> Image.Image:
    path = FRESH_PHOTOS / file
    if not path.is_file():
        raise SystemExit(f"{path} is missing: run benchmarks/setup-peers")
    with Image.open(path) as image:
        return crop_to_shape(in_srgb(image))


def darkened(image: Image.Image, light: float, tint: tuple[float, float, float] = (1.0, 1.0, 1.0)) -> Image.Image:
    """`image` under `light` times as much light (in linear light), tinted:
    a dark scene that still has its hues."""
    c = np.asarray(image, np.float64) / 255
    linear = np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4) * light * np.array(tint)
    srgb = np.where(linear <= 0.0031308, linear * 12.92, 1.055 * np.clip(linear, 0, 1) ** (1 / 2.4) - 0.055)
    return Image.fromarray((np.clip(srgb, 0, 1) * 255).round().astype(np.uint8), "RGB")


def storm_sky(size: tuple[int, int] = SYNTHETIC_SIZE) -> Image.Image:
    """Slate storm clouds over a paler band: smooth, low-contrast, cold."""
    width, height = size
    rng = np.random.default_rng(11)
    clouds = np.zeros((height, width))
    for octave in range(1, 6):
        coarse = rng.random((2 + 3 * 2**octave, 2 + 5 * 2**octave))
        layer = Image.fromarray((coarse * 255).astype(np.uint8)).resize(size, Image.Resampling.BICUBIC)
        clouds += np.asarray(layer, np.float64) / 255 / 2**octave
    clouds = (clouds - clouds.min()) / (clouds.max() - clouds.min())
    fall = np.linspace(0, 1, height)[:, None] ** 2
    dark, pale = np.array([52, 60, 74]), np.array([150, 158, 168])
    shade = (0.65 * clouds + 0.35 * fall)[..., None]
    return Image.fromarray((dark + (pale - dark) * shade).round().astype(np.uint8), "RGB")


def sunset(size: tuple[int, int] = SYNTHETIC_SIZE) -> Image.Image:
    """An orange-to-violet sky over a dark hill line."""
    width, height = size
    y, x = np.mgrid[0:height, 0:width].astype(np.float64)
    t = (y / height)[..., None]
    sky = np.array([60, 30, 110]) + (np.array([250, 150, 60]) - np.array([60, 30, 110])) * t**0.8
    hill = y > height * (0.72 + 0.08 * np.sin(x / width * 7) + 0.03 * np.sin(x / width * 23))
    rgb = np.where(hill[..., None], np.array([28, 20, 34]), sky)
    return Image.fromarray(rgb.round().astype(np.uint8), "RGB")


def fresh_pictures() -> list[BenchPicture]:
    """Pictures no choice here was tuned on: faces, a dark teal ground, a
    sky over a temple, fine detail, a dim fluorescence scan, a colour
    wheel, the same scenes in little light, storm clouds and a sunset."""
    china, portrait = fresh_photo("china.jpg"), fresh_photo("luispedro.jpg")
    with Image.open(photo_path("color.png")) as wheel:
        colour_wheel = crop_to_shape(in_srgb(wheel))
    return [
        BenchPicture("grace hopper", "photo", fresh_photo("grace_hopper.jpg")),
        BenchPicture("portrait", "photo", portrait),
        BenchPicture("flower", "photo", fresh_photo("flower.jpg")),
        BenchPicture("temple", "photo", china),
        BenchPicture("crowd drawing", "photo", fresh_photo("DepartmentStore.jpg")),
        BenchPicture("fluorescence", "photo", fresh_photo("nuclear.png")),
        BenchPicture("colour wheel", "gradient", colour_wheel),
        BenchPicture("temple at night", "photo", darkened(china, 0.05, (0.8, 0.9, 1.3))),
        BenchPicture("dim portrait", "photo", darkened(portrait, 0.12)),
        BenchPicture("storm sky", "gradient", storm_sky()),
        BenchPicture("sunset", "gradient", sunset()),
    ]


def bench_pictures() -> list[BenchPicture]:
    """The photos, then the drawn pictures, each 5:3."""
    pictures = []
    for file, name in PHOTOS:
        with Image.open(photo_path(file)) as image:
            pictures.append(BenchPicture(name, "photo", crop_to_shape(in_srgb(image))))
    pictures += [
        BenchPicture("hue gradient", "gradient", hue_gradient()),
        BenchPicture("sky ramp", "gradient", sky_ramp()),
        BenchPicture("screenshot", "screenshot", screenshot()),
        BenchPicture("soft shape", "transparent", soft_shape()),
    ]
    return pictures

