"""NumPy arrays as pictures: (H, W) or (H, W, 1|3|4), as scikit-image and
matplotlib hold them. Loaded only for an array, which brings NumPy with it."""

from __future__ import annotations

from typing import Any

import numpy as np
import numpy.typing as npt
from PIL import Image

from ..errors import PictureError


def picture_from_array(array: npt.NDArray[Any]) -> Image.Image:
    """A Pillow image of an (H, W) or (H, W, 1|3|4) array: uint8, uint16
    (scaled to 8 bits), bool, or floats in 0-1 (clipped)."""
    if array.ndim not in (2, 3) or (array.ndim == 3 and array.shape[2] not in (1, 3, 4)):
        raise ValueError(f"an array picture is (height, width) or (height, width, 1|3|4), not {array.shape}")
    if not array.dtype.isnative:
        array = array.astype(array.dtype.newbyteorder("="))  # big-endian data, as FITS files hold it
    if array.dtype == np.uint8:
        pixels = array
    elif array.dtype == np.uint16:
        pixels = _scale_16_bit(array)
    elif array.dtype == np.bool_:
        pixels = array.astype(np.uint8) * np.uint8(255)
    elif np.issubdtype(array.dtype, np.floating):
        pixels = (np.clip(np.nan_to_num(array, nan=0.0), 0.0, 1.0) * 255 + 0.5).astype(np.uint8)
    else:
        raise TypeError(f"an array picture is uint8, uint16, bool or float (0-1), not {array.dtype}")
    if array.shape[0] == 0 or array.shape[1] == 0:
        raise PictureError("array: the picture is empty")
    if pixels.ndim == 3 and pixels.shape[2] == 1:
        pixels = pixels[..., 0]
    mode = "L" if pixels.ndim == 2 else "RGB" if pixels.shape[2] == 3 else "RGBA"
    return Image.fromarray(np.ascontiguousarray(pixels), mode)


def _scale_16_bit(values: npt.NDArray[Any]) -> npt.NDArray[np.uint8]:
    wide = np.clip(values, 0, 65535).astype(np.uint32)
    scaled: npt.NDArray[np.uint8] = ((wide * 255 + 32767) // 65535).astype(np.uint8)
    return scaled
