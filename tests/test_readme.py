"""The README's examples run as written: its Python blocks (with the output
their closing comments show), the failure report, the viewer's commands, the
install command's extra and the Pythons it names, and the demo of the quick
start with the Python it picks."""

import asyncio
import importlib.metadata
import json
import os
import platform
import re
import shutil
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

from PIL import Image

from distribution import supported_pythons
from terminal_cells import ROOT, expected_lines, picture_lines

README = ROOT / "README.md"
FENCE = re.compile(r"^```(\w*)\n(.*?)^```", re.MULTILINE | re.DOTALL)

# The README's first block shows the call's shape with the parameters' names.
PRELUDE = """
import numpy as np
import zorvane
theimage, rgb_lookup = np.zeros((2, 1), np.int64), ["red"]
"""

# Runs the blocks in order in one namespace, each block's stdout kept apart.
DRIVER = """
import contextlib, io, json, sys, traceback
blocks = json.loads(sys.stdin.read())
namespace = {"__name__": "__main__"}
outputs = []
for source in blocks:
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        try:
            exec(compile(source, "README.md", "exec"), namespace)
        except BaseException:
            traceback.print_exc(file=out)
            outputs.append({"output": out.getvalue(), "failed": True})
            break
    outputs.append({"output": out.getvalue(), "failed": False})
sys.stdout.write(json.dumps(outputs))
"""


def blocks(language, section=None):
    text = README.read_text()
    if section is not None:
        # The section runs to the next heading of any level.
        start = re.search(rf"\n##+ {re.escape(section)}\n", text).start()
        following = re.compile(r"\n##+ ").search(text, start + 1)
        text = text[start : following.start() if following else None]
    return [body for lang, body in FENCE.findall(text) if lang == language]


def expected_output(block):
    """The comment lines that close a block: what it prints last."""
    lines = block.rstrip("\n").split("\n")
    expected = []
    while lines and lines[-1].startswith("# "):
        expected.insert(0, lines.pop()[2:])
    return expected


def textual_block(block):
    return "from textual" in block


@pytest.fixture(scope="module")
def python_blocks_run():
    # The Textual app runs under Textual's test driver instead (below).
    sources = [textwrap.dedent(PRELUDE)] + [block for block in blocks("python") if not textual_block(block)]
    env = {k: v for k, v in os.environ.items() if k not in ("FORCE_COLOR", "NO_COLOR", "ZORVANE_BACKTRACE")}
    env.update(COLUMNS="80", LINES="30", COLORTERM="truecolor")
    result = subprocess.run(
        [sys.executable, "-c", DRIVER], input=json.dumps(sources), capture_output=True, text=True,
        cwd=ROOT, env=env, timeout=120,
    )
    assert result.returncode == 0, result.stderr
    return sources[1:], json.loads(result.stdout)[1:], result.stderr


def test_every_python_block_runs_and_prints_what_its_comments_say(python_blocks_run):
    sources, outputs, _ = python_blocks_run
    assert len(sources) >= 4
    for source, run in zip(sources, outputs, strict=True):
        assert not run["failed"], f"{source}\n---\n{run['output']}"
        expected = expected_output(source)
        if expected:
            assert run["output"].rstrip("\n").split("\n")[-len(expected) :] == expected, source


def test_the_picture_block_draws_what_it_says(python_blocks_run):
    sources, outputs, _ = python_blocks_run
    [output] = [run["output"] for source, run in zip(sources, outputs) if "Picture(" in source]
    drawn = picture_lines(output)
    # 12 lines of 40 cells, then the 20-cell picture in its panel.
    assert [len(line) for line in drawn[:12]] == [40] * 12
    assert [len(line) for line in drawn[12:]] == [20] * 6


def textual_app(monkeypatch, shows):
    """The class of the README's Textual app whose block holds `shows`."""
    [source] = [block for block in blocks("python") if textual_block(block) and shows in block]
    monkeypatch.chdir(ROOT)
    # Textual's console takes its colour system from the environment, as Rich does.
    monkeypatch.setenv("COLORTERM", "truecolor")
    # Its console's size too, when no stream is a terminal: the app's own, not
    # whatever the runner's environment (a parallel worker's included) has.
    monkeypatch.setenv("COLUMNS", "100")
    monkeypatch.setenv("LINES", "30")
    namespace = {"__name__": "readme"}
    exec(compile(source, "README.md", "exec"), namespace)
    [app_class] = [value for value in namespace.values() if isinstance(value, type) and value.__module__ == "readme"]
    return app_class


