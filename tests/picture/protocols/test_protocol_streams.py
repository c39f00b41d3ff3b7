"""The viewer's picture streams decoded without a screen: kitty's by
kitty's own parser, iTerm2's PNG by Pillow, sixel by libsixel's sixel2png,
each against the source; the chunks, keys and ids each protocol asks for;
animation frames drawn in place; tmux's passthrough; the cells a picture
covers. Into a pipe the terminal is not asked: its cell is 10x20 pixels."""

from __future__ import annotations

import base64
import io
import re
import signal
import subprocess
import time

import numpy as np
import pytest
from PIL import Image

from picture_cases import noise
from picture_decoders import decode_sixel, parse_kitty_graphics
from sixel_reference import decode as decode_sixel_registers
from test_viewer import show, viewer_command
from zorvane_picture.pipeline.fit import TooLarge
from zorvane_picture.options import protocol_of
from zorvane_picture.protocols.images import encoded_image
from zorvane_picture.protocols.kitty import kitty_image
from zorvane_picture.protocols.sizes import pixel_fit
from zorvane_picture.terminal.tmux import PASSTHROUGH_LIMIT, passthrough
from zorvane_picture.request import Request
from zorvane_picture.terminal.detect import Graphics

CELL = (10, 20)
KITTY_COMMAND = re.compile(rb"\x1b_G([^;\x1b]*)(?:;([^\x1b]*))?\x1b\\")
ITERM2_IMAGE = re.compile(rb"\x1b\]1337;File=([^:\x07]*):([^\x07]*)\x07")


