"""What a Python user would write instead of the module, and the floor's input.

Each peer is split into a preparation step (not timed) and a call (timed).
"""

import numpy as np


def fstring_loop(image, pal):
    """The straightforward loop; tolist() is part of it because the user pays for it."""

    def call():
        values = image.tolist()
        cells = []
        append = cells.append
        for y in range(1, len(values), 2):
            upper_row = values[y - 1]
            for lo, up in zip(values[y], upper_row):
                append(f"{pal[lo]} on {pal[up]}")
            append("\n")
        return cells

    return call


def pair_table(pal):
    """Every "{lower} on {upper}" text, at index lower * L + upper, built once."""
    return [f"{lower} on {upper}" for lower in pal for upper in pal]


def pair_table_list(image, pal):
    table = pair_table(pal)
    n = len(pal)

    def call():
        values = image.tolist()
        cells = []
        extend = cells.extend
        for y in range(1, len(values), 2):
            extend([table[lo * n + up] for lo, up in zip(values[y], values[y - 1])])
            cells.append("\n")
        return cells

    return call


def pair_table_numpy(image, pal):
    n = len(pal)
    # One extra slot holds the "\n" so a single take() emits whole text lines.
    table = np.empty(n * n + 1, dtype=object)
    table[: n * n] = pair_table(pal)
    table[n * n] = "\n"

    def call():
        rows = image.shape[0] // 2 * 2
        codes = np.empty((rows // 2, image.shape[1] + 1), dtype=np.int64)
        np.multiply(image[1:rows:2], n, out=codes[:, :-1])
        codes[:, :-1] += image[0:rows:2]
        codes[:, -1] = n * n
        return table.take(codes.ravel()).tolist()

    return call


def floor_input(image, pal):
    """All item texts in one ASCII buffer, plus n + 1 int64 offsets into it.

    Assembled with NumPy from the pair table rather than from a list of str,
    so no million small objects are left freed-but-resident in the heap when
    a memory measurement starts afterwards.
    """
    n = len(pal)
    texts = [t.encode("ascii") for t in pair_table(pal)] + [b"\n"]
    lengths = np.array([len(t) for t in texts], dtype=np.int64)
    width = int(lengths.max())
    padded = np.frombuffer(b"".join(t.ljust(width, b"\0") for t in texts), dtype=np.uint8)
    padded = padded.reshape(len(texts), width)

    rows = image.shape[0] // 2 * 2
    codes = np.empty((rows // 2, image.shape[1] + 1), dtype=np.int64)
    np.multiply(image[1:rows:2], n, out=codes[:, :-1])
    codes[:, :-1] += image[0:rows:2]
    codes[:, -1] = n * n
    codes = codes.ravel()

    item_lengths = lengths[codes]
    offsets = np.zeros(len(codes) + 1, dtype=np.int64)
    np.cumsum(item_lengths, out=offsets[1:])
    keep = np.arange(width) < item_lengths[:, None]
    buffer = padded[codes][keep].tobytes()
    return buffer, offsets
