"""What showing a still picture loads: only the rooms it goes through. A PNG
drawn in half blocks, by the viewer, prepare() or a Picture printed to a
file, needs neither the video reader nor any picture protocol."""

import pytest
from PIL import Image

from child_python import run_python

VIDEO = {"zorvane_picture.input.video", "zorvane_picture.motion.pace", "zorvane_picture.motion.playback"}
PROTOCOLS = {
    "zorvane_picture.protocols.images",
    "zorvane_picture.protocols.kitty",
    "zorvane_picture.protocols.iterm2",
    "zorvane_picture.protocols.sixel",
    "zorvane_picture.protocols.sizes",
    "zorvane_picture.screens.pixels",
}
# Telling which protocol a terminal speaks asks the terminal: not for a file.
DETECTION = {"zorvane_picture.terminal.detect"}

SHOWN_BY = {
    "viewer to a pipe": """
        import sys
        sys.argv = ["zorvane-show", PATH]
        from zorvane_picture.viewer.main import main
        main()
    """,
    "prepare": """
        from zorvane_picture import prepare
        prepare(PATH, 6, 3)
    """,
    "Picture printed to a file": """
        import io
        from rich.console import Console
        from zorvane_picture import Picture
        Console(file=io.StringIO(), width=20, force_terminal=True).print(Picture(PATH))
    """,
}
UNUSED = {
    "viewer to a pipe": VIDEO | PROTOCOLS,
    "prepare": VIDEO | PROTOCOLS | DETECTION,
    "Picture printed to a file": VIDEO | PROTOCOLS | DETECTION,
}


@pytest.fixture(scope="module")
def png(tmp_path_factory):
    path = tmp_path_factory.mktemp("loads") / "red.png"
    Image.new("RGB", (8, 6), (200, 30, 30)).save(path)
    return path


@pytest.mark.parametrize("shown_by", sorted(SHOWN_BY))
def test_a_png_loads_no_video_or_protocol_module(png, shown_by):
    code = f"PATH = {str(png)!r}\n" + SHOWN_BY[shown_by].replace("\n        ", "\n").strip() + """
import sys
print("LOADED", " ".join(sorted(name for name in sys.modules if name.startswith("zorvane_picture"))))
"""
    result = run_python(code)
    loaded_lines = [line for line in result.stdout.splitlines() if line.startswith("LOADED")]
    assert result.returncode == 0 and loaded_lines, result.stderr[-2000:]
    loaded = set(loaded_lines[-1].split()[1:])
    # The room that draws it is there: the check would pass on nothing otherwise.
    assert "zorvane_picture.pipeline.fitting" in loaded
    assert loaded.isdisjoint(UNUSED[shown_by]), sorted(loaded & UNUSED[shown_by])


def test_the_player_knows_screens_by_their_one_interface_alone():
    result = run_python("""
        import sys
        import zorvane_picture.motion.playback
        print(" ".join(name for name in sys.modules if name.startswith("zorvane_picture.screens.")))
    """)
    assert result.returncode == 0, result.stderr[-2000:]
    assert result.stdout.split() == ["zorvane_picture.screens.screen"]
