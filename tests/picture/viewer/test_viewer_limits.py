"""zorvane-show on hostile input and in a bare environment: memory and time
bounded, every refusal one line, nothing loaded that the picture does not
need. Memory is the child's peak resident size, measured under an address
space cap so that an unbounded run fails quickly instead of taking the
machine."""

import os
import re
import resource
import select
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

import zorvane_picture
from child_python import run_python
from picture_cases import (
    ENDLESS_EPS,
    animated_gif,
    apng,
    claiming_frames,
    corrupt_tiff,
    dotted_canvas_gif,
    photo,
    sparse_gif,
    tiff_with_samples,
)
from terminal_cells import ANIMATION, PICTURE, expected_lines, picture_lines
from test_viewer import viewer_command

MIB = 1024 * 1024
# Room for the interpreter, NumPy and Pillow and the 256 MiB stdin cap, far
# less than the gigabytes the unbounded cases asked for.
ADDRESS_SPACE_CAP = 1536 * MIB
# AddressSanitizer reserves terabytes of address space and adds its own
# memory to every process: neither the cap nor peak sizes mean anything there.
UNDER_SANITIZER = "asan" in os.environ.get("LD_PRELOAD", "")
measures_memory = pytest.mark.skipif(UNDER_SANITIZER, reason="peak memory under AddressSanitizer")


class Run:
    def __init__(self, status, stdout, stderr, peak_mib, first_output_seconds):
        self.status, self.stdout, self.stderr = status, stdout, stderr
        self.peak_mib, self.first_output_seconds = peak_mib, first_output_seconds

    def one_line_error(self):
        assert "Traceback" not in self.stderr and "Warning" not in self.stderr, self.stderr
        assert self.stderr.startswith("zorvane-show: ") and self.stderr.count("\n") == 1, self.stderr
        return self.stderr


def viewer_environment(**overrides):
    env = {k: v for k, v in os.environ.items() if k not in ("FORCE_COLOR", "NO_COLOR", "COLORTERM")}
    env.update(COLUMNS="80", LINES="25", COLORTERM="truecolor", **overrides)
    return env


# Starts the viewer under the cap and writes its peak resident size to a
# file. A small interpreter of its own starts it: the peak a child reports
# counts what it held before it became the viewer, which for a child of
# this test process is this process's own size.
CAPPED_LAUNCH = """
import os, resource, sys
cap, peak_file, command = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
child = os.fork()
if child == 0:
    if cap:
        resource.setrlimit(resource.RLIMIT_AS, (cap, cap))
    os.execvp(command[0], command)
_, status, usage = os.wait4(child, 0)
with open(peak_file, "w") as peak:
    peak.write(f"{usage.ru_maxrss} {os.waitstatus_to_exitcode(status)}")
os._exit(0)
"""


def run_capped(*arguments, stdin=subprocess.DEVNULL, timeout=120, address_space=ADDRESS_SPACE_CAP, env=None):
    """Runs the viewer under the address space cap, its output into a pipe;
    notes when the first bytes came and the child's peak resident size."""
    cap = 0 if UNDER_SANITIZER else address_space
    started = time.monotonic()
    peak_file = tempfile.NamedTemporaryFile(prefix="zorvane-peak-", delete=False)
    peak_file.close()
    launch = [sys.executable, "-c", CAPPED_LAUNCH, str(cap), peak_file.name]
    process = subprocess.Popen([*launch, *viewer_command(), *map(str, arguments)], stdin=stdin,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env or viewer_environment())  # fmt: skip
    output, first = [], None
    # stderr is read after the end: the viewer writes at most a line to it.
    while True:
        remaining = started + timeout - time.monotonic()
        assert remaining > 0 and select.select([process.stdout], [], [], remaining)[0], "the viewer hung"
        data = os.read(process.stdout.fileno(), 1 << 20)
        if not data:
            break
        if first is None:
            first = time.monotonic() - started
        output.append(data)
    stderr = process.stderr.read().decode(errors="replace")
    process.wait()
    process.stdout.close()
    process.stderr.close()
    peak_kib, status = map(int, Path(peak_file.name).read_text().split())
    os.unlink(peak_file.name)
    return Run(status, b"".join(output), stderr, peak_kib / 1024, first)


