"""Start-up as a whole process, and time to the first frame of an animation.

    .venv/bin/python benchmarks/startup.py [--runs 15] [--quick]

Every command runs on a pseudo-terminal (pty_run.py) that this process
drains, with TERM=xterm-256color and COLORTERM=truecolor, truecolor half
blocks asked for on the command line. Tools alternate run by run, so a
noisy stretch of the machine falls on all of them.

- Still picture: a JPEG photo from scikit-image (rocket.jpg, 640×427) fitted
  to 80×24 cells, on an 80×24 terminal. Wall time is from spawn to exit with
  all output read; CPU time is the child's user + system time from
  os.wait4; "picture drawn" is spawn to the last byte written. The
  interpreter alone (python -c pass) and with Pillow's JPEG reader imported
  are reference lines: what any Python viewer pays before its own work.
- First frame: a 60-frame photo-like GIF made here (200×120 pixels, the size
  of 200×60 cells; a pan and zoom across coffee.png), on a 200×62 terminal,
  from spawn to the arrival of the 60th newline: all three tools end every
  line of the first frame with one before moving the cursor back up. The
  tool is then stopped.
"""

from __future__ import annotations

import argparse
import os
import statistics
import sys
import tempfile
from collections.abc import Callable
from pathlib import Path

from PIL import Image

from fidelity_tools import CHILD_ENV, ZORVANE_SHOW, command_line
from pictures import photo_path
from pty_run import PtyRun, run_in_pty

STILL = "rocket.jpg"
STILL_CELLS = (80, 24)
ANIMATION_CELLS = (200, 60)
ANIMATION_FRAMES = 60

# zorvane's invocations first: its command line may change. Each entry is
# (command line, variables added to the environment).
_ZORVANE = [ZORVANE_SHOW, "--width", "{cols}", "--height", "{lines}", "--color-system", "truecolor", "{file}"]
STILL_COMMANDS: dict[str, tuple[list[str], dict[str, str]]] = {
    "zorvane-show": (_ZORVANE, {}),
    "timg": (["timg", "-ph", "-g{cols}x{lines}", "{file}"], {}),
    "chafa": (["chafa", "-f", "symbols", "--symbols", "vhalf", "-c", "full", "--size", "{cols}x{lines}", "{file}"], {}),
    "python -c pass": ([sys.executable, "-c", "pass"], {}),
    "python -c 'import PIL.Image'": ([sys.executable, "-c", "import PIL.Image, PIL.JpegImagePlugin"], {}),
}
ANIMATION_COMMANDS = {name: STILL_COMMANDS[name] for name in ("zorvane-show", "timg", "chafa")}


def make_animation(path: Path) -> None:
    """A slow pan and zoom across a photo, 40 ms a frame, looping."""
    with Image.open(photo_path("coffee.png")) as opened:
        source = opened.convert("RGB")
    width, height = (ANIMATION_CELLS[0], 2 * ANIMATION_CELLS[1])
    frames = []
    for i in range(ANIMATION_FRAMES):
        t = i / (ANIMATION_FRAMES - 1)
        crop_width = int(source.width - source.width / 3 * t)
        crop_height = crop_width * height // width
        left, top = int((source.width - crop_width) * t), (source.height - crop_height) // 2
        window = source.crop((left, top, left + crop_width, top + crop_height))
        frames.append(window.resize((width, height), Image.Resampling.LANCZOS))
    frames[0].save(path, save_all=True, append_images=frames[1:], duration=40, loop=0)


def alternate(
    commands: dict[str, tuple[list[str], dict[str, str]]], runs: int, run_one: Callable[[list[str], dict[str, str]], PtyRun]
) -> dict[str, list[PtyRun]]:
    results: dict[str, list[PtyRun]] = {name: [] for name in commands}
    for _ in range(runs):
        for name, (argv, env) in commands.items():
            results[name].append(run_one(argv, {**CHILD_ENV, **env}))
    return results


def median_ms(values: list[float]) -> str:
    return f"{1e3 * statistics.median(values):.0f}"


def main() -> None:
    parser = argparse.ArgumentParser(prog="startup.py", description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=21, help="runs per tool for the still picture (default 21)")
    parser.add_argument("--frame-runs", type=int, default=7, help="runs per tool for the first frame (default 7)")
    parser.add_argument("--quick", action="store_true", help="3 runs of each")
    arguments = parser.parse_args()
    runs, frame_runs = (3, 3) if arguments.quick else (arguments.runs, arguments.frame_runs)

    still = photo_path(STILL)
    cols, lines = STILL_CELLS

    def still_run(argv: list[str], env: dict[str, str]) -> PtyRun:
        return run_in_pty(command_line(argv, still, cols, lines), cols, lines, env)

    print(f"  still picture, {runs} runs each ...", file=sys.stderr, flush=True)
    for argv, env in STILL_COMMANDS.values():
        still_run(argv, {**CHILD_ENV, **env})  # warm-up: the files into the page cache
    stills = alternate(STILL_COMMANDS, runs, still_run)

    with tempfile.TemporaryDirectory(prefix="zorvane-startup-") as folder:
        animation = Path(folder) / "pan.gif"
        make_animation(animation)
        frame_cols, frame_lines = ANIMATION_CELLS

        def frame_run(argv: list[str], env: dict[str, str]) -> PtyRun:
            return run_in_pty(
                command_line(argv, animation, frame_cols, frame_lines), frame_cols, frame_lines + 2, env,
                frame_lines=frame_lines,
            )  # fmt: skip

        print(f"  first animation frame, {frame_runs} runs each ...", file=sys.stderr, flush=True)
        frames = alternate(ANIMATION_COMMANDS, frame_runs, frame_run)

    print()
    print(f"## Start-up, whole process on a pseudo-terminal ({os.cpu_count()} processors)")
    print()
    print(f"Still photo ({STILL}) fitted to {cols}×{lines} cells, {runs} runs each, alternating:")
    print()
    print("| command | picture drawn ms | exit ms (median) | exit ms (min–max) | CPU ms (median) | output | queries answered |")
    print("|---|---|---|---|---|---|---|")
    for name, results in stills.items():
        walls = [r.wall_s for r in results]
        statuses = {r.status for r in results}
        flag = "" if statuses == {0} else f" (exit {sorted(statuses)})"
        print(
            f"| {name} | {median_ms([r.last_output_s for r in results]) if results[0].output_bytes else '—'} "
            f"| {median_ms(walls)} | {1e3 * min(walls):.0f}–{1e3 * max(walls):.0f} "
            f"| {median_ms([r.cpu_s for r in results])} | {results[0].output_bytes / 1024:.0f} KiB{flag} "
            f"| {results[0].questions} |"
        )
    print()
    print(
        f"First frame of a {ANIMATION_FRAMES}-frame GIF at {frame_cols}×{frame_lines} cells, "
        f"spawn to its {frame_lines}th newline, {frame_runs} runs each:"
    )
    print()
    print("| command | first frame ms (median) | min–max |")
    print("|---|---|---|")
    for name, results in frames.items():
        times = [r.first_frame_s for r in results if r.first_frame_s is not None]
        if len(times) < len(results):
            print(f"| {name} | never complete in {len(results) - len(times)} of {len(results)} runs | |")
            continue
        print(f"| {name} | {median_ms(times)} | {1e3 * min(times):.0f}–{1e3 * max(times):.0f} |")


if __name__ == "__main__":
    main()
