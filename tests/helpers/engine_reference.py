"""Plain, one-pixel-at-a-time versions of what the picture engine does, to
hold the native code against: colour keys, the fixed palettes with their
dithers, the half-block text, the runs of equal cells, and a frame drawn
over the one before."""

import math

from colour_reference import xterm_rgb

TRANSPARENT = 1 << 24
BAYER = [
    [0, 32, 8, 40, 2, 34, 10, 42], [48, 16, 56, 24, 50, 18, 58, 26], [12, 44, 4, 36, 14, 46, 6, 38],
    [60, 28, 52, 20, 62, 30, 54, 22], [3, 35, 11, 43, 1, 33, 9, 41], [51, 19, 59, 27, 49, 17, 57, 25],
    [15, 47, 7, 39, 13, 45, 5, 37], [63, 31, 55, 23, 61, 29, 53, 21],
]  # fmt: skip
STEPS = {"256": 40.0, "16": 128.0}
ENTRIES = {"256": range(16, 256), "16": range(16)}


def pixel_rows(data, width, height, channels):
    """Rows of (r, g, b, a) from bytes laid out as Pillow's tobytes()."""
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            at = (y * width + x) * channels
            values = data[at : at + channels]
            if channels <= 2:
                colour = (values[0],) * 3
            else:
                colour = tuple(values[:3])
            alpha = values[-1] if channels in (2, 4) else 255
            row.append((*colour, alpha))
        rows.append(row)
    return rows


