"""Pictures with their own pixels, beside chafa and libsixel's img2sixel in
one run:

- sixel fidelity at 640x384 on the bench set (photos, a dark sky, skin, a
  hue wheel, line art, a transparent shape): mean CIEDE2000 per pixel and
  after a one-pixel blur ("seen"), both streams decoded by sixel2png, and
  the bytes, against `chafa -f sixels` at the same size;
- sixel speed: the engine's encoder alone at 1920x1080 on one and on four
  threads; the whole process against img2sixel and chafa; an animation of
  800x480 frames in process, in every protocol;
- detection: a terminal that answers at once, and one that never answers;
- kitty's and iTerm2's pictures in real terminals (kitty; mlterm), the
  screenshot against the source, beside chafa's (--real; needs Xvfb).

    python benchmarks/protocols.py [--real] [--json FILE]
"""

from __future__ import annotations

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from collections.abc import Callable
from pathlib import Path
from typing import TypeVar

import numpy as np
from PIL import Image

from fidelity import grid_blur
from pictures import bench_pictures
from zorvane_picture import engine
from zorvane_picture.colour.difference import ciede2000, srgb_to_lab

HERE = Path(__file__).resolve().parent
TESTS = HERE.parent / "tests"
sys.path[:0] = [str(TESTS), str(TESTS / "picture")]
ZORVANE_SHOW = str(Path(sys.executable).with_name("zorvane-show"))
FIDELITY_SIZE = (640, 384)
SPEED_SIZE = (1920, 1080)
ANIMATION_SIZE = (800, 480)


def decode_sixel(stream: bytes) -> np.ndarray:
    """RGBA from sixel2png: what a stream paints (alpha 0 where it paints nothing)."""
    result = subprocess.run(["sixel2png"], input=stream, capture_output=True, check=True, timeout=60)
    return np.asarray(Image.open(__import__("io").BytesIO(result.stdout)).convert("RGBA"))


def differences(decoded: np.ndarray, source: Image.Image) -> tuple[float, float]:
    """Mean CIEDE2000 over the source's opaque pixels: per pixel, and seen."""
    reference = np.asarray(source.convert("RGBA"))
    height, width = reference.shape[:2]
    shown = decoded[:height, :width, :3]
    opaque = reference[..., 3] >= 128
    per_pixel = ciede2000(srgb_to_lab(reference[..., :3][opaque]), srgb_to_lab(shown[opaque])).mean()
    ground = np.where(opaque[..., None], reference[..., :3], 0).astype(np.uint8)
    painted = np.where(opaque[..., None], shown, 0).astype(np.uint8)
    seen = ciede2000(srgb_to_lab(grid_blur(ground)[opaque]), srgb_to_lab(grid_blur(painted)[opaque])).mean()
    return float(per_pixel), float(seen)


def sixel_fidelity(folder: Path) -> list[dict[str, object]]:
    rows = []
    for picture in bench_pictures():
        source = picture.image.resize(FIDELITY_SIZE, Image.Resampling.LANCZOS)
        path = folder / f"{picture.name}.png"
        # Without its colour profile: chafa would ignore it, zorvane convert.
        source.info.pop("icc_profile", None)
        source.save(path)
        ours = subprocess.run([ZORVANE_SHOW, "-p", "sixel", str(path)], capture_output=True, check=True,
                              env={**os.environ, "COLUMNS": "200", "LINES": "60"}).stdout  # fmt: skip
        ours = ours[ours.index(b"\x1bP") : ours.rindex(b"\x1b\\") + 2]
        chafa = subprocess.run(["chafa", "-f", "sixels", "-s", "80x48", "--stretch", str(path)], capture_output=True,
                               check=True).stdout  # fmt: skip
        row: dict[str, object] = {"picture": picture.name}
        for name, stream in (("zorvane", ours), ("chafa", chafa)):
            decoded = decode_sixel(stream)
            assert decoded.shape[:2] == (FIDELITY_SIZE[1], FIDELITY_SIZE[0]), (name, decoded.shape)
            row[name] = {"mean": differences(decoded, source)[0], "seen": differences(decoded, source)[1],
                         "bytes": len(stream)}  # fmt: skip
        rows.append(row)
    return rows


ENCODE = """
import sys, time, json
from PIL import Image
from zorvane_picture import engine
pictures = [engine.Pixels.of(Image.open(path).convert("RGB")) for path in sys.argv[1:]]
times = []
for pixels in pictures:
    engine.sixel(pixels, 256, None)
    best = []
    for _ in range(15):
        started = time.perf_counter()
        engine.sixel(pixels, 256, None)
        best.append(time.perf_counter() - started)
    times.append(sorted(best)[len(best) // 2])
print(json.dumps(times))
"""


