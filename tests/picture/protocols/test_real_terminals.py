"""Pictures in real terminals (real_terminals.py), drawn with tools and
streams nobody here wrote: libsixel's img2sixel, and streams this file
writes by each protocol's documentation; the screenshots are compared with
the source pixel by pixel. Then the decoders a test can use without a
screen: libsixel's sixel2png and kitty's own parser."""

from __future__ import annotations

import base64
import io
import subprocess
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

from picture_decoders import decode_sixel, parse_kitty_graphics
from real_terminals import Name, Terminals
from screen_pictures import compare_shown, drawn_box

# 48 rows: whole sixel bands of 6.
WIDTH, HEIGHT = 64, 48
# Every channel a multiple of 51 (20 %): sixel gives colours in percent,
# and these come back as they were. None is white or black, the
# terminals' backgrounds, so the picture's edge shows where it is.
BLOCK_COLOURS = [(204, 51, 0), (0, 153, 102), (51, 102, 204), (255, 204, 0), (153, 0, 153), (102, 204, 255)]


def block_picture() -> Image.Image:
    """Six flat blocks, three across and two down, of unequal widths."""
    columns = np.digitize(np.arange(WIDTH), [21, 42])
    rows = np.digitize(np.arange(HEIGHT), [HEIGHT // 2])
    indices = rows[:, None] * 3 + columns[None, :]
    return Image.fromarray(np.array(BLOCK_COLOURS, np.uint8)[indices])


def sixel_by_hand(picture: Image.Image) -> bytes:
    """A sixel stream as the VT340's manual describes it: 1:1 pixels (raster
    attributes), a colour register per colour in RGB percent, then for each
    band of six rows each colour's sixels, back to the band's start ($)
    between colours and down a band (-) after."""
    pixels = np.asarray(picture)
    colours, flat = np.unique(pixels.reshape(-1, 3), axis=0, return_inverse=True)
    indices = flat.reshape(pixels.shape[:2])
    out = [b'\x1bPq"1;1;%d;%d' % (picture.width, picture.height)]
    percents = np.round(colours.astype(int) * 100 / 255).astype(int).tolist()
    out += [b"#%d;2;%d;%d;%d" % (n, *percent) for n, percent in enumerate(percents)]
    weights = (1 << np.arange(6))[:, None]
    for top in range(0, picture.height, 6):
        band = indices[top : top + 6]
        for n in np.unique(band):
            sixels = ((band == n) * weights[: len(band)]).sum(axis=0) + 63
            out.append(b"#%d" % n + sixels.astype(np.uint8).tobytes() + b"$")
        out.append(b"-")
    return b"".join(out) + b"\x1b\\"


def kitty_by_hand(picture: Image.Image, image_id: int | None = None) -> bytes:
    """Kitty's graphics protocol: transmit and show (a=T) 24-bit RGB, the
    base64 payload in chunks of at most 4096 bytes, m=1 on all but the last;
    the keys go in the first chunk. Without an id kitty answers nothing."""
    payload = base64.standard_b64encode(picture.tobytes())
    chunks = [payload[start : start + 4096] for start in range(0, len(payload), 4096)]
    keys = f"a=T,f=24,s={picture.width},v={picture.height}" + (f",i={image_id}" if image_id else "")
    commands = []
    for index, chunk in enumerate(chunks):
        first = f"{keys}," if index == 0 else ""
        more = int(index < len(chunks) - 1)
        commands.append(f"\x1b_G{first}m={more};".encode() + chunk + b"\x1b\\")
    return b"".join(commands)


def iterm2_inline(picture: Image.Image) -> bytes:
    """iTerm2's inline image: OSC 1337 File= with inline=1, the file's size,
    and the width and height in pixels, the PNG in base64, BEL."""
    png = io.BytesIO()
    picture.save(png, "PNG")
    data = png.getvalue()
    keys = f"inline=1;size={len(data)};width={picture.width}px;height={picture.height}px"
    return b"\x1b]1337;File=" + keys.encode() + b":" + base64.standard_b64encode(data) + b"\x07"


def show_stream(real_terminals: Terminals, name: Name, stream: bytes, directory: Path) -> Image.Image:
    """The screenshot of terminal `name` after `cat` wrote `stream` to it."""
    path = directory / "stream"
    path.write_bytes(stream)
    return real_terminals.run(name, ["cat", path], columns=40, lines=10)


# A written stream, a terminal that speaks its protocol, and where it shows.
BY_HAND = [
    pytest.param("xterm-vt340", sixel_by_hand, id="sixel-xterm-vt340"),
    pytest.param("mlterm", sixel_by_hand, id="sixel-mlterm"),
    pytest.param("foot", sixel_by_hand, id="sixel-foot"),
    pytest.param("kitty", kitty_by_hand, id="kitty-graphics-kitty"),
    pytest.param("mlterm", iterm2_inline, id="iterm2-inline-mlterm"),
]


@pytest.mark.parametrize("name, write", BY_HAND)
def test_a_stream_written_by_hand_is_shown_pixel_for_pixel(real_terminals, tmp_path, name, write):
    source = block_picture()
    shown = compare_shown(show_stream(real_terminals, name, write(source), tmp_path), source)
    assert shown is not None, f"{name} drew nothing"
    # At the cursor, the window's top-left corner, and exactly the source.
    assert (shown.offset, shown.size) == ((0, 0), source.size), shown
    assert shown.exact, str(shown)


def test_plain_xterm_draws_no_sixel(real_terminals, tmp_path):
    # Without the VT340 identity xterm has no sixel: the comparison above
    # passes only where a picture was really drawn.
    screenshot = show_stream(real_terminals, "xterm", sixel_by_hand(block_picture()), tmp_path)
    assert compare_shown(screenshot, block_picture()) is None


@pytest.fixture(scope="module")
def img2sixel_stream(tmp_path_factory) -> tuple[Path, bytes]:
    """img2sixel's stream of the block picture, and the PNG it was made from."""
    png = tmp_path_factory.mktemp("img2sixel") / "blocks.png"
    block_picture().save(png)
    result = subprocess.run(["img2sixel", "-d", "none", str(png)], capture_output=True, timeout=60)
    assert result.returncode == 0, result.stderr
    return png, result.stdout


@pytest.mark.parametrize("name", ["xterm-vt340", "mlterm"])
def test_img2sixel_is_shown_as_its_stream_says(real_terminals, img2sixel_stream, name):
    png, stream = img2sixel_stream
    screenshot = real_terminals.run(name, ["img2sixel", "-d", "none", png], columns=40, lines=10)
    source = block_picture()
    shown = compare_shown(screenshot, source)
    assert shown is not None, f"{name} drew nothing"
    assert (shown.offset, shown.size) == ((0, 0), source.size), shown
    # libsixel keeps 5 bits a channel when it chooses the palette, so the
    # colours move a little (CIEDE2000 about 1.2 on average); the terminal
    # shows what the stream says, to the rounding of percent to 0-255.
    assert shown.mean_ciede2000 < 2.0, str(shown)
    drawn = np.asarray(screenshot.crop((0, 0, *source.size)), np.int16)
    decoded = np.asarray(decode_sixel(stream), np.int16)
    assert np.abs(drawn - decoded).max() <= 1


def test_sixel2png_decodes_a_stream_without_a_screen():
    source = block_picture()
    assert np.array_equal(np.asarray(decode_sixel(sixel_by_hand(source))), np.asarray(source))


def test_kitty_parses_graphics_commands_without_a_window():
    source = block_picture()
    stream = kitty_by_hand(source, image_id=7)
    # Three chunks: the picture's 9216 bytes are 12288 in base64.
    assert stream.count(b"\x1b_G") == 3
    parsed = parse_kitty_graphics(stream)
    assert parsed.written == b"\x1b_Gi=7;OK\x1b\\"
    assert np.array_equal(np.asarray(parsed.images[7]), np.asarray(source))


@pytest.mark.parametrize(
    "name, term", [("xterm", "xterm"), ("kitty", "xterm-kitty"), ("mlterm", "mlterm"), ("foot", "foot")]
)
def test_the_command_gets_the_terminals_own_term_and_the_environment_given(real_terminals, tmp_path, name, term):
    seen = tmp_path / "seen"
    # LC_ALL is one the harness gives every terminal: None takes it away.
    script = f'echo "$TERM|$ADDED|${{LC_ALL-unset}}|$(tput cols)x$(tput lines)" > {seen}'
    env = {"ADDED": "yes", "LC_ALL": None}
    terminal = real_terminals.start(name, ["sh", "-c", script], columns=30, lines=9, env=env)
    assert terminal.wait() == 0
    assert seen.read_text().strip().split("|") == [term, "yes", "unset", "30x9"]


def test_waiting_ends_at_a_marker_while_the_command_runs_on(real_terminals, tmp_path):
    marker = tmp_path / "drawn"
    terminal = real_terminals.start("xterm", ["sh", "-c", f"printf 'drawn'; touch {marker}; exec sleep 60"], 20, 5)
    assert terminal.wait(marker=marker) is None and not terminal.finished()
    assert drawn_box(terminal.screenshot()) is not None