def frames_written(output):
    """Frames in the viewer's output: each after the first goes back up over
    the one before."""
    return 1 + len(re.findall(rb"\x1b\[\d+F", output))


def test_stdin_beyond_its_cap_is_refused_in_one_line():
    with open("/dev/zero", "rb") as endless:
        run = run_capped("-", stdin=endless)
    assert run.status == 1 and run.stdout == b""
    assert run.one_line_error() == "zorvane-show: <stdin>: more than 256 MiB; give a file instead\n"


@pytest.fixture(scope="module")
def one_by_two(tmp_path_factory):
    path = tmp_path_factory.mktemp("tiny") / "tiny.png"
    Image.new("RGB", (1, 2), (9, 99, 199)).save(path)
    return path


@pytest.mark.parametrize(
    "arguments, cells",
    [
        (["--width", "10000"], "10000 cells wide and 10000 lines tall"),
        (["-s", "x10000"], "10000 cells wide and 10000 lines tall"),
        # Within the bounds either way, far beyond them in all.
        (["--width", "2000"], "2000 cells wide and 2000 lines tall"),
    ],
)
def test_sizes_beyond_the_bounds_are_refused_in_one_line(one_by_two, arguments, cells):
    run = run_capped(*arguments, one_by_two)
    assert run.status == 1 and run.stdout == b""
    assert run.one_line_error() == (
        f"zorvane-show: {one_by_two}: a 1x2 picture fitted to that size would be {cells}; "
        "at most 10000 either way and 1000000 cells in all\n"
    )


@measures_memory
def test_the_largest_picture_allowed_is_drawn_within_the_cap(one_by_two):
    run = run_capped("--width", "1000", one_by_two)
    assert run.status == 0, run.stderr
    # A million cells, every one the picture's own two colours.
    lines = run.stdout.decode().split("\n")[:-1]
    assert len(lines) == 1000
    assert picture_lines(lines[0]) == [[((9, 99, 199), (9, 99, 199))] * 1000]
    assert run.peak_mib < 300, run.peak_mib


@pytest.fixture(scope="module")
def dotted_canvases(tmp_path_factory):
    folder = tmp_path_factory.mktemp("canvas")
    paths = {}
    for side in (3000, 6000):
        paths[side] = folder / f"dots{side}.gif"
        paths[side].write_bytes(dotted_canvas_gif(side, 300))
    return paths


@measures_memory
def test_a_huge_canvas_shows_its_first_frame_at_once_in_bounded_memory(dotted_canvases):
    # 300 frames of 36 million pixels each once decoded, in 7 KB.
    run = run_capped(dotted_canvases[6000])
    assert run.status == 0 and run.stderr == ""
    # Into a pipe, the first frame only, fitted to 80x24 cells.
    assert frames_written(run.stdout) == 1
    assert [len(line) for line in picture_lines(run.stdout.decode())] == [48] * 24
    # Generous on a loaded machine: decoding every frame first took a minute.
    assert run.first_output_seconds < 10
    assert run.peak_mib < 300, run.peak_mib


@measures_memory
@pytest.mark.parametrize(
    "side, frames",
    [(3000, 300), (6000, 5)],
)
def test_playing_a_huge_canvas_through_keeps_memory_bounded(dotted_canvases, side, frames):
    run = run_capped("--frames", frames, dotted_canvases[side], timeout=300)
    assert run.status == 0 and run.stderr == ""
    assert frames_written(run.stdout) == frames
    # Memory is a frame or two at the canvas size, not one per frame played.
    assert run.peak_mib < 300, run.peak_mib


@pytest.mark.parametrize(
    "extent",
    [
        20000,  # twice Pillow's limit: it refuses
        10000,  # above its limit, below twice it: it warns
    ],
)
def test_a_decompression_bomb_in_a_later_frame_is_one_line(tmp_path, extent):
    path = tmp_path / "bomb.gif"
    path.write_bytes(sparse_gif(10, [(0, 0, 1, 1, False), (0, 0, extent, extent, True), (0, 0, 1, 1, False)]))
    run = run_capped("--frames", 3, path)
    assert run.status == 1
    # The first frame was shown; the second was not decoded.
    assert frames_written(run.stdout) == 1 and picture_lines(run.stdout.decode())
    assert run.one_line_error().startswith(
        f"zorvane-show: {path}: too large to decode safely (Image size ({extent * extent} pixels) exceeds limit"
    )


