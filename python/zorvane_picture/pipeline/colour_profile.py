"""Pictures whose file embeds a colour profile, shown in sRGB.

Terminals show sRGB. A photo tagged Adobe RGB or Display P3 holds numbers
meant for other primaries: drawn as they are, its colours come out wrong
(dull greens, pink skies). Pillow's ImageCms (LittleCMS) converts them. Only
pictures tagged with another space pay for it: ImageCms is loaded, and a
conversion built, when such a profile is found, and it is applied to the
pixels once resized. A profile that says it is sRGB (most cameras and
editors tag their sRGB files) is taken at its word, as browsers do.
"""

from __future__ import annotations

import io
import struct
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
        if says_srgb(profile):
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


def profile_description(profile: bytes) -> str | None:
    """The description an ICC profile gives itself (its 'desc' tag, as ICC
    version 2 or 4 writes it), or None where it has none that can be read."""
    if len(profile) < 132:
        return None
    (count,) = struct.unpack_from(">I", profile, 128)
    for entry in range(132, min(len(profile) - 11, 132 + 12 * count), 12):
        signature, offset, size = struct.unpack_from(">4sII", profile, entry)
        if signature != b"desc" or offset + size > len(profile) or size < 12:
            continue
        kind = profile[offset : offset + 4]
        if kind == b"desc":  # ASCII, its length first
            (length,) = struct.unpack_from(">I", profile, offset + 8)
            text = profile[offset + 12 : offset + 12 + length].split(b"\0", 1)[0]
            return text.decode("latin-1")
        if kind == b"mluc" and size >= 28:  # UTF-16, the first of its languages
            length, start = struct.unpack_from(">II", profile, offset + 20)
            return profile[offset + start : offset + start + length].decode("utf-16-be", errors="replace")
        return None
    return None


def says_srgb(profile: bytes) -> bool:
    """Whether an ICC profile describes itself as sRGB."""
    description = profile_description(profile)
    return description is not None and description.startswith("sRGB")


def _conversion(profile: bytes, mode: str) -> ImageCmsTransform | None:
    from PIL import ImageCms

    try:
        stored = ImageCms.ImageCmsProfile(io.BytesIO(profile))
        return ImageCms.buildTransform(stored, ImageCms.createProfile("sRGB"), mode, mode)
    except (ImageCms.PyCMSError, OSError, ValueError, TypeError):
        return None
