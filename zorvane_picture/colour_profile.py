"""Pictures whose file embeds a colour profile, shown in sRGB.

Terminals show sRGB. A photo tagged Adobe RGB or Display P3 holds numbers
meant for other primaries: drawn as they are, its colours come out wrong
(dull greens, pink skies). Pillow's ImageCms (LittleCMS) converts them. Only
tagged pictures pay for it: ImageCms is loaded, and a conversion built, when
a profile is found, and it is applied to the pixels once resized.
"""

from __future__ import annotations

import io
from typing import TYPE_CHECKING

from PIL import Image

if TYPE_CHECKING:
    from PIL.ImageCms import ImageCmsTransform


class ToSrgb:
    """Converts the frames of one picture from the colour profile they
    embed to sRGB. A profile that cannot be read, or that does not describe
    RGB pixels, leaves the pixels as they are stored."""

    def __init__(self) -> None:
        # One conversion per profile and mode; LittleCMS keeps state in
        # each, so they are not shared between pictures (nor threads).
        self._built: dict[tuple[bytes, str], ImageCmsTransform | None] = {}

    def __call__(self, pixels: Image.Image, profile: object) -> Image.Image:
        """`pixels` (8-bit, resized) in sRGB, from the `profile` bytes
        their file embeds (None: as they are)."""
        if not isinstance(profile, bytes) or not profile or pixels.mode not in ("RGB", "RGBA"):
            return pixels
        key = (profile, pixels.mode)
        if key not in self._built:
            self._built[key] = _conversion(profile, pixels.mode)
        conversion = self._built[key]
        if conversion is None:
            return pixels
        from PIL import ImageCms

        converted = ImageCms.applyTransform(pixels, conversion)
        return pixels if converted is None else converted


def _conversion(profile: bytes, mode: str) -> ImageCmsTransform | None:
    from PIL import ImageCms

    try:
        stored = ImageCms.ImageCmsProfile(io.BytesIO(profile))
        return ImageCms.buildTransform(stored, ImageCms.createProfile("sRGB"), mode, mode)
    except (ImageCms.PyCMSError, OSError, ValueError, TypeError):
        return None
