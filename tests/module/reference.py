"""A plain-Python renderer that the module must agree with exactly."""

U64 = 2**64


class ReferenceFailure(Exception):
    """The message the module's PanicException must carry."""


def render_reference(image, palette):
    rows, cols = image.shape
    values = image.tolist()
    cells = []
    for lower in range(1, rows - rows % 2, 2):
        for x in range(cols):
            upper_value = values[lower - 1][x] % U64
            if upper_value >= len(palette):
                raise ReferenceFailure(_out_of_bounds(len(palette), upper_value))
            lower_value = values[lower][x] % U64
            if lower_value >= len(palette):
                raise ReferenceFailure(_out_of_bounds(len(palette), lower_value))
            cells.append(f"{palette[lower_value]} on {palette[upper_value]}")
        cells.append("\n")
    return cells


def _out_of_bounds(length, index):
    return f"index out of bounds: the len is {length} but the index is {index}"
