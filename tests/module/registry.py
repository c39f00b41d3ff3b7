"""The array borrow registry as another native module sees it: through the
capsule on NumPy's multiarray module and the table of entry points."""

import ctypes

import numpy as np

NAME = "_ARRAY_BORROW_CHECKING_REGISTRY"

_acquire = ctypes.PYFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.py_object)
_release = ctypes.PYFUNCTYPE(None, ctypes.c_void_p, ctypes.py_object)


class BorrowTable(ctypes.Structure):
    _fields_ = [
        ("version", ctypes.c_uint64),
        ("state", ctypes.c_void_p),
        ("shared_acquire", _acquire),
        ("exclusive_acquire", _acquire),
        ("shared_release", _release),
        ("exclusive_release", _release),
    ]


def multiarray_module():
    """Where the module reads NumPy's table and keeps the registry: NumPy 2
    moved the multiarray module from numpy.core to numpy._core."""
    if np.lib.NumpyVersion(np.__version__).major >= 2:
        return np._core.multiarray
    return np.core.multiarray


def exists():
    """Whether a call has made (or found) the registry in this process yet."""
    return hasattr(multiarray_module(), NAME)


def registry_table():
    capsule = getattr(multiarray_module(), NAME)
    get_pointer = ctypes.pythonapi.PyCapsule_GetPointer
    get_pointer.restype = ctypes.c_void_p
    get_pointer.argtypes = [ctypes.py_object, ctypes.c_char_p]
    return BorrowTable.from_address(get_pointer(capsule, NAME.encode()))


def exclusive(array):
    table = registry_table()
    return table.exclusive_acquire(table.state, array)


def release_exclusive(array):
    table = registry_table()
    table.exclusive_release(table.state, array)


def exclusive_answer(array):
    """The registry's answer to an exclusive borrow of `array` (0 granted, -1
    borrowed already, -2 read-only); a granted borrow is given back at once."""
    answer = exclusive(array)
    if answer == 0:
        release_exclusive(array)
    return answer


def can_borrow_exclusively(array):
    """Takes and gives back an exclusive borrow; True if it was granted."""
    return exclusive_answer(array) == 0