@pytest.mark.parametrize("colour", ["rgb(70000,0,0)", "hsl(0,1000%,50%)", "rgb(300,0,0)"])
def test_a_background_beyond_0_to_255_is_a_usage_error(tmp_path, colour):
    clear = tmp_path / "clear.png"
    Image.new("RGBA", (2, 2), (0, 0, 0, 0)).save(clear)
    run = run_capped("--background", colour, clear)
    assert run.status == 2 and run.stdout == b""
    assert run.one_line_error().startswith(f"zorvane-show: error: argument --background: not a colour: {colour!r}")


# A file name that would set the window's title, paint the text red and
# end the line, were it printed as it is.
HOSTILE_NAME = "a\x1b]0;owned\x07\x1b[31mred\nline.png"
HOSTILE_SHOWN = "a\\x1b]0;owned\\x07\\x1b[31mred\\nline.png"


@pytest.mark.parametrize(
    "contents, complaint",
    [(None, "no such file"), (b"not a picture", "not a picture Pillow can read")],
)
def test_control_characters_in_a_name_are_shown_escaped(tmp_path, contents, complaint):
    path = tmp_path / HOSTILE_NAME
    if contents is not None:
        path.write_bytes(contents)
    run = run_capped(path)
    assert run.status == 1
    assert run.one_line_error() == f"zorvane-show: {tmp_path}/{HOSTILE_SHOWN}: {complaint}\n"


def test_control_characters_in_a_title_are_shown_escaped(tmp_path):
    path = tmp_path / HOSTILE_NAME
    path.write_bytes(PICTURE.read_bytes())
    run = run_capped("--title", "--width", 80, path)
    assert run.status == 0 and run.stderr == ""
    title, drawn = run.stdout.decode().split("\n", 1)
    assert title == f"{tmp_path}/{HOSTILE_SHOWN}"[:80]
    assert picture_lines(drawn) == expected_lines(Image.open(PICTURE))


