from collections.abc import Sequence

import numpy
import numpy.typing

__all__ = ["_colour_strings_with_newlines_quibrel"]

def _colour_strings_with_newlines_quibrel(
    theimage: numpy.typing.NDArray[numpy.int64], rgb_lookup: Sequence[str]
) -> list[str]:
    """The cell strings of a palette-indexed image, two pixel rows per line.

    For each pair of rows (0 and 1, 2 and 3, ...; an unpaired last row is
    dropped) and each column, "{rgb_lookup[lower]} on {rgb_lookup[upper]}",
    then "\\n" after the pair. A failure inside, such as an index outside
    `rgb_lookup`, raises PanicException, a BaseException subclass that this
    module does not export.
    """
