"""The installed distribution: the type stub beside the module, and what a
type checker reads from it."""

import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path

import pytest

import zorvane


@pytest.fixture(scope="module")
def installed_directory():
    directory = Path(zorvane.__file__).resolve().parent
    site = {Path(sysconfig.get_paths()[key]).resolve() for key in ("purelib", "platlib")}
    if directory not in site:
        pytest.skip(f"zorvane is imported from {directory}, a build tree, not from an installation")
    return directory


def run_mypy(arguments, cwd):
    # Run away from the source tree, whose zorvane.pyi would stand in for the installed one.
    return subprocess.run(
        [sys.executable, "-m", *arguments], cwd=cwd, capture_output=True, text=True, timeout=240
    )


def test_stub_is_installed_where_type_checkers_look(installed_directory):
    beside_module = installed_directory / "zorvane.pyi"
    # mypy finds stubs for a module that is not a package only in a stub package.
    stub_package = installed_directory / "zorvane-stubs" / "__init__.pyi"
    assert beside_module.is_file() and stub_package.is_file(), "CMakeLists.txt must install zorvane.pyi to both"
    assert beside_module.read_text() == stub_package.read_text()


def test_stub_agrees_with_the_module_at_run_time(installed_directory, tmp_path):
    result = run_mypy(["mypy.stubtest", "zorvane"], tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr


# Each case is one line of a checked file and what mypy says about that line.
TYPE_CHECK_CASES = [
    ("reveal_type(render(np.zeros((2, 2), np.int64), ['a']))", 'Revealed type is "list[str]"'),
    ("reveal_type(render(theimage=np.zeros((2, 2), np.int64), rgb_lookup=('a', 'b')))", 'Revealed type is "list[str]"'),
    ("render(np.zeros((2, 2), np.int64), [1])", 'List item 0 has incompatible type "int"; expected "str"'),
    ("render(np.zeros((2, 2)), ['a'])", 'Argument 1 to "_colour_strings_with_newlines_quibrel" has incompatible type'),
    ("render(np.zeros((2, 2), np.int64))", 'Missing positional argument "rgb_lookup"'),
    ("zorvane.PanicException", 'Module has no attribute "PanicException"'),
]


def test_type_checker_reads_the_signature(installed_directory, tmp_path):
    # Imported under another name, the function keeps its own in mypy's messages.
    header = "import numpy as np\nimport zorvane\nfrom zorvane import _colour_strings_with_newlines_quibrel as render\n"
    source = header + "\n".join(line for line, _ in TYPE_CHECK_CASES) + "\n"
    (tmp_path / "uses_zorvane.py").write_text(source)
    result = run_mypy(
        ["mypy", "--no-error-summary", "--hide-error-context", "--cache-dir", str(tmp_path / "cache"),
         "uses_zorvane.py"],
        tmp_path,
    )
    said = {}
    for message in result.stdout.splitlines():
        _, line, _, text = message.split(":", 3)
        said.setdefault(int(line), []).append(text.strip())
    first = header.count("\n") + 1
    for number, (line, expected) in enumerate(TYPE_CHECK_CASES, first):
        assert any(expected in text for text in said.pop(number, [])), (line, result.stdout)
    assert not said, result.stdout


@pytest.mark.parametrize("python_version", sorted({"3.11", f"{sys.version_info.major}.{sys.version_info.minor}"}))
def test_the_picture_package_is_strictly_typed(installed_directory, tmp_path, python_version):
    # A copy of the installed package: mypy reports errors only outside site-packages.
    shutil.copytree(installed_directory / "zorvane_picture", tmp_path / "zorvane_picture")
    result = run_mypy(
        ["mypy", "--strict", "--python-version", python_version, "--cache-dir", str(tmp_path / "cache"),
         "-p", "zorvane_picture"],
        tmp_path,
    )
    assert result.returncode == 0, result.stdout + result.stderr


def test_the_picture_package_knows_the_distributions_version(installed_directory):
    import importlib.metadata

    import zorvane_picture

    assert zorvane_picture.__version__ == importlib.metadata.version("zorvane")