def test_the_textual_block_shows_the_picture_and_quits_on_q(monkeypatch):
    from textual.widgets import Static

    app_class = textual_app(monkeypatch, "Static(")

    async def shown():
        app = app_class()
        async with app.run_test(size=(100, 30)) as pilot:
            await pilot.pause()
            static = app.query_one(Static)
            lines = [[(segment.style.color.triplet, segment.style.bgcolor.triplet) for segment in static.render_line(y)
                      for _ in segment.text if segment.text.strip() and segment.style and segment.style.color]
                     for y in range(static.size.height)]  # fmt: skip
            await pilot.press("q")
            return [line for line in lines if line], app.is_running

    lines, running = asyncio.run(shown())
    # The landscape at its own size, 80 cells by 24 lines, every cell its colours.
    picture = Image.open(ROOT / "assets" / "landscape.png").convert("RGB")
    assert lines == [[(tuple(lower), tuple(upper)) for lower, upper in line] for line in expected_lines(picture)]
    assert not running


def test_the_playing_textual_block_plays_pauses_on_space_and_quits_on_q(monkeypatch):
    from zorvane_picture.widget.picture_widget import PictureWidget

    app_class = textual_app(monkeypatch, "PictureWidget(")

    def frame(widget):
        return tuple(tuple(segment.style for segment in widget.render_line(y)) for y in range(widget.size.height))

    async def played():
        app = app_class()
        async with app.run_test(size=(100, 30)) as pilot:
            widget = app.query_one(PictureWidget)
            playing = set()
            for _ in range(10):
                await pilot.pause(0.05)
                playing.add(frame(widget))
            await pilot.press("space")
            await pilot.pause(0.05)
            paused = {frame(widget)}
            for _ in range(6):
                await pilot.pause(0.05)
                paused.add(frame(widget))
            await pilot.press("space")
            await pilot.pause(0.3)
            resumed = widget.playing
            await pilot.press("q")
            return len(playing), len(paused), resumed, widget.size, app.is_running

    frames, paused, resumed, size, running = asyncio.run(played())
    # The sunrise changes every 90 ms: several frames in half a second, one
    # while paused; 80x24 cells, its own size.
    assert frames >= 4 and paused == 1 and resumed
    assert (size.width, size.height) == (80, 24) and not running


def test_the_failure_report_is_the_one_the_failure_block_writes(python_blocks_run):
    # Source positions move as the code changes: the file must match, the
    # line and column must be numbers; the rest must match exactly. The
    # report opens with an empty line, which the README leaves out.
    _, _, stderr = python_blocks_run
    stderr = stderr.lstrip("\n")
    [report] = [block for block in blocks("text", "Failures") if "panicked at" in block]
    position = re.compile(r"(\.cpp):\d+:\d+:")
    assert position.sub(r"\1:N:N:", stderr) == position.sub(r"\1:N:N:", report)


def test_the_viewer_commands_run(tmp_path):
    [commands] = blocks("sh", "The viewer")
    lines = [line.split("  #")[0].strip() for line in commands.strip().split("\n")]
    assert len(lines) >= 5
    env = {k: v for k, v in os.environ.items() if k not in ("FORCE_COLOR", "NO_COLOR")}
    env.update(COLUMNS="60", LINES="20", COLORTERM="truecolor",
               PATH=f"{Path(sys.executable).parent}{os.pathsep}{env.get('PATH', '')}")
    for line in lines:
        result = subprocess.run(["bash", "-c", line], capture_output=True, text=True, cwd=ROOT, env=env, timeout=60)
        assert result.returncode == 0 and result.stderr == "", (line, result.stderr)
        assert picture_lines(result.stdout), line


def test_the_checkout_root_imports_the_built_package_not_its_sources():
    # A user at the root runs the README's commands with the current folder
    # first on sys.path: no folder there may stand in for the installed package.
    env = {k: v for k, v in os.environ.items() if k != "PYTHONSAFEPATH"}
    for argv in ([sys.executable, "-m", "zorvane_picture", "--version"],
                 [sys.executable, "-c", "import zorvane, zorvane_picture._engine, zorvane_picture.renderable.picture"]):
        result = subprocess.run(argv, capture_output=True, text=True, cwd=ROOT, env=env, timeout=60)
        assert result.returncode == 0, (argv, result.stderr)