def blocks(width, height, alpha=False):
    """Flat blocks with sharp edges, colours that sixel's percents keep."""
    x, y = np.meshgrid(np.arange(width), np.arange(height))
    picture = np.stack([(x * 5 // width) * 51, (y * 5 // height) * 51, ((x + y) % 2) * 204], axis=-1)
    if alpha:
        picture = np.concatenate([picture, np.where(x < width // 4, 0, 255)[..., None]], axis=-1)
    return Image.fromarray(picture.astype(np.uint8), "RGBA" if alpha else "RGB")


@pytest.fixture
def picture_file(tmp_path):
    def write(picture, name="picture.png"):
        path = tmp_path / name
        picture.save(path)
        return path

    return write


def kitty_commands(stream):
    return [(dict(key.split("=") for key in keys.decode().split(",")), payload or b"")
            for keys, payload in KITTY_COMMAND.findall(stream)]  # fmt: skip


@pytest.mark.parametrize("size, alpha", [((40, 60), False), ((37, 45), False), ((40, 60), True)])
def test_kitty_shows_the_pixels_as_they_are_over_whole_cells(picture_file, size, alpha):
    source = blocks(*size, alpha)
    result = show("-p", "kitty", picture_file(source))
    assert result.returncode == 0, result.stderr
    stream = result.stdout
    commands = kitty_commands(stream)
    first = commands[0][0]
    columns, lines = -(-size[0] // CELL[0]), -(-size[1] // CELL[1])
    assert first["a"] == "T" and first["q"] == "2" and first["o"] == "z" and first["C"] == "1"
    assert (int(first["c"]), int(first["r"])) == (columns, lines)
    # Chunks of at most 4096 base64 bytes, all but the last marked.
    assert all(len(payload) <= 4096 for _, payload in commands)
    assert [keys["m"] for keys, _ in commands] == ["1"] * (len(commands) - 1) + ["0"]
    parsed = parse_kitty_graphics(stream)
    assert parsed.written == b""  # no replies
    (image,) = parsed.images.values()
    # The source at the top left of its cells, the rest transparent.
    assert image.size == (columns * CELL[0], lines * CELL[1])
    shown = np.asarray(image.convert("RGBA"))
    expected = np.asarray(source.convert("RGBA"))
    assert np.array_equal(shown[: size[1], : size[0]], expected)
    assert not shown[size[1] :, :, 3].any() and not shown[:, size[0] :, 3].any()
    assert image.mode == ("RGBA" if alpha or size != (columns * 10, lines * 20) else "RGB")


@pytest.mark.parametrize("picture, compressed", [(blocks(400, 240), True), (noise(400, 240, 1), False)],
                         ids=["flat blocks", "noise"])
def test_kitty_compresses_only_what_zlib_shrinks(picture, compressed):
    # Noise shrinks by nothing for the most time zlib takes: it goes plain.
    stream = kitty_image(picture, 40, 12, 5)
    first = kitty_commands(stream)[0][0]
    assert ("o" in first) == compressed
    payload = b"".join(data for _, data in kitty_commands(stream))
    assert len(payload) < len(picture.tobytes()) if compressed else len(payload) > len(picture.tobytes())
    (image,) = parse_kitty_graphics(stream).images.values()
    assert np.array_equal(np.asarray(image.convert("RGB"))[:240, :400], np.asarray(picture))


def test_kitty_places_each_frame_under_the_other_id_before_deleting_the_one_before(picture_file, tmp_path):
    path = tmp_path / "animation.gif"
    frames = [blocks(20, 20).rotate(angle) for angle in (0, 90, 180)]
    frames[0].save(path, save_all=True, append_images=frames[1:], duration=40, loop=0)
    result = show("-p", "k", "--frames", 3, path)
    assert result.returncode == 0, result.stderr
    stream = result.stdout
    # Each frame one synchronized update, and nothing outside them.
    updates = re.findall(rb"\x1b\[\?2026h(.*?)\x1b\[\?2026l", stream, re.DOTALL)
    assert len(updates) == 3
    assert len(kitty_commands(b"".join(updates))) == len(kitty_commands(stream))
    first_chunks = [keys for keys, _ in kitty_commands(stream) if keys.get("a") == "T"]
    ids = [keys["i"] for keys in first_chunks]
    # Two ids in turn, every frame compressed.
    assert ids[0] != ids[1] and ids[2] == ids[0]
    assert all(keys["o"] == "z" for keys in first_chunks)
    for index, update in enumerate(updates):
        commands = kitty_commands(update)
        # The frame before is deleted, pixels and all, once the new one is placed.
        deletes = [keys for keys, _ in commands if keys.get("a") == "d"]
        assert deletes == ([{"a": "d", "d": "I", "q": "2", "i": ids[index - 1]}] if index else [])
        assert not deletes or commands[-1][0] == deletes[0]
        # After each update kitty holds that frame alone.
        end = stream.index(update) + len(update) + len(b"\x1b[?2026l")
        (image,) = parse_kitty_graphics(stream[:end]).images.values()
        assert np.array_equal(np.asarray(image.convert("RGB"))[:20, :20], np.asarray(frames[index].convert("RGB")))
    # Each frame goes back up over the one before: a line for the picture.
    assert stream.count(b"\x1b[1F") == 3


def test_pictures_shown_one_after_another_have_ids_of_their_own(picture_file):
    result = show("-p", "kitty", picture_file(blocks(20, 20), "a.png"), picture_file(blocks(30, 20), "b.png"))
    ids = [keys["i"] for keys, _ in kitty_commands(result.stdout) if "i" in keys]
    assert len(ids) == 2 and ids[0] != ids[1]


def test_iterm2_sends_a_png_of_the_pixels_sized_in_cells(picture_file):
    source = blocks(37, 45, alpha=True)
    result = show("-p", "i", picture_file(source))
    assert result.returncode == 0, result.stderr
    ((keys, payload),) = ITERM2_IMAGE.findall(result.stdout)
    fields = dict(field.split("=") for field in keys.decode().split(";"))
    data = base64.b64decode(payload)
    assert fields == {"inline": "1", "size": str(len(data)), "width": "4", "height": "3", "preserveAspectRatio": "0"}
    image = Image.open(io.BytesIO(data))
    assert image.size == (40, 60)
    assert np.array_equal(np.asarray(image.convert("RGBA"))[:45, :37], np.asarray(source))


def test_sixel_draws_the_pixels_with_a_transparent_background(picture_file):
    source = blocks(60, 40, alpha=True)
    result = show("-p", "sixel", picture_file(source))
    assert result.returncode == 0, result.stderr
    stream = result.stdout[result.stdout.index(b"\x1bP") : result.stdout.index(b"\x1b\\") + 2]
    decoded = decode_sixel_registers(stream)
    assert (decoded.width, decoded.height) == (60, 40)
    expected = np.asarray(source)
    for y in range(40):
        for x in range(60):
            register = decoded.registers[y][x]
            if expected[y, x, 3] == 0:
                assert register is None
            else:
                assert decoded.rgb(register) == tuple(expected[y, x, :3])
    # libsixel reads it the same (what it does not paint, it leaves black).
    drawn = np.asarray(decode_sixel(stream))
    assert np.array_equal(drawn[:, 15:], expected[:, 15:, :3])


def test_through_tmux_each_sequence_is_wrapped_for_passthrough():
    picture = noise(64, 64, seed=1)
    plain = kitty_image(picture, 7, 4, 9)
    wrapped = kitty_image(picture, 7, 4, 9, passthrough)
    commands = re.findall(rb"\x1b_G.*?\x1b\\", plain, re.DOTALL)
    assert len(commands) > 1
    assert wrapped == b"".join(passthrough(command) for command in commands)


@pytest.mark.parametrize("protocol, smaller", [("sixel", True), ("iterm2", True), ("kitty", False)])
def test_through_tmux_no_sequence_is_longer_than_tmux_passes(protocol, smaller):
    # Noise: more than tmux's 1 MiB in one sixel or iTerm2 sequence.
    picture = noise(800, 500, seed=2)
    alone, asked = encoded_image(Graphics(protocol, CELL), picture, None, 7)
    data, drawn = encoded_image(Graphics(protocol, CELL, tmux=True), picture, None, 7)
    assert len(alone) > 1 << 20 and asked.pixels == picture.size
    sequences = re.findall(rb"\x1bPtmux;.*?(?<!\x1b)\x1b\\", data, re.DOTALL)
    assert b"".join(sequences) == data
    assert max(map(len, sequences)) <= PASSTHROUGH_LIMIT
    # Drawn smaller where one sequence carries the whole picture, keeping its shape.
    assert (drawn.pixels[0] < picture.width) == smaller and drawn.pixels[1] <= picture.height
    assert drawn.pixels[0] / drawn.pixels[1] == pytest.approx(picture.width / picture.height, rel=0.01)


def test_through_tmux_an_animation_made_smaller_keeps_one_size_and_is_told_once():
    import os

    from zorvane_picture.pipeline.fitting import Fitting, Layout
    from zorvane_picture.screens.pixels import PixelScreen
    from zorvane_picture.terminal import Terminal

    # The first frame is too large for tmux; the second, flat, would not be.
    frames = [noise(800, 500, seed=3), blocks(800, 500)]
    notices = []
    read_end, write_end = os.pipe()
    os.set_blocking(read_end, False)
    try:
        screen = PixelScreen(Terminal(write_end), Graphics("sixel", CELL, tmux=True), animated=True,
                             notice=notices.append)  # fmt: skip
        fitting = Fitting(Layout.of(frames[0]), frames[0].size, Request())
        drawn = []
        for frame in frames:
            screen.encode(fitting, frame)
            drawn.append(screen.footprint)
    finally:
        os.close(read_end)
        os.close(write_end)
    assert drawn[0] == drawn[1] and drawn[0].pixels[0] < 800
    assert notices == ["drawn smaller: tmux drops a picture's sequence over 1 MB"]


def test_ctrl_c_while_a_frame_is_written_ends_its_sequence_and_puts_the_cursor_below(tmp_path):
    # Into a pipe nobody reads for a while: the frame being written is cut
    # once the ending signal's grace is over (terminal/output.py).
    path = tmp_path / "animation.gif"
    frames = [blocks(400, 300).rotate(angle) for angle in (0, 90, 180, 270)]
    frames[0].save(path, save_all=True, append_images=frames[1:], duration=40, loop=0)
    process = subprocess.Popen([*viewer_command(), "-p", "sixel", "--loop", path], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)  # fmt: skip
    assert process.stdout is not None
    out = process.stdout.read(3000)
    process.send_signal(signal.SIGINT)
    time.sleep(0.55)
    out += process.stdout.read()
    assert process.wait(10) == 130
    # The sixel image is ended (ST), the cursor put back and below its 15
    # lines, and the update ended, once.
    assert out.endswith(b"\x1b\\\x1b8\x1b[15E\x1b[?2026l\x1b[0m"), out[-60:]
    assert out.count(b"\x1b[?2026l") == out.count(b"\x1b[?2026h")


@pytest.mark.parametrize(
    "size, width, height, upscale, space, terminal, pixels, cells",
    [
        # Fits the space, never enlarged without upscale.
        ((100, 50), None, None, False, (80, 24), None, (100, 50), (10, 3)),
        ((100, 50), None, None, True, (80, 24), None, (800, 400), (80, 20)),
        ((2000, 500), None, None, False, (80, 24), None, (800, 200), (80, 10)),
        # A width asked for in cells: that many cells' pixels.
        ((100, 50), 5, None, False, (80, 24), None, (50, 25), (5, 2)),
        ((100, 50), None, 2, False, (80, 24), None, (80, 40), (8, 2)),
        # Within the terminal, whatever is asked.
        ((100, 50), 200, None, False, (80, 24), (80, 24), (800, 400), (80, 20)),
        ((100, 500), 50, None, False, (80, 24), (80, 23), (92, 460), (10, 23)),
    ],
)
def test_a_pictures_size_in_pixels_is_its_cells_times_the_cell(
    size, width, height, upscale, space, terminal, pixels, cells
):
    fitted = pixel_fit(size, Request(width=width, height=height, upscale=upscale), space, CELL, terminal)
    assert (fitted.pixels, (fitted.columns, fitted.lines)) == (pixels, cells)


def test_a_size_past_any_picture_is_refused():
    with pytest.raises(TooLarge):
        pixel_fit((10, 10000), Request(width=10000), (80, 24), CELL)


@pytest.mark.parametrize("name, protocol", [("k", "kitty"), ("I", "iterm2"), ("sixel", "sixel"), ("h", "half"),
                                            ("Auto", "auto")])  # fmt: skip
def test_protocol_names(name, protocol):
    assert protocol_of(name) == protocol


def test_an_unknown_protocol_is_refused_in_one_line():
    result = show("-p", "x", "a.png")
    assert result.returncode == 2
    assert result.stderr.decode().count("\n") == 1 and "protocol must be one of" in result.stderr.decode()


RICH_ON_KITTY = """
import io, sys
from rich.console import Console
from rich.panel import Panel
from zorvane_picture import Picture
from zorvane_picture.protocols.images import PixelPicture
console = Console(width=40, height=20, color_system="truecolor")
console.print(Panel(Picture(sys.argv[1] if len(sys.argv) > 1 else %r), expand=False))
console.print("after")
# A console that is no terminal (a capture, Textual's), and "half": half blocks.
captured = Console(file=io.StringIO(), force_terminal=True, width=40, height=20)
captured.print(Picture(%r))
assert "\\u2584" in captured.file.getvalue() and "\\x1b_G" not in captured.file.getvalue()
"""


def test_a_rich_picture_on_a_terminal_is_drawn_by_its_protocol_over_exactly_its_cells(tmp_path):
    from fake_terminal import run_on_fake_terminal
    from test_protocol_detection import CLEAN, REPLIES

    path = tmp_path / "picture.png"
    blocks(48, 34).save(path)  # 6 x 2 cells of 8 x 17 pixels
    code = RICH_ON_KITTY % (str(path), str(path))
    run = run_on_fake_terminal(code, lambda written: REPLIES["kitty"].encode() if written.endswith(b"\x1b[c") else None,
                               env=CLEAN)  # fmt: skip
    written = run.written[run.written.index(b"\x1b[c") + 3 :]
    text = re.sub(rb"\x1b_G[^\x1b]*\x1b\\|\x1b\[[0-9;]*[A-Za-z]|\x1b[78]", b"", written).decode()
    lines = text.replace("\r\n", "\n").split("\n")
    # The panel's lines all as wide: the picture took its 6 cells and 2 lines.
    assert lines[:4] == ["╭────────╮", "│        │", "│        │", "╰────────╯"], lines
    assert lines[4] == "after"
    (image,) = parse_kitty_graphics(written).images.values()
    assert np.array_equal(np.asarray(image.convert("RGB")), np.asarray(blocks(48, 34)))
    # Drawn after its last line's spaces, from the start of that line up one.
    assert re.search(rb"\x1b7      \x1b8\x1b\[1A\x1b_G", written)
    assert re.search(rb"\x1b\\\x1b8\x1b\[6C", written)


def test_prepare_makes_a_picture_for_a_protocol_and_ansi_bytes_frames_it(tmp_path):
    from zorvane_picture import Prepared, ansi_bytes, prepare
    from zorvane_picture.protocols.images import PixelPicture

    path = tmp_path / "picture.png"
    blocks(40, 60).save(path)
    made = prepare(path, protocol="kitty")
    assert isinstance(made, PixelPicture) and (made.width, made.height, made.protocol) == (4, 3, "kitty")
    (image,) = parse_kitty_graphics(made.data).images.values()
    assert np.array_equal(np.asarray(image), np.asarray(blocks(40, 60)))
    # Its lines made, the cursor back at their start, and below them after.
    assert ansi_bytes(made) == b"\n\n\n\x1b[3F\x1b7" + made.data + b"\x1b8\x1b[3E"
    # Half blocks by default, and where "auto" finds no terminal (here, a capture).
    assert isinstance(prepare(path), Prepared)
    assert isinstance(prepare(path, protocol="auto"), Prepared)


@pytest.mark.parametrize("protocol", ["kitty", "sixel", "iterm2"])
def test_after_a_resize_a_frame_is_drawn_afresh_from_the_top(protocol):
    import os

    from zorvane_picture.pipeline.fitting import Fitting, Layout
    from zorvane_picture.screens.pixels import PixelScreen
    from zorvane_picture.terminal import Terminal
    from zorvane_picture.terminal.detect import Graphics

    read_end, write_end = os.pipe()
    try:
        screen = PixelScreen(Terminal(write_end), Graphics(protocol, CELL), animated=True)
        picture = blocks(30, 40)
        fitting = Fitting(Layout.of(picture), (30, 40), Request())
        drawn = []
        for afresh in (False, False, True):
            screen.draw(screen.encode(fitting, picture), afresh=afresh)
            drawn.append(os.read(read_end, 1 << 16))
    finally:
        os.close(read_end)
        os.close(write_end)
    # Each frame one synchronized update.
    assert all(part.startswith(b"\x1b[?2026h") and part.endswith(b"\x1b[?2026l") for part in drawn)
    first, second, third = (part[len(b"\x1b[?2026h") : -len(b"\x1b[?2026l")] for part in drawn)
    # Its two lines made first; then back up over them; then from the top,
    # the screen below cleared.
    assert first.startswith(b"\n\n\x1b[2F\x1b7")
    assert second.startswith(b"\x1b[2F\x1b7")
    assert third.startswith(b"\x1b[H\x1b[J\x1b7")
    # Kitty's frame before taken off once the new one is placed.
    ids = [int(found) for found in re.findall(rb"a=T,i=(\d+)", b"".join((first, second, third)))]
    deleted = [b"\x1b_Ga=d,d=I,q=2,i=%d\x1b\\" % ids[index - 1] if protocol == "kitty" and index else b""
               for index in range(3)]  # fmt: skip
    assert all(part.endswith(b"\x1b8\x1b[2E" + delete) for part, delete in zip((first, second, third), deleted))
