"""Every way NumPy can lay out a 2-D int64 array that the module accepts, as
views of one base array: the rendering tests, the call scenarios and the
hostile-input cases all draw their layouts from here."""

import warnings

import numpy as np


class SubArray(np.ndarray):
    pass


def _reversed(base, rows, cols):
    return np.ascontiguousarray(base[rows, cols])[rows, cols]


def _stepped(base):
    rows, cols = base.shape
    wide = np.zeros((rows * 2, cols * 3), np.int64)
    wide[::2, ::3] = base
    return wide[::2, ::3]


def _read_only(base):
    copy = base.copy()
    copy.flags.writeable = False
    return copy


def _unaligned(base, raw):
    """`base`'s values one byte into `raw`, a buffer of size * 8 + 1 bytes."""
    view = np.frombuffer(raw, np.int64, count=base.size, offset=1).reshape(base.shape)
    view[...] = base
    return view


def _packed(base):
    """Each value behind a one-byte tag: a stride of 9 bytes."""
    records = np.zeros(base.size, dtype=[("tag", "i1"), ("value", "<i8")])
    records["value"] = base.ravel()
    return records["value"].reshape(base.shape)


def _matrix(base):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", PendingDeprecationWarning)
        return np.asmatrix(base)


_MAKERS = {
    "contiguous": lambda base: base,
    "fortran": np.asfortranarray,
    # Column-major too, but a view of a C-ordered array rather than its owner.
    "transposed": lambda base: np.ascontiguousarray(base.T).T,
    "reversed": lambda base: _reversed(base, slice(None, None, -1), slice(None, None, -1)),
    "reversed rows": lambda base: _reversed(base, slice(None, None, -1), slice(None)),
    "reversed columns": lambda base: _reversed(base, slice(None), slice(None, None, -1)),
    "stepped": _stepped,
    "read-only": _read_only,
    "unaligned": lambda base: _unaligned(base, np.zeros(base.size * 8 + 1, np.uint8)),
    # The memory belongs to an object that is no ndarray.
    "unaligned in a bytearray": lambda base: _unaligned(base, bytearray(base.size * 8 + 1)),
    "packed": _packed,
    "subclass": lambda base: base.view(SubArray),
    "matrix": _matrix,
    # These two repeat a part of `base` (zero strides) instead of showing it all.
    "broadcast rows": lambda base: np.broadcast_to(base[:1], base.shape),
    "broadcast columns": lambda base: np.broadcast_to(base[:, :1], base.shape),
}

LAYOUTS = list(_MAKERS)
BROADCAST = ["broadcast rows", "broadcast columns"]
# The layouts whose values are `base`'s, element for element.
SAME_VALUES = [name for name in LAYOUTS if name not in BROADCAST]


def layout(base, name):
    """`base` (2-D int64, C order) laid out as `name` says. The broadcast
    layouts show `base`'s first row on every row, or its first column in
    every column; the others show `base`'s values."""
    return _MAKERS[name](base)