def test_the_viewers_options_are_named_as_its_help_names_them():
    [table] = re.findall(r"\n\| option \| what it does \|\n\|---\|---\|\n((?:\|.*\n)+)", README.read_text())
    named = [span for row in table.splitlines() for span in re.findall(r"`(--[^`]+)`", row.split(" | ")[0])]
    assert len(named) >= 12
    helped = subprocess.run([sys.executable, "-m", "zorvane_picture", "--help"], capture_output=True, text=True,
                            cwd=ROOT, env=dict(os.environ, COLUMNS="80"), timeout=60)  # fmt: skip
    text = " ".join(helped.stdout.split())
    for option in named:
        assert f" {option} " in text, (option, helped.stdout)


def test_the_install_command_names_the_extra_that_brings_pillow_and_rich():
    [commands] = blocks("sh", "Installing")
    assert 'pip install ".[picture]"' in commands
    metadata = importlib.metadata.metadata("zorvane")
    assert "picture" in metadata.get_all("Provides-Extra")
    picture_requirements = [r for r in metadata.get_all("Requires-Dist") if 'extra == "picture"' in r]
    assert {re.match(r"[A-Za-z]+", r).group().lower() for r in picture_requirements} == {"pillow", "rich"}


def quick_start_text():
    [section] = re.findall(r"\n## Quick start\n(.*?)\n## ", README.read_text(), re.DOTALL)
    return section


def test_the_quick_start_demo_draws_the_landscape_and_plays_the_animation_once():
    makefile = ROOT / "Makefile"
    if not makefile.exists():
        pytest.skip("not a source tree: no Makefile")
    [quick_start] = blocks("sh", "Quick start")
    assert [line.split("#")[0].strip() for line in quick_start.strip().split("\n")] == ["make demo", "make test"]
    recipe = re.search(r"^demo:.*\n((?:\t.*\n)+)", makefile.read_text(), re.MULTILINE).group(1)
    venv_bin = str(Path(sys.executable).parent)
    env = dict(os.environ, COLUMNS="80", LINES="25", COLORTERM="truecolor")
    outputs = []
    for command in recipe.strip().split("\n"):
        command = command.strip().removeprefix("@").replace("$(VENV)/bin", venv_bin)
        result = subprocess.run(["bash", "-c", command], capture_output=True, text=True, cwd=ROOT, env=env, timeout=60)
        assert result.returncode == 0, (command, result.stderr)
        outputs.append(result.stdout)
    *outputs, last_words = outputs
    # The viewer is not on PATH: the demo ends by saying where it is, and so does the README.
    viewer = Path(venv_bin) / "zorvane-show"
    assert viewer.exists() and str(viewer) in last_words, last_words
    assert ".venv/bin/zorvane-show" in " ".join(quick_start_text().split())
    landscape, animation = outputs
    assert len(picture_lines(landscape)) == 24
    # Into a pipe, the sunrise is its first frame (a terminal plays it all).
    assert len(picture_lines(animation)) == 24 and "\x1b[" + "24F" not in animation


def test_the_quick_start_names_the_system_packages_the_tests_install():
    if not (ROOT / "Makefile").exists():
        pytest.skip("not a source tree: no Makefile")
    # What make's test-system-packages and the C++ tests' setup hand to
    # scripts/install-system-packages, each package of a set named alone.
    install = re.compile(r'install-system-packages"? ([a-z][\w.+ -]*[\w+])')
    [recipe] = re.findall(r"^test-system-packages:.*\n((?:\t.*\n)+)", (ROOT / "Makefile").read_text(), re.MULTILINE)
    named = set()
    for text in [recipe, *(path.read_text() for path in (ROOT / "tests").rglob("*.sh"))]:
        for found in install.findall(text):
            named.update(found.split())
    sets = dict(re.findall(r'\[([\w-]+)\]="([^"]*)"', (ROOT / "scripts" / "install-system-packages").read_text()))
    installed = set()
    for name in named:
        installed.update(entry.split(":")[0] for entry in sets[name].split()) if name in sets else installed.add(name)
    assert {"tmux", "libgtest-dev", "xterm"} <= installed, installed
    text = " ".join(quick_start_text().split())
    assert "apt-get" in text and "scripts/install-system-packages" in text
    for package in named:
        assert f"`{package}`" in text, package


