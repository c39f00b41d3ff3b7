"""The installed distribution: the type stub beside the module, what a
type checker reads from it and from the companion, and the Pythons it is
made for."""

import glob
import importlib.metadata
import os
import shutil
import subprocess
import sys
import sysconfig
import tomllib
from pathlib import Path

import pytest
from packaging.specifiers import SpecifierSet

import zorvane
from distribution import supported_pythons

ROOT = Path(__file__).resolve().parent.parent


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


def test_requires_python_admits_exactly_the_versions_named(installed_directory):
    supported = supported_pythons()
    assert supported, "no Python version classifiers"
    requires = SpecifierSet(importlib.metadata.metadata("zorvane")["Requires-Python"])
    minor = [int(version.split(".")[1]) for version in supported]
    assert minor == list(range(minor[0], minor[-1] + 1)), supported
    admitted = [f"3.{n}" for n in range(minor[0] - 2, minor[-1] + 3) if requires.contains(f"3.{n}.0")]
    assert admitted == supported, (str(requires), supported)
    assert f"{sys.version_info[0]}.{sys.version_info[1]}" in supported


def test_companion_is_strictly_typed_for_every_supported_python(installed_directory, tmp_path):
    # A copy of the installed package, checked as each version's typeshed
    # sees it: mypy reports errors only outside site-packages.
    shutil.copytree(installed_directory / "zorvane_picture", tmp_path / "zorvane_picture")
    failures = {}
    for version in supported_pythons():
        result = run_mypy(
            ["mypy", "--strict", "--python-version", version, "--cache-dir", str(tmp_path / "cache"),
             "-p", "zorvane_picture"],
            tmp_path,
        )
        if result.returncode != 0:
            failures[version] = result.stdout + result.stderr
    assert not failures, failures


def supported_versions_said():
    """How pip's refusal names the supported versions, e.g. "CPython 3.11, 3.12 and 3.13"."""
    supported = supported_pythons()
    return f"zorvane supports CPython {', '.join(supported[:-1])} and {supported[-1]}"


def test_the_build_backend_refuses_every_python_that_requires_python_refuses():
    if not (ROOT / "pyproject.toml").is_file():
        pytest.skip("not a source tree: no pyproject.toml")
    project = tomllib.loads((ROOT / "pyproject.toml").read_text())
    requires = SpecifierSet(project["project"]["requires-python"])
    refusals = [override for override in project["tool"]["scikit-build"]["overrides"]
                if override.get("fail") and "python-version" in override["if"]]  # fmt: skip
    minor = [int(version.split(".")[1]) for version in supported_pythons()]
    for n in range(minor[0] - 3, minor[-1] + 4):
        refused = [o for o in refusals if SpecifierSet(o["if"]["python-version"]).contains(f"3.{n}.0")]
        assert bool(refused) != requires.contains(f"3.{n}.0"), f"3.{n}"
    for override in refusals:
        assert override["messages"]["after-failure"].startswith(supported_versions_said() + ", "), override


def unsupported_interpreter():
    """A CPython of this machine (by pyenv's layout) that the package does
    not support: a newer one if there is one, else the newest older one
    that the build backend still runs on (3.8 and later)."""
    root = os.environ.get("PYENV_ROOT", os.path.expanduser("~/.pyenv"))
    supported = {int(version.split(".")[1]) for version in supported_pythons()}
    found = {}
    for path in glob.glob(os.path.join(root, "versions", "3.*", "bin", "python3.*[0-9]")):
        minor = int(path.rsplit(".", 1)[1])
        if minor not in supported and minor >= 8:
            found[minor] = path
    newer = [minor for minor in found if minor > max(supported)]
    older = [minor for minor in found if minor < min(supported)]
    return found[min(newer)] if newer else found[max(older)] if older else None


def test_an_unsupported_python_is_refused_before_anything_is_built(tmp_path):
    if not (ROOT / "pyproject.toml").is_file():
        pytest.skip("not a source tree: no pyproject.toml")
    python = unsupported_interpreter()
    if python is None:
        pytest.skip("no unsupported CPython on this machine to try")
    # --dry-run: nothing is installed into that interpreter even if the
    # refusal were missing. Its own pip may be old, one that resolves every
    # dependency before it looks at requires-python.
    result = subprocess.run(
        [python, "-m", "pip", "install", "--dry-run", "--no-input", f"{ROOT}[picture]"],
        capture_output=True, text=True, timeout=600, cwd=tmp_path,
        env=dict(os.environ, PIP_DISABLE_PIP_VERSION_CHECK="1"),
    )
    said = result.stdout + result.stderr
    assert result.returncode != 0, said
    assert supported_versions_said() in said, said
    assert "Collecting numpy" not in said and "Building wheel" not in said, said


def test_the_picture_package_knows_the_distributions_version(installed_directory):
    import zorvane_picture

    assert zorvane_picture.__version__ == importlib.metadata.version("zorvane")