def encoder_speed(files: list[Path]) -> dict[str, list[float]]:
    """The encoder's median ms per picture on 1 and 4 threads."""
    found = {}
    for threads in (1, 4):
        env = {**os.environ, "ZORVANE_NUM_THREADS": str(threads), "PYTHONSAFEPATH": "1"}
        result = subprocess.run([sys.executable, "-c", ENCODE, *map(str, files)], capture_output=True, text=True,
                                check=True, env=env)  # fmt: skip
        found[f"{threads} thread{'s' if threads > 1 else ''}"] = [1000 * t for t in json.loads(result.stdout)]
    return found


def process_time(argv: list[str], env: dict[str, str], runs: int = 7) -> float:
    """Median wall time of a whole process into /dev/null, in ms."""
    times = []
    with open(os.devnull, "wb") as devnull:
        for _ in range(runs):
            started = time.perf_counter()
            subprocess.run(argv, stdout=devnull, stderr=subprocess.DEVNULL, env=env, check=True)
            times.append(time.perf_counter() - started)
    return 1000 * statistics.median(times)


def whole_process(files: list[Path]) -> dict[str, float]:
    # 192 x 55 cells of 10 x 20 pixels (no terminal): 1920 x 1080 shown.
    env = {**os.environ, "COLUMNS": "192", "LINES": "55"}
    found: dict[str, list[float]] = {"zorvane-show -p sixel": [], "img2sixel": [], "chafa -f sixels": []}
    for path in files:
        found["zorvane-show -p sixel"].append(process_time([ZORVANE_SHOW, "-p", "sixel", str(path)], env))
        found["img2sixel"].append(process_time(["img2sixel", str(path)], env))
        found["chafa -f sixels"].append(process_time(["chafa", "-f", "sixels", "-s", "240x135", "--stretch",
                                                      str(path)], env))  # fmt: skip
    return {name: statistics.mean(times) for name, times in found.items()}


def animation_fps(frames: list[Image.Image]) -> dict[str, float]:
    """Frames a second made in process, from the decoded frame to the bytes."""
    from zorvane_picture.pipeline.fitting import Fitting, Layout
    from zorvane_picture.protocols.images import encoded_image
    from zorvane_picture.request import Request
    from zorvane_picture.terminal.detect import Graphics

    found = {}
    for protocol in ("sixel", "kitty", "iterm2"):
        graphics = Graphics(protocol, (10, 20))  # type: ignore[arg-type]
        fitting = Fitting(Layout.of(frames[0]), ANIMATION_SIZE, Request(), animated=True)
        encoded_image(graphics, fitting.pixels(frames[0]), None, 1)
        started = time.perf_counter()
        rounds = 3
        for _ in range(rounds):
            for frame in frames:
                encoded_image(graphics, fitting.pixels(frame), None, 1)
        found[protocol] = rounds * len(frames) / (time.perf_counter() - started)
    return found


DETECT = """
import json, os, sys, time
from zorvane_picture.terminal.detect import terminal_graphics
started = time.monotonic()
graphics = terminal_graphics(1, 0)
json.dump({"protocol": graphics.protocol, "seconds": time.monotonic() - started}, open(os.environ["RESULT"], "w"))
"""


def detection(folder: Path) -> dict[str, dict[str, object]]:
    from fake_terminal import run_on_fake_terminal
    from test_protocol_detection import CLEAN, REPLIES

    found = {}
    result = folder / "detect.json"
    os.environ["PYTHONSAFEPATH"] = "1"
    for name, replies in (("answers at once (foot's replies)", REPLIES["foot"]), ("never answers", None)):
        reply = replies.encode() if replies else None
        runs = []
        for _ in range(5):
            run_on_fake_terminal(DETECT, lambda written: reply if written.endswith(b"\x1b[c") else None,
                                 env={**CLEAN, "RESULT": str(result)})  # fmt: skip
            runs.append(json.loads(result.read_text()))
        found[name] = {"protocol": runs[0]["protocol"], "worst ms": 1000 * max(run["seconds"] for run in runs)}
    return found


def real_terminals(folder: Path) -> dict[str, dict[str, float]]:
    from real_terminals import CELL_SIZES, Display, Terminals

    (folder / "x").mkdir()
    display = Display(folder / "x")
    terminals = Terminals(display, folder)
    found: dict[str, dict[str, float]] = {}
    try:
        for name, label, ours, chafa_format in (("kitty", "kitty", [], "kitty"),
                                                ("mlterm", "iTerm2", ["-p", "iterm2"], "iterm")):  # fmt: skip
            cell_width, cell_height = CELL_SIZES[name]
            row: dict[str, float] = {}
            for picture in bench_pictures()[:4]:
                source = picture.image.resize((30 * cell_width, 18 * cell_height), Image.Resampling.LANCZOS)
                path = folder / f"{name}-{picture.name}.png"
                source.info.pop("icc_profile", None)
                source.save(path)
                for tool, argv in (("zorvane", [ZORVANE_SHOW, *ours, str(path)]),
                                   ("chafa", ["chafa", "-f", chafa_format, "-s", "30x18", "--stretch", str(path)])):  # fmt: skip
                    shot = terminals.run(name, argv, columns=40, lines=22)  # type: ignore[arg-type]
                    shown = np.asarray(shot.convert("RGB").crop((0, 0, *source.size)))
                    difference = ciede2000(srgb_to_lab(np.asarray(source.convert("RGB"))), srgb_to_lab(shown))
                    row.setdefault(tool, 0.0)
                    row[tool] += float(difference.mean()) / 4
            found[label] = row
    finally:
        terminals.close()
        display.close()
    return found


