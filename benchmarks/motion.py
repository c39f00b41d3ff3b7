"""Motion: videos and animations played by zorvane-show, at 200x60 cells.

    .venv/bin/python benchmarks/motion.py [--quick]

- In process: a 1280x720 clip decoded (PyAV, FFmpeg's threads), scaled by
  FFmpeg to the cells' pixels, coloured and encoded to the bytes of a whole frame,
  frames per second over the clip, and decoding and scaling alone.
- Into a pseudo-terminal that reads everything at once (a terminal that
  keeps up): the clip played at its pace, 30 fps for 10 s, each frame's
  synchronized update timed as it comes; frames drawn and skipped, the
  latest a frame came after its time was over, the drift of the last frame
  from the clock, and the viewer's CPU time over the play's wall time.
- Bytes written per frame with changed-line updates, against the frame
  written whole: on the clip, and on a GIF that moves in one part only.

Clips are made here with PyAV's encoder: the tests' moving colour (one
background a second, a box crossing it) and, for decoding alone, a photo
panned across (every pixel moves, as a camera pans).
"""

from __future__ import annotations

import argparse
import os
import resource
import sys
import tempfile
import time
from fractions import Fraction
from pathlib import Path

import numpy as np
from PIL import Image

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests"))

from emulated_terminal import END_SYNCHRONIZED, run_on_terminal  # noqa: E402
from picture_end_to_end import photo  # noqa: E402
from video_clips import make_clip  # noqa: E402
from zorvane_picture.pipeline.fitting import fit  # noqa: E402
from zorvane_picture.request import Request  # noqa: E402
from zorvane_picture.screens.half_blocks import HalfBlockScreen  # noqa: E402
from zorvane_picture.terminal import Terminal  # noqa: E402
from zorvane_picture.input.video import VideoFrames  # noqa: E402

CELLS = (200, 60)
FPS = 30


def panned_clip(path: Path, seconds: float, size: tuple[int, int] = (1280, 720)) -> Path:
    """A photo panned across at `size`, for `seconds` at FPS."""
    import av

    frames = round(seconds * FPS)
    width, height = size
    scene = np.asarray(photo(width + frames * 2, height))
    with av.open(str(path), "w") as container:
        stream = container.add_stream("libx264", rate=FPS)
        context = stream.codec_context
        context.width, context.height, context.pix_fmt = width, height, "yuv420p"
        context.options = {"crf": "20", "preset": "veryfast"}
        stream.time_base = Fraction(1, FPS)
        for index in range(frames):
            frame = av.VideoFrame.from_ndarray(np.ascontiguousarray(scene[:, 2 * index : 2 * index + width]), "rgb24")
            frame.pts = index
            container.mux(stream.encode(frame))
        container.mux(stream.encode(None))
    return path


def one_part_gif(path: Path, frames: int = 40) -> Path:
    """A still photo with a square moving in one corner of it, at 200x120,
    every frame in the photo's one palette (as a GIF made of a still scene is)."""
    scene = photo(CELLS[0], 2 * CELLS[1]).quantize(255)
    white = 255
    palette = scene.getpalette() or []
    scene.putpalette(palette[: 3 * white] + [250, 250, 250])
    shown = []
    for index in range(frames):
        frame = scene.copy()
        frame.paste(white, (150 + index % 30, 90, 166 + index % 30, 106))
        shown.append(frame)
    shown[0].save(path, save_all=True, append_images=shown[1:], duration=50, loop=0)
    return path


def in_process(path: Path) -> dict[str, float]:
    """Frames per second: decoded, scaled and encoded whole; and decoded
    and scaled alone; and the mean bytes of a whole frame."""
    request = Request(color_system="truecolor")
    with open(os.devnull, "wb") as devnull:
        screen = HalfBlockScreen(Terminal(devnull.fileno()), "truecolor")
        figures = {}
        for name, encoded in (("decode+scale+encode", True), ("decode+scale", False)):
            with VideoFrames(str(path), path.name) as source:
                fitting = fit(source.layout, request, CELLS, animated=True)
                started = time.perf_counter()
                count, size = 0, 0
                for moment in source.moments():
                    picture = moment.picture(fitting)  # what the player encodes
                    if encoded:
                        size += len(screen.encode(fitting, picture))
                    count += 1
                figures[name] = count / (time.perf_counter() - started)
                if encoded:
                    figures["whole frame bytes"] = size / count
    return figures


def viewer_environment() -> dict[str, str]:
    env = {k: v for k, v in os.environ.items() if k not in ("COLUMNS", "LINES", "NO_COLOR", "FORCE_COLOR")}
    env.update(TERM="xterm-256color", COLORTERM="truecolor")
    return env


def viewer() -> list[str]:
    return [str(Path(sys.executable).parent / "zorvane-show")]


