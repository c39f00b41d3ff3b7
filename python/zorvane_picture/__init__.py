"""Pictures in the terminal through zorvane.

`prepare()` fits a picture (a path, a Pillow image or an array) to cells and
colours it for a colour system; `Picture` draws it through Rich; `ansi_bytes()`
and `ansi_text()` write the same cells as escape sequences without Rich;
`zorvane-show` is the viewer. Names are loaded when first used, so that the
viewer starts without Rich and the version is known without NumPy.
"""

from __future__ import annotations

from importlib import import_module

__version__ = "0.1.0"

# Not typing's: zorvane-show starts here, and until its entry (viewer/command.py)
# runs, Ctrl-C prints a traceback; importing typing would double that time.
TYPE_CHECKING = False
if TYPE_CHECKING:
    from .cells.prepared import Prepared
    from .cells.text import ansi_bytes, ansi_text
    from .errors import PictureError
    from .options import Options
    from .preparing import prepare
    from .protocols.pixel_picture import PixelPicture
    from .renderable.picture import Picture

_WHERE = {
    "Options": ".options",
    "Picture": ".renderable.picture",
    "PixelPicture": ".protocols.pixel_picture",
    "PictureError": ".errors",
    "Prepared": ".cells.prepared",
    "ansi_bytes": ".cells.text",
    "ansi_text": ".cells.text",
    "prepare": ".preparing",
}

__all__ = ["Options", "Picture", "PictureError", "PixelPicture", "Prepared", "__version__", "ansi_bytes", "ansi_text", "prepare"]


def __getattr__(name: str) -> object:
    module = _WHERE.get(name)
    if module is None:
        raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
    value = getattr(import_module(module, __name__), name)
    globals()[name] = value
    return value


def __dir__() -> list[str]:
    return sorted([*globals(), *_WHERE])