@pytest.fixture(scope="module")
def large_pictures(tmp_path_factory):
    """Greyscale gradients just under and just over Pillow's 89-megapixel
    limit, as JPEG (a megabyte) and PNG (half of one)."""
    folder = tmp_path_factory.mktemp("large")
    paths = {}
    for side in (9000, 9600):
        row = (np.arange(side) * 255 // (side - 1)).astype(np.uint8)
        picture = Image.fromarray(np.ascontiguousarray(np.broadcast_to(row, (side, side))), "L")
        paths[side, "jpeg"] = folder / f"grey{side}.jpg"
        picture.save(paths[side, "jpeg"], quality=5)
        if side > 9000:
            paths[side, "png"] = folder / f"grey{side}.png"
            picture.save(paths[side, "png"], compress_level=1)
    small = folder / "small.png"
    Image.new("L", (8, 8), 128).save(small)
    paths["small"] = small
    return paths


@measures_memory
def test_a_large_jpeg_is_decoded_at_a_fraction_of_its_size(large_pictures):
    baseline = run_capped(large_pictures["small"])
    run = run_capped(large_pictures[9000, "jpeg"])
    assert run.status == 0 and run.stderr == ""
    shown = picture_lines(run.stdout.decode())
    assert [len(line) for line in shown] == [48] * 24
    # The gradient survives: dark on the left, light on the right.
    assert shown[12][0][0][0] < 20 and shown[12][-1][0][0] > 235
    # Decoded whole, its 81 million pixels would add 81 MB at least.
    assert run.peak_mib - baseline.peak_mib < 20, (run.peak_mib, baseline.peak_mib)


@measures_memory
def test_a_jpeg_over_pillows_limit_is_shown_at_a_fraction_of_its_size(large_pictures):
    baseline = run_capped(large_pictures["small"])
    run = run_capped(large_pictures[9600, "jpeg"])
    assert run.status == 0 and run.stderr == ""
    assert len(picture_lines(run.stdout.decode())) == 24
    # Whole, its 92 million pixels would add 92 MB at least.
    assert run.peak_mib - baseline.peak_mib < 30, (run.peak_mib, baseline.peak_mib)


@measures_memory
def test_another_picture_over_pillows_limit_is_refused_in_one_line_before_decoding(large_pictures):
    baseline = run_capped(large_pictures["small"])
    run = run_capped(large_pictures[9600, "png"])
    assert run.status == 1 and run.stdout == b""
    assert run.one_line_error() == (
        f"zorvane-show: {large_pictures[9600, 'png']}: too large to decode safely (9600x9600 pixels, more than "
        f"{Image.MAX_IMAGE_PIXELS})\n"
    )
    assert run.peak_mib - baseline.peak_mib < 30, (run.peak_mib, baseline.peak_mib)


@pytest.fixture(scope="module")
def deep_pictures(tmp_path_factory):
    """9000x9000 greyscale steps, dark on the left, light on the right: a
    16-bit PNG (162 MB decoded, under a megabyte as a file) and a 32-bit
    floating-point TIFF (324 MB decoded)."""
    folder = tmp_path_factory.mktemp("deep")
    side, steps = 9000, 18
    levels = (np.arange(side) * steps // side) / (steps - 1)
    paths = {"16-bit PNG": folder / "grey16.png", "floating-point TIFF": folder / "floats.tif"}
    rows = np.broadcast_to((levels * 65535).astype(np.uint16), (side, side))
    Image.fromarray(np.ascontiguousarray(rows)).save(paths["16-bit PNG"], compress_level=1)
    rows = np.broadcast_to(levels.astype(np.float32), (side, side))
    Image.fromarray(np.ascontiguousarray(rows)).save(paths["floating-point TIFF"], compression="tiff_adobe_deflate")
    small = folder / "small.png"
    Image.new("L", (8, 8), 128).save(small)
    return paths, small


@measures_memory
@pytest.mark.parametrize("kind, decoded_mib", [("16-bit PNG", 154), ("floating-point TIFF", 309)])
def test_deep_pixels_are_shown_in_little_more_memory_than_decoded(deep_pictures, kind, decoded_mib):
    paths, small = deep_pictures
    baseline = run_capped(small)
    # Widened at their full size before resizing, they took 5 to 7 times that.
    run = run_capped(paths[kind], address_space=1024 * MIB)
    assert run.status == 0 and run.stderr == ""
    shown = picture_lines(run.stdout.decode())
    assert [len(line) for line in shown] == [48] * 24
    assert shown[12][0][0][0] == 0 and shown[12][-1][0][0] == 255
    assert run.peak_mib - baseline.peak_mib < 1.3 * decoded_mib, (run.peak_mib, baseline.peak_mib)


def test_a_tiff_pillow_warns_about_is_shown_without_the_warning(tmp_path):
    path = tmp_path / "corrupt.tif"
    path.write_bytes(corrupt_tiff())
    run = run_capped("--width", 4, path)
    assert run.status == 0 and run.stderr == ""
    assert picture_lines(run.stdout.decode()) == [[((10, 200, 30), (10, 200, 30))] * 4]


def test_pillows_log_lines_stay_off_the_terminal(tmp_path):
    path = tmp_path / "samples.tif"
    path.write_bytes(tiff_with_samples(2048))
    run = run_capped(path)
    assert run.status == 1 and run.stdout == b""
    assert run.one_line_error() == f"zorvane-show: {path}: not a picture Pillow can read\n"


def test_a_picture_decoded_by_running_a_program_is_refused_before_it_runs(tmp_path):
    # A Ghostscript that leaves a mark, and talks, were it ever run.
    programs = tmp_path / "bin"
    programs.mkdir()
    mark = tmp_path / "ran"
    fake = programs / "gs"
    fake.write_text(f"#!/bin/sh\ntouch {mark}\necho 'GPL Ghostscript: Unrecoverable error' >&2\nexit 1\n")
    fake.chmod(0o755)
    path = tmp_path / "endless.eps"
    path.write_bytes(ENDLESS_EPS)
    env = viewer_environment(PATH=f"{programs}:{os.environ['PATH']}")
    for arguments in ([path], ["--grid", 2, path, PICTURE]):
        run = run_capped(*arguments, env=env)
        assert run.status == 1
        assert run.one_line_error() == (
            f"zorvane-show: {path}: EPS pictures are not shown (decoding them runs Ghostscript)\n"
        )
        assert not mark.exists()


@pytest.fixture
def cut_gif(tmp_path):
    """An animated GIF of 4 frames cut short in its second frame's header,
    in its third frame's pixels, and a whole one."""
    data, ends = animated_gif()
    paths = {}
    for name, cut in (("header", ends[0] + 12), ("pixels", ends[2] - 40), ("whole", len(data))):
        paths[name] = tmp_path / f"cut-in-{name}.gif"
        paths[name].write_bytes(data[:cut])
    return paths


@pytest.mark.parametrize(
    "cut, arguments, frames",
    [
        ("header", ["--still"], 1),
        ("header", ["--loop", 1], 1),
        ("pixels", ["--still"], 1),
        ("pixels", ["--loop", 1], 2),
        ("pixels", ["--loop", 3], 6),
        ("whole", ["--loop", 1], 4),
    ],
)
def test_an_animation_cut_short_plays_what_is_whole(cut_gif, cut, arguments, frames):
    run = run_capped(*arguments, cut_gif[cut])
    assert run.status == 0 and run.stderr == ""
    assert frames_written(run.stdout) == frames
    whole = run_capped("--still", cut_gif["whole"])
    assert run.stdout.startswith(whole.stdout)


def _still_png(tmp_path, name, colour):
    path = tmp_path / name
    Image.new("RGBA", (4, 2), colour).save(path)
    return path


@pytest.mark.parametrize(
    "claims, arguments, frames",
    [(None, ["--still"], 1), (None, ["--loop", 1], 2), (5, ["--loop", 1], 2), (5, ["--loop", 2], 4)],
)
def test_an_animated_png_shows_neither_its_default_image_nor_frames_it_lacks(tmp_path, claims, arguments, frames):
    path = tmp_path / "animated.png"
    data = apng([Image.new("RGBA", (4, 2), (0, 255, 0, 255)), Image.new("RGBA", (4, 2), (0, 0, 255, 255))],
                default=Image.new("RGBA", (4, 2), (255, 0, 0, 255)))  # fmt: skip
    path.write_bytes(data if claims is None else claiming_frames(data, claims + 1))
    run = run_capped("--width", 4, *arguments, path)
    assert run.status == 0 and run.stderr == ""
    assert frames_written(run.stdout) == frames
    green = run_capped("--width", 4, _still_png(tmp_path, "green.png", (0, 255, 0, 255)))
    assert run.stdout.startswith(green.stdout)
    if frames > 1:
        blue = run_capped("--width", 4, _still_png(tmp_path, "blue.png", (0, 0, 255, 255)))
        assert blue.stdout in run.stdout


@pytest.mark.parametrize(
    "redirect, arguments, complaint",
    [
        ("<&-", ["-"], "<stdin>: standard input is closed"),
        (">&-", [PICTURE], "standard output is closed"),
    ],
)
def test_a_closed_standard_stream_is_one_line(redirect, arguments, complaint):
    result = subprocess.run(["sh", "-c", f'exec "$@" {redirect}', "sh", *viewer_command(), *map(str, arguments)],
                            capture_output=True, env=viewer_environment(), timeout=60)  # fmt: skip
    assert result.returncode == 1
    assert result.stderr.decode() == f"zorvane-show: {complaint}\n"


def as_the_script(arguments, hidden=(), env=None):
    """Runs the viewer's console script entry in a fresh interpreter where
    the modules `hidden` cannot be imported, as if not installed."""
    return run_python(
        f"""
        import sys
        for name in {list(hidden)!r}:
            sys.modules[name] = None
        sys.argv = ["zorvane-show", *{[str(a) for a in arguments]!r}]
        from zorvane_picture.viewer.command import run
        run()
        """,
        env=env or viewer_environment(),
    )


def test_without_pillow_the_viewer_says_what_to_install():
    result = as_the_script([PICTURE], hidden=["PIL"])
    assert result.returncode == 1 and result.stdout == ""
    assert result.stderr.count("\n") == 1 and "Traceback" not in result.stderr
    assert result.stderr.startswith("zorvane-show: ") and "pip install 'zorvane[picture]'" in result.stderr


def test_version_and_help_need_no_numpy():
    version = as_the_script(["--version"], hidden=["numpy"])
    assert version.returncode == 0, version.stderr
    assert version.stdout == f"zorvane-show {zorvane_picture.__version__}\n"
    helped = as_the_script(["--help"], hidden=["numpy"])
    assert helped.returncode == 0, helped.stderr
    text = " ".join(helped.stdout.split())
    for limit in ("1-256", "at most 10000 cells either way and 1000000 cells in all", "up to 256 MiB"):
        assert limit in text


def test_a_picture_is_drawn_without_rich():
    result = as_the_script(["--width", 80, PICTURE], hidden=["rich"])
    assert result.returncode == 0, result.stderr
    assert picture_lines(result.stdout) == expected_lines(Image.open(PICTURE))


def threads_while_playing(env, *options):
    """The threads of the viewer, started as the console script, while it
    plays an animation."""
    process = subprocess.Popen([*viewer_command(), *options, "--loop", str(ANIMATION)], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, env=env)  # fmt: skip
    try:
        # Drawing has begun: NumPy and whatever it starts are loaded.
        assert process.stdout.read(1)
        status = Path(f"/proc/{process.pid}/status").read_text()
        return int(status.split("Threads:")[1].split()[0])
    finally:
        process.terminate()
        process.wait(timeout=60)
        process.stdout.close()


@pytest.mark.skipif(len(os.sched_getaffinity(0)) < 4, reason="linear algebra libraries start a thread per processor")
def test_linear_algebra_threads_are_one_unless_the_user_sets_them():
    unset = viewer_environment()
    for name in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS"):
        unset.pop(name, None)
    # The viewer draws without NumPy, so without its threads; reducing the
    # colours loads it, and its idle threads would then spin on every
    # processor while the animation plays.
    assert threads_while_playing(unset) == 1
    assert threads_while_playing(unset, "--colors", "16") <= 2
    assert threads_while_playing({**unset, "OPENBLAS_NUM_THREADS": "4"}, "--colors", "16") >= 4


@pytest.mark.parametrize("signum, status", [(signal.SIGTERM, 143), (signal.SIGINT, 130), (signal.SIGHUP, 129)])
def test_an_output_that_takes_nothing_more_does_not_keep_the_viewer_from_ending(signum, status):
    # The reader stopped reading: the viewer is stuck in a write, where it
    # holds signals back so as not to cut an escape sequence. It must still
    # end, soon.
    process = subprocess.Popen([*viewer_command(), "--loop", str(ANIMATION)], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, env=viewer_environment())  # fmt: skip
    try:
        assert process.stdout.read(1)
        deadline = time.monotonic() + 30
        while Path(f"/proc/{process.pid}/wchan").read_text() != "anon_pipe_write":
            assert time.monotonic() < deadline, "the viewer never filled the pipe"
            time.sleep(0.05)
        sent = time.monotonic()
        process.send_signal(signum)
        assert process.wait(timeout=20) == status
        assert time.monotonic() - sent < 5
        assert b"Traceback" not in process.stderr.read()
    finally:
        process.kill()
        process.wait()
        process.stdout.close()
        process.stderr.close()


@pytest.mark.parametrize(
    "arguments",
    [
        ["--color-system", "truecolor"],
        ["--color-system", "256"],
        ["--color-system", "16", "--dither", "ordered"],
        ["--grid", "2", "--title"],
        ["--frames", "3", str(ANIMATION)],
    ],
)
def test_the_viewer_draws_without_numpy_or_rich(tmp_path, arguments):
    # Neither is needed to draw a picture; NumPy alone would double the
    # viewer's start-up.
    jpeg = tmp_path / "photo.jpg"
    photo(320, 200).save(jpeg, quality=90)
    result = as_the_script([*arguments, jpeg, PICTURE], hidden=["numpy", "rich"])
    assert result.returncode == 0, result.stderr[-2000:]
    assert result.stderr == "" and result.stdout.count("\n") > 10
