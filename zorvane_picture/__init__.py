"""Pictures in the terminal through zorvane.

`prepare()` turns a picture (a path, a Pillow image or an array) into the
module's inputs; `Picture` draws it through Rich; `ansi_text()` writes the
same cells as escape sequences without Rich; `zorvane-show` is the viewer.
"""

from importlib.metadata import PackageNotFoundError, version

from .direct import ansi_text
from .picture import Picture
from .prepare import PictureError, Prepared, prepare

try:
    __version__ = version("zorvane")
except PackageNotFoundError:  # imported from a source tree that was never installed
    __version__ = "0+unknown"

__all__ = ["Picture", "PictureError", "Prepared", "__version__", "ansi_text", "prepare"]