T = TypeVar("T")


def section(report: dict[str, object], key: str, title: str, found: dict[str, T],
            line: Callable[[str, T], str]) -> dict[str, T]:  # fmt: skip
    """Prints `title` and a line for each of `found`, and files it in `report`."""
    print(title)
    for name, value in found.items():
        print("  " + line(name, value))
    report[key] = found
    return found


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--real", action="store_true", help="also kitty and iTerm2 in real terminals (Xvfb)")
    parser.add_argument("--json", type=Path)
    parser.add_argument("--skip-fidelity", action="store_true", help="speed and detection only")
    options = parser.parse_args()
    report: dict[str, object] = {}
    with tempfile.TemporaryDirectory() as directory:
        folder = Path(directory)
        fidelity = [] if options.skip_fidelity else sixel_fidelity(folder)
        if fidelity:
            print("sixel fidelity at 640x384 (mean CIEDE2000 per pixel / seen; bytes), zorvane vs chafa -f sixels")
        for row in fidelity:
            ours, chafa = row["zorvane"], row["chafa"]
            assert isinstance(ours, dict) and isinstance(chafa, dict)
            print(f"  {row['picture']:<14} {ours['mean']:5.2f} / {ours['seen']:5.2f}  vs {chafa['mean']:5.2f} / "
                  f"{chafa['seen']:5.2f}   bytes {ours['bytes'] / chafa['bytes']:.2f}x chafa's")  # fmt: skip
        if fidelity:
            means = {tool: (statistics.mean(r[tool]["mean"] for r in fidelity),  # type: ignore[index]
                            statistics.mean(r[tool]["seen"] for r in fidelity),  # type: ignore[index]
                            sum(r[tool]["bytes"] for r in fidelity))  # type: ignore[index]
                     for tool in ("zorvane", "chafa")}  # fmt: skip
            print(f"  {'mean':<14} {means['zorvane'][0]:5.2f} / {means['zorvane'][1]:5.2f}  vs "
                  f"{means['chafa'][0]:5.2f} / {means['chafa'][1]:5.2f}   bytes "
                  f"{means['zorvane'][2] / means['chafa'][2]:.2f}x chafa's")  # fmt: skip
            report["sixel fidelity"] = fidelity

        photos = [p for p in bench_pictures() if p.kind == "photo"][:5]
        files = []
        for picture in photos:
            path = folder / f"{picture.name}-1080.png"
            picture.image.resize(SPEED_SIZE, Image.Resampling.LANCZOS).save(path)
            files.append(path)
        section(report, "encoder", "sixel encoder alone at 1920x1080, median ms per photo", encoder_speed(files),
                lambda threads, times: f"{threads:<10} {' '.join(f'{t:5.1f}' for t in times)}   "
                f"mean {statistics.mean(times):5.1f}")  # fmt: skip
        processes = section(report, "process", "whole process at 1920x1080 into /dev/null, mean of the photos' "
                            "medians, ms", whole_process(files), lambda name, ms: f"{name:<24} {ms:6.1f}")  # fmt: skip
        print(f"  img2sixel / zorvane-show: {processes['img2sixel'] / processes['zorvane-show -p sixel']:.2f}x")
        frames = [p.image.resize(ANIMATION_SIZE, Image.Resampling.LANCZOS) for p in photos]
        section(report, "animation fps", "an animation of 800x480 frames in process (decoded frame to bytes), "
                "frames a second", animation_fps(frames), lambda protocol, rate: f"{protocol:<8} {rate:6.1f}")  # fmt: skip
        section(report, "detection", "detection (five runs each on a pty)", detection(folder),
                lambda name, found: f"{name:<34} {found['protocol']:<6} worst {found['worst ms']:6.1f} ms")  # fmt: skip
        if options.real:
            section(report, "real terminals", "kitty and iTerm2 in real terminals: mean CIEDE2000, screenshot vs "
                    "source (four pictures)", real_terminals(folder),
                    lambda label, row: f"{label:<8} zorvane {row['zorvane']:.3f}   chafa {row['chafa']:.3f}")  # fmt: skip
    if options.json:
        options.json.parent.mkdir(parents=True, exist_ok=True)
        options.json.write_text(json.dumps(report, indent=1))


if __name__ == "__main__":
    main()
