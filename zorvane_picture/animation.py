"""Animated pictures (GIF, PNG, WebP): their frames, durations and one palette.

Every frame of an animation is drawn with the same palette, so the colour
codes made for the first frame serve all the others, and colours do not
flicker from frame to frame as separately quantised frames would.
"""

from __future__ import annotations

from collections.abc import Sequence
from dataclasses import dataclass

import numpy as np
import numpy.typing as npt
from PIL import Image, ImageSequence

from .prepare import (
    RGB,
    PictureError,
    Prepared,
    Quantizer,
    _finish,
    _hex_texts,
    _pack,
    _palette_indices,
    _rgb_and_mask,
    prepare_fitted,
    resize,
)

#: Frames that ask for less are shown this long, as web browsers do.
DEFAULT_DURATION_MS = 100
MIN_DURATION_MS = 20
#: How many frames, spread over the animation, choose a quantised palette.
PALETTE_SAMPLE_FRAMES = 16


@dataclass(frozen=True, eq=False)
class Frame:
    """One frame of an animation, ready to draw, and how long it stays."""

    prepared: Prepared
    seconds: float


def is_animated(picture: Image.Image) -> bool:
    """Whether `picture` has more than one frame."""
    return bool(getattr(picture, "is_animated", False)) and getattr(picture, "n_frames", 1) > 1


def decoded_frames(picture: Image.Image, size: tuple[int, int] | None = None) -> list[tuple[Image.Image, float]]:
    """Each frame as a full picture (earlier frames composed in), resized to
    `size` as it is decoded when given, with its duration in seconds."""
    frames = []
    try:
        for frame in ImageSequence.Iterator(picture):
            duration = frame.info.get("duration") or 0
            if duration < MIN_DURATION_MS:
                duration = DEFAULT_DURATION_MS
            has_alpha = frame.mode in ("RGBA", "LA", "PA") or "transparency" in frame.info
            full = frame.convert("RGBA" if has_alpha else "RGB")
            frames.append((resize(full, size) if size else full, duration / 1000))
    except (OSError, SyntaxError, EOFError, ValueError) as error:
        detail = " ".join(str(error).split()) or type(error).__name__
        raise PictureError(f"{getattr(picture, 'filename', '') or 'picture'}: cannot read a frame ({detail})") from None
    return frames


def prepare_frames(
    frames: Sequence[Image.Image],
    *,
    colors: int = 256,
    quantizer: Quantizer = "fastoctree",
    dither: bool = False,
    background: RGB | None = None,
    shared_palette: bool = True,
) -> list[Prepared]:
    """The frames of an animation, already at their size in pixels (see
    decoded_frames()), as the module's inputs: all with one palette when `shared_palette` (the frames' own colours if they have at
    most `colors` between them, else a palette quantised from a sample of
    frames), or each quantised on its own."""
    if not frames:
        raise PictureError("the animation has no frames")
    fitted = frames
    if not shared_palette:
        return [prepare_fitted(f, colors=colors, quantizer=quantizer, dither=dither, background=background) for f in fitted]
    pixels = [_rgb_and_mask(frame, background) for frame in fitted]
    palette = _shared_palette([rgb for rgb, _ in pixels], colors, quantizer)
    mapping = _PaletteMap(palette)
    texts = _hex_texts(palette)
    any_transparent = any(mask is not None for _, mask in pixels)
    prepared = []
    for rgb, mask in pixels:
        indices = mapping.indices(rgb, dither)
        if any_transparent and mask is None:
            mask = np.zeros(indices.shape, bool)
        prepared.append(_finish(indices, list(texts), mask))
    return prepared


def _shared_palette(frames: list[npt.NDArray[np.uint8]], colors: int, quantizer: Quantizer) -> npt.NDArray[np.uint32]:
    seen: set[int] = set()
    for frame in frames:
        found = Image.fromarray(frame, "RGB").getcolors(colors)
        if found is None:
            break
        seen.update((r << 16) | (g << 8) | b for _, (r, g, b) in found)  # type: ignore[misc]
        if len(seen) > colors:
            break
    else:
        return np.array(sorted(seen), np.uint32)
    step = max(1, len(frames) // PALETTE_SAMPLE_FRAMES)
    sample = np.concatenate(frames[::step], axis=0)
    return _palette_indices(sample, colors, quantizer, dither=False)[1]


# Quantised frames are mapped onto the shared palette through a table indexed
# by the top LOOKUP_BITS bits of each channel: the nearest palette entry to
# the middle of each little cube, computed once per palette.
LOOKUP_BITS = 5


class _PaletteMap:
    def __init__(self, palette: npt.NDArray[np.uint32]) -> None:
        self.palette = palette
        self.exact = bool(np.all(np.diff(palette.astype(np.int64)) > 0))
        self._table: npt.NDArray[np.int64] | None = None

    def table(self) -> npt.NDArray[np.int64]:
        if self._table is None:
            levels = np.arange(1 << LOOKUP_BITS) * (1 << (8 - LOOKUP_BITS)) + (1 << (7 - LOOKUP_BITS))
            r, g, b = np.meshgrid(levels, levels, levels, indexing="ij")
            centres = np.stack([r.ravel(), g.ravel(), b.ravel()], axis=1).astype(np.float32)
            entries = np.stack(
                [(self.palette >> 16) & 0xFF, (self.palette >> 8) & 0xFF, self.palette & 0xFF], axis=1
            ).astype(np.float32)
            # |c - e|^2 = |c|^2 - 2 c.e + |e|^2; |c|^2 is the same for every entry.
            distances = (entries * entries).sum(axis=1)[None, :] - 2 * (centres @ entries.T)
            table = distances.argmin(axis=1).astype(np.int64)
            self._table = table
        return self._table

    def indices(self, rgb: npt.NDArray[np.uint8], dither: bool) -> npt.NDArray[np.int64]:
        if self.exact:
            packed = _pack(rgb)
            found = np.minimum(np.searchsorted(self.palette, packed), len(self.palette) - 1)
            if np.array_equal(self.palette[found], packed):
                return found.astype(np.int64)
        if dither:
            return _pillow_map(rgb, self.palette)
        shift = 8 - LOOKUP_BITS
        cube = (
            ((rgb[..., 0] >> shift).astype(np.intp) << (2 * LOOKUP_BITS))
            | ((rgb[..., 1] >> shift).astype(np.intp) << LOOKUP_BITS)
            | (rgb[..., 2] >> shift)
        )
        mapped: npt.NDArray[np.int64] = self.table()[cube]
        return mapped


def _pillow_map(rgb: npt.NDArray[np.uint8], palette: npt.NDArray[np.uint32]) -> npt.NDArray[np.int64]:
    # Pillow maps onto a given palette in C, nearest colour first, dithering
    # as it goes. The palette is filled up to 256 entries with copies of its
    # first, so nothing maps past its end but to a colour it has.
    target = Image.new("P", (1, 1))
    channels = np.stack([(palette >> 16) & 0xFF, (palette >> 8) & 0xFF, palette & 0xFF], axis=1).astype(np.uint8)
    filled = np.concatenate([channels, np.repeat(channels[:1], 256 - len(channels), axis=0)])
    target.putpalette(filled.ravel().tolist())
    mapped = Image.fromarray(rgb, "RGB").quantize(palette=target, dither=Image.Dither.FLOYDSTEINBERG)
    indices = np.asarray(mapped, np.int64)
    indices[indices >= len(palette)] = 0
    return indices
