"""S-CIELAB (Zhang and Wandell, 1996 and 1997): CIEDE2000 between two
pictures as the eye sees them from a given distance.

Each picture goes from XYZ to three opponent channels, light (O1), red–green
(O2) and blue–yellow (O3); each channel is filtered by its own weighted sum
of Gaussians whose spreads are angles of the visual field, then the channels
go back to XYZ and to CIELAB. The eye resolves light far more finely than
colour, so a dither's fine pattern of hues blends into its mean where a
flat area's wrong lightness still shows.

A terminal's picture is judged on its screen: `screen_pixels` draws every
cell as the terminal does, its upper and lower halves each a square of
colour, and the distance is given in cells per degree of the visual field
(5 is a cell 8 pixels wide at 96 dpi seen from 60 cm).
"""

from __future__ import annotations

import numpy as np
import numpy.typing as npt

from zorvane_picture.colour.difference import ciede2000, srgb_to_xyz, xyz_to_lab

FloatArray = npt.NDArray[np.float64]

# A cell on the screen, in screen pixels: two squares stacked.
CELL_WIDTH = 12
CELL_HEIGHT = 2 * CELL_WIDTH

XYZ_TO_OPPONENT = np.array([[0.279, 0.72, -0.107], [-0.449, 0.29, -0.077], [0.086, -0.59, 0.501]])
OPPONENT_TO_XYZ = np.linalg.inv(XYZ_TO_OPPONENT)

# Per opponent channel, (weight, spread in degrees) of each Gaussian
# exp(-(x² + y²) / spread²), from the 1997 paper's table. The weights are
# scaled to sum to 1 per channel, so that a uniform area keeps its colour.
CHANNEL_GAUSSIANS: tuple[tuple[tuple[float, float], ...], ...] = (
    ((0.921, 0.0283), (0.105, 0.133), (-0.108, 4.336)),
    ((0.531, 0.0392), (0.330, 0.494)),
    ((0.488, 0.0536), (0.371, 0.386)),
)


def channel_kernels(samples_per_degree: float) -> list[FloatArray]:
    """The square filter of each opponent channel, one degree across (as
    Zhang's own implementation cuts them: the widest light Gaussian is a
    local mean at that size), each Gaussian and each kernel summing to 1."""
    radius = max(1, int(samples_per_degree // 2))
    x = np.arange(-radius, radius + 1) / samples_per_degree
    kernels = []
    for gaussians in CHANNEL_GAUSSIANS:
        total_weight = sum(weight for weight, _ in gaussians)
        kernel = np.zeros((x.size, x.size))
        for weight, spread in gaussians:
            line = np.exp(-((x / spread) ** 2))
            line /= line.sum()
            kernel += (weight / total_weight) * np.outer(line, line)
        kernels.append(kernel)
    return kernels


def _fast_length(n: int) -> int:
    """The least length at least `n` whose only prime factors are 2, 3 and 5,
    which the FFT takes quickest."""
    best = 2 * n
    two = 1
    while two < best:
        three = two
        while three < best:
            five = three
            while five < n:
                five *= 5
            best = min(best, five)
            three *= 3
        two *= 2
    return best


def _filtered(opponent: FloatArray, kernels: list[FloatArray]) -> FloatArray:
    """Each channel of (rows, cols, 3) `opponent` convolved with its kernel
    by FFT, the edges mirrored."""
    radius = kernels[0].shape[0] // 2
    rows, cols = opponent.shape[:2]
    padded = np.pad(opponent, ((radius, radius), (radius, radius), (0, 0)), mode="symmetric")
    shape = (_fast_length(rows + 4 * radius), _fast_length(cols + 4 * radius))
    spectra = np.fft.rfft2(np.stack(kernels, axis=-1), shape, axes=(0, 1))
    full = np.fft.irfft2(np.fft.rfft2(padded, shape, axes=(0, 1)) * spectra, shape, axes=(0, 1))
    seen: FloatArray = full[2 * radius : 2 * radius + rows, 2 * radius : 2 * radius + cols]
    return seen


# XYZ of each level of each sRGB channel alone: a screen's 8-bit pixels are
# looked up and summed, some ten times quicker than their transfer function.
_CHANNEL_XYZ = [srgb_to_xyz(np.outer(np.arange(256), np.eye(3)[channel])) for channel in range(3)]


def seen_lab(rgb: npt.ArrayLike, samples_per_degree: float) -> FloatArray:
    """(rows, cols, 3) 8-bit sRGB as CIELAB after the eye's filters, at
    `samples_per_degree` pixels to a degree of the visual field."""
    levels = np.asarray(rgb, np.uint8)
    xyz = _CHANNEL_XYZ[0][levels[..., 0]] + _CHANNEL_XYZ[1][levels[..., 1]] + _CHANNEL_XYZ[2][levels[..., 2]]
    opponent = xyz @ XYZ_TO_OPPONENT.T
    seen = _filtered(opponent, channel_kernels(samples_per_degree))
    return xyz_to_lab(seen @ OPPONENT_TO_XYZ.T)


def screen_pixels(half_blocks: npt.ArrayLike) -> npt.NDArray[np.uint8]:
    """(2 × lines, columns, 3) half-block colours as a terminal's screen
    shows them, each half a CELL_WIDTH square."""
    pixels = np.asarray(half_blocks, np.uint8)
    return np.repeat(np.repeat(pixels, CELL_WIDTH, axis=0), CELL_WIDTH, axis=1)


def seen_on_screen(rgb: npt.ArrayLike, cells_per_degree: float) -> FloatArray:
    """seen_lab of a screen's pixels, the screen seen at `cells_per_degree`."""
    return seen_lab(rgb, cells_per_degree * CELL_WIDTH)


def seen_difference(shown: npt.ArrayLike, source: npt.ArrayLike, cells_per_degree: float) -> FloatArray:
    """Per-pixel S-CIELAB CIEDE2000 between two 8-bit sRGB pictures of the
    same screen size, the screen seen at `cells_per_degree`."""
    return ciede2000(seen_on_screen(source, cells_per_degree), seen_on_screen(shown, cells_per_degree))