def shown(pixel, background):
    """The colour a pixel is drawn in, or None where the terminal shows."""
    *colour, alpha = pixel
    if alpha == 255:
        return tuple(colour)
    if background is not None:
        return tuple((c * alpha + b * (255 - alpha) + 127) // 255 for c, b in zip(colour, background))
    return tuple(colour) if alpha >= 128 else None


def table_number(table, colour):
    r, g, b = (channel >> 2 for channel in colour)
    return table[(r << 12) | (g << 6) | b]


def nudge(x, y, step):
    return round(((BAYER[y % 8][x % 8] + 0.5) / 64 - 0.5) * step)


def keys(data, width, height, channels, system, dither, background, table):
    """The keys, rows padded to an even count, as a flat list."""
    rows = pixel_rows(data, width, height, channels)
    if dither == "diffusion" and system != "truecolor":
        out = diffused(rows, width, system, background)
    else:
        out = []
        for y, row in enumerate(rows):
            for x, pixel in enumerate(row):
                colour = shown(pixel, background)
                if colour is None:
                    out.append(TRANSPARENT)
                elif system == "truecolor":
                    out.append((colour[0] << 16) | (colour[1] << 8) | colour[2])
                else:
                    if dither == "ordered":
                        n = nudge(x, y, STEPS[system])
                        colour = tuple(min(255, max(0, c + n)) for c in colour)
                    out.append(table_number(table, colour))
    return out + [TRANSPARENT] * (width * (height % 2))


def linear(level):
    c = level / 255.0
    return c / 12.92 if c <= 0.04045 else math.pow((c + 0.055) / 1.055, 2.4)


def nearest_in_light(system, colour):
    best, best_distance = None, None
    for number in ENTRIES[system]:
        entry = [linear(c) for c in xterm_rgb(number)]
        distance = sum((a - b) * (a - b) for a, b in zip(colour, entry))
        if best is None or distance < best_distance:
            best, best_distance = number, distance
    return best


def diffused(rows, width, system, background):
    """Floyd-Steinberg in linear light, serpentine, nearest by distance in
    linear light, the carried error held within -0.5..1.5 per channel."""
    out = [[0] * width for _ in rows]
    this_row = [[0.0, 0.0, 0.0] for _ in range(width + 2)]
    next_row = [[0.0, 0.0, 0.0] for _ in range(width + 2)]
    for y, row in enumerate(rows):
        backwards = y % 2 == 1
        for step in range(width):
            x = width - 1 - step if backwards else step
            colour = shown(row[x], background)
            if colour is None:
                out[y][x] = TRANSPARENT
                continue
            at = x + 1
            ahead, behind = (at - 1, at + 1) if backwards else (at + 1, at - 1)
            wanted = [min(1.5, max(-0.5, linear(c) + e)) for c, e in zip(colour, this_row[at])]
            number = nearest_in_light(system, wanted)
            out[y][x] = number
            error = [w - linear(c) for w, c in zip(wanted, xterm_rgb(number))]
            for target, weight in ((this_row[ahead], 7.0 / 16), (next_row[behind], 3.0 / 16),
                                   (next_row[at], 5.0 / 16), (next_row[ahead], 1.0 / 16)):  # fmt: skip
                for i in range(3):
                    target[i] += error[i] * weight
        this_row, next_row = next_row, [[0.0, 0.0, 0.0] for _ in range(width + 2)]
    return [key for row in out for key in row]


def fixed_code(number, first):
    if number < 8:
        return f"{first}{number}"
    if number < 16:
        return f"{first + 6}{number - 8}"
    return f"{first}8;5;{number}"


def opening(system, foreground, background):
    """The SGR sequence of a run: foreground, and background unless None."""
    if system == "truecolor":
        parts = ["38;2;%d;%d;%d" % ((foreground >> 16) & 255, (foreground >> 8) & 255, foreground & 255)]
        if background is not None:
            parts.append("48;2;%d;%d;%d" % ((background >> 16) & 255, (background >> 8) & 255, background & 255))
    else:
        parts = [fixed_code(foreground & 255, 3)]
        if background is not None:
            parts.append(fixed_code(background & 255, 4))
    return "\x1b[" + ";".join(parts) + "m"


def text(keys, width, rows, system):
    """Half blocks: one opening and one reset per run of equal cells."""
    out = []
    for line in range(rows // 2):
        upper = keys[2 * line * width : (2 * line + 1) * width]
        lower = keys[(2 * line + 1) * width : (2 * line + 2) * width]
        runs = []
        for cell in zip(lower, upper):
            if runs and runs[-1][0] == cell:
                runs[-1][1] += 1
            else:
                runs.append([cell, 1])
        for (down, up), count in runs:
            if down != TRANSPARENT:
                block, colours = "\u2584", (down, None if up == TRANSPARENT else up)
            elif up != TRANSPARENT:
                block, colours = "\u2580", (up, None)
            else:
                block, colours = " ", None
            if system is None or colours is None:
                out.append(block * count)
            else:
                out.append(opening(system, *colours) + block * count + "\x1b[0m")
        out.append("\n")
    return "".join(out).encode()


def runs(keys, width, rows):
    """(pairs with -1 after each line, flattened (place, cells) of longer runs)."""
    pairs, long_runs = [], []
    for line in range(rows // 2):
        upper = keys[2 * line * width : (2 * line + 1) * width]
        lower = keys[(2 * line + 1) * width : (2 * line + 2) * width]
        count = 0
        for down, up in zip(lower, upper):
            pair = (down << 25) | up
            if count and pairs[-1] == pair:
                count += 1
                continue
            if count > 1:
                long_runs += [len(pairs) - 1, count]
            pairs.append(pair)
            count = 1
        if count > 1:
            long_runs += [len(pairs) - 1, count]
        pairs.append(-1)
    return pairs, long_runs


def changed_runs(before, after, width, rows, system, left):
    """Each changed line's cells from the first changed to the last, as text
    of their own, the cursor moved there (from below the frame) and back."""
    out = []
    row, at_line_start = rows // 2, True
    for line in range(rows // 2):
        cells = range(2 * line * width, (2 * line + 1) * width)
        changed = [x for x, at in enumerate(cells) if (before[at], before[at + width]) != (after[at], after[at + width])]
        if not changed:
            continue
        first, last = changed[0], changed[-1]
        if line < row:
            out.append(f"\x1b[{row - line}F")
            at_line_start = True
        elif line > row:
            out.append(f"\x1b[{line - row}B")
        if left + first:
            out.append(f"\x1b[{left + first + 1}G")
        elif not at_line_start:
            out.append("\r")
        upper = after[2 * line * width + first : 2 * line * width + last + 1]
        lower = after[(2 * line + 1) * width + first : (2 * line + 1) * width + last + 1]
        out.append(text(upper + lower, last + 1 - first, 2, system).decode()[:-1])
        row, at_line_start = line, False
    if out:
        out.append(f"\r\x1b[{rows // 2 - row}B")
    return "".join(out).encode()