def test_installing_names_the_supported_pythons_and_what_is_not_supported_yet():
    [section] = re.findall(r"\n## Installing\n(.*?)\n## ", README.read_text(), re.DOTALL)
    text = " ".join(section.split())
    supported = supported_pythons()
    assert f"CPython {', '.join(supported[:-1])} and {supported[-1]}" in text, text[:600]
    newer = f"3.{int(supported[-1].split('.')[1]) + 1}"
    assert re.search(rf"not yet (?:supported )?.*{re.escape(newer)}|{re.escape(newer)}.*not yet", text), text[:600]
    assert "free-threaded" in text


FIND_PYTHON = ROOT / "scripts" / "find-python"


def find_python(*arguments, env=None):
    return subprocess.run(["bash", str(FIND_PYTHON), *arguments], capture_output=True, text=True, env=env, timeout=60)


def test_make_takes_the_newest_supported_python_it_finds():
    if not FIND_PYTHON.exists():
        pytest.skip("not a source tree: no scripts/find-python")
    found = {}
    for version in supported_pythons():
        result = find_python(version)
        if result.returncode == 0:
            interpreter = result.stdout.strip()
            said = subprocess.run([interpreter, "-c", "import sys; print(*sys.version_info[:2], sep='.')"],
                                  capture_output=True, text=True, timeout=60)
            assert said.stdout.strip() == version, (interpreter, said.stdout)
            found[version] = interpreter
    if not found:
        pytest.skip("no supported CPython on this machine")
    newest = max(found, key=lambda version: int(version.split(".")[1]))
    assert find_python().stdout.strip() == found[newest]


def test_without_a_supported_python_make_says_in_one_line_how_to_get_one(tmp_path):
    if not FIND_PYTHON.exists() or not (ROOT / "Makefile").exists():
        pytest.skip("not a source tree: no scripts/find-python or Makefile")
    # A PATH of only the tools make and the scripts need, no pyenv, and no
    # system places to look in.
    tools = tmp_path / "bin"
    tools.mkdir()
    for tool in ("make", "bash", "dirname", "sort"):
        (tools / tool).symlink_to(shutil.which(tool))
    env = {"PATH": str(tools), "HOME": str(tmp_path), "PYENV_ROOT": str(tmp_path / "pyenv"),
           "ZORVANE_PYTHON_DIRS": str(tmp_path / "none")}
    for target in ("demo", "test"):
        result = subprocess.run(["make", "-s", "-C", str(ROOT), target, f"VENV={tmp_path / 'venv'}"],
                                capture_output=True, text=True, env=env, timeout=60)
        ours = [line for line in result.stderr.splitlines() if not line.startswith("make")]
        assert result.returncode != 0 and result.stdout == "", (target, result.stdout, result.stderr)
        assert len(ours) == 1, (target, result.stderr)
        assert "apt-get install python3-dev python3-venv" in ours[0] and "pyenv install" in ours[0], ours
    assert not (tmp_path / "venv").exists()


def test_make_keeps_an_environment_made_from_the_python_it_finds(tmp_path):
    if not FIND_PYTHON.exists():
        pytest.skip("not a source tree: no scripts/find-python")
    version = f"{sys.version_info[0]}.{sys.version_info[1]}"
    found = find_python(version)
    if found.returncode != 0:
        pytest.skip(f"scripts/find-python finds no CPython {version}")
    venv = tmp_path / "venv"
    subprocess.run([found.stdout.strip(), "-m", "venv", "--without-pip", str(venv)], check=True, timeout=120)
    # As setup-venv leaves it after installing requirements-dev.txt.
    (venv / ".installed").write_text("requirements-dev.txt\n")
    (venv / "kept").touch()
    result = subprocess.run(["bash", str(ROOT / "scripts" / "setup-venv"), str(venv), version],
                            capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    assert (venv / "kept").exists(), result.stdout
    assert result.stdout.splitlines() == [f"{venv}: Python {platform.python_version()} ({found.stdout.strip()}), no NumPy"]