def on_terminal(arguments: list[str]) -> tuple[list[float], list[int], float, float]:
    """zorvane-show run on a pty of 200x61 (60 lines for the picture): each
    update's arrival time and size, the viewer's CPU seconds and the wall
    seconds from its first frame to its last."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    status, terminal, chunks = run_on_terminal([*viewer(), *arguments], CELLS[0], CELLS[1] + 1,
                                               viewer_environment(), timeout=120)  # fmt: skip
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    terminal.close()
    if status != 0:
        raise SystemExit(f"zorvane-show {' '.join(arguments)}: exit status {status}")
    arrivals, sizes, pending = [], [], 0
    for moment, data in chunks:
        pieces = data.split(END_SYNCHRONIZED)
        for piece in pieces[:-1]:
            arrivals.append(moment)
            sizes.append(pending + len(piece) + len(END_SYNCHRONIZED))
            pending = 0
        pending += len(pieces[-1])
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return arrivals, sizes, cpu, arrivals[-1] - arrivals[0]


def played(path: Path, seconds: float) -> dict[str, float]:
    arrivals, sizes, cpu, wall = on_terminal([str(path)])
    frames = round(seconds * FPS)
    start = arrivals[0]
    # With every frame drawn, the k-th update is frame k, due at k / FPS
    # from the first and over at (k + 1) / FPS.
    lateness = [arrival - start - (index + 1) / FPS for index, arrival in enumerate(arrivals)]
    return {
        "frames drawn": len(arrivals),
        "frames skipped": frames - len(arrivals),
        "latest after its time (ms)": 1000 * max(lateness) if len(arrivals) == frames else float("nan"),
        "drift of the last frame (ms)": 1000 * (arrivals[-1] - start - (frames - 1) / FPS),
        "CPU / wall": cpu / (wall + 1 / FPS),
        "bytes per frame after the first": sum(sizes[1:]) / (len(sizes) - 1),
        "first frame bytes": sizes[0],
    }


def as_fast_as_drawn(path: Path) -> tuple[float, float, float]:
    """Played with --speed max: frames per second from the first frame to the
    last, and the mean bytes of the updates after the first and of the first
    (whole)."""
    arrivals, sizes, _, wall = on_terminal(["--speed", "max", "--loop", "1", str(path)])
    return (len(arrivals) - 1) / wall, sum(sizes[1:]) / (len(sizes) - 1), sizes[0]


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quick", action="store_true", help="2-second clips: a smoke test, not a measurement")
    seconds = 2.0 if parser.parse_args().quick else 10.0
    with tempfile.TemporaryDirectory() as folder:
        print("  motion: making the clips ...", file=sys.stderr, flush=True)
        clip = make_clip(Path(folder) / "moving.mp4", (1280, 720), seconds=seconds, fps=FPS)
        panned = panned_clip(Path(folder) / "panned.mp4", seconds)
        gif = one_part_gif(Path(folder) / "corner.gif")
        print("  motion: decoding in process ...", file=sys.stderr, flush=True)
        decoded = {"moving colour": in_process(clip), "panned photo": in_process(panned)}
        print("  motion: playing on a pty ...", file=sys.stderr, flush=True)
        play = played(clip, seconds)
        fastest = {"moving colour": as_fast_as_drawn(clip)[0], "panned photo": as_fast_as_drawn(panned)[0]}
        _, gif_changed, gif_whole = as_fast_as_drawn(gif)
    lines = [
        "### Motion: 1280x720 clips at 200x60 cells",
        "",
        "In process: decoded, scaled and encoded whole, and decoded and scaled alone; on a pty: zorvane-show "
        "--speed max, every frame drawn (changed runs only) as soon as it is ready.",
        "",
        "| clip | decode + scale + encode | decode + scale | zorvane-show --speed max on a pty | a whole frame |",
        "|---|---|---|---|---|",
    ]
    for name, figures in decoded.items():
        lines.append(f"| {name} | {figures['decode+scale+encode']:.0f} fps | {figures['decode+scale']:.0f} fps | "
                     f"{fastest[name]:.0f} fps | {figures['whole frame bytes'] / 1024:.0f} KiB |")  # fmt: skip
    lines += [
        "",
        f"Played at its pace on a pty that keeps up ({seconds:.0f} s at {FPS} fps, moving colour):",
        "",
        "| figure | value |",
        "|---|---|",
        *(f"| {name} | {value:.2f} |" for name, value in play.items()),
        "",
        "Bytes per frame written with changed-line updates, against the frame written whole:",
        "",
        "| what | changed runs | whole | share |",
        "|---|---|---|---|",
        f"| moving colour clip | {play['bytes per frame after the first'] / 1024:.1f} KiB | "
        f"{decoded['moving colour']['whole frame bytes'] / 1024:.1f} KiB | "
        f"{play['bytes per frame after the first'] / decoded['moving colour']['whole frame bytes']:.1%} |",
        f"| GIF moving in one corner | {gif_changed / 1024:.1f} KiB | {gif_whole / 1024:.1f} KiB | "
        f"{gif_changed / gif_whole:.1%} |",
        "",
    ]
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
