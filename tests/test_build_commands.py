"""The commands a developer runs in the clone: make's rebuild rule, the
standard `python -m build`, and memcheck's attribution of reports."""

import importlib.util
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from terminal_cells import ROOT

pytestmark = pytest.mark.skipif(not (ROOT / "Makefile").exists(), reason="needs the source tree")


def test_make_build_reinstalls_only_after_a_change():
    venv = os.environ.get("ZORVANE_VENV", ".venv")
    if not (ROOT / venv / ".built").exists():
        pytest.skip(f"make has not built the package in {venv} here")
    # Asked what it would do, not done: the suite takes the tree as built.
    result = subprocess.run(["make", "-n", "build", f"VENV={venv}"], cwd=ROOT, capture_output=True, text=True,
                            timeout=60)  # fmt: skip
    assert result.returncode == 0, result.stderr
    assert "pip install" not in result.stdout, "nothing changed, yet make would build the package again"


def test_python_m_build_is_not_shadowed_by_build_output():
    # Build output inside the clone must not stand in for the `build` package.
    found = subprocess.run(
        [sys.executable, "-c", "import build; print(build.__file__)"], cwd=ROOT, capture_output=True, text=True
    )
    assert found.returncode == 0, found.stderr
    assert not found.stdout.strip().startswith(str(ROOT / "build")), found.stdout


def _memcheck_report():
    spec = importlib.util.spec_from_file_location("memcheck_report", ROOT / "scripts" / "memcheck_report.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


@pytest.mark.parametrize(
    "stack, the_modules",
    [
        # NumPy in a virtual environment inside a clone that git named "zorvane".
        ([("PyArray_NewFromDescr", "/home/me/zorvane/.venv/lib/numpy/_multiarray_umath.so", "", "")], False),
        ([("render_frame", "{module}", "render_frame.cpp", "40")], True),
        ([("operator new", "/usr/lib/libstdc++.so.6", "", ""), ("zorvane::render_frame", "?", "", "")], True),
        # Above the first Python frame, it is Python code's doing.
        ([("malloc", "/lib/libc.so.6", "", ""), ("_PyEval_EvalFrameDefault", "/usr/bin/python3", "", ""),
          ("render_frame", "{module}", "", "")], False),
    ],
)  # fmt: skip
def test_memcheck_counts_a_report_as_the_modules_by_its_own_file(tmp_path, stack, the_modules):
    module = tmp_path / "zorvane" / "zorvane.cpython-313-x86_64-linux-gnu.so"
    module.parent.mkdir()
    module.touch()
    frames = [(fn, obj.format(module=module), file, line) for fn, obj, file, line in stack]
    assert _memcheck_report().caused_by_module(frames, str(module)) is the_modules



@pytest.fixture
def stub_apt(tmp_path):
    """A PATH where apt-get, sudo and dpkg-query are stubs: apt-get records
    its calls in a log, dpkg-query knows only the packages the test says are
    installed. Returns a function that runs install-system-packages with
    that PATH and gives its exit status and apt-get's calls."""
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    log = tmp_path / "apt-get.log"
    installed = tmp_path / "installed"
    stubs = {
        "apt-get": f'echo "$*" >> {log}\n[ "${{APT_FAILS:-}}" != 1 ]',
        "sudo": '[ "$1" = -n ] && shift\nexec "$@"',
        "dpkg-query": f'grep -qx "${{@: -1}}" {installed} && printf "install ok installed"',
    }
    for name, body in stubs.items():
        (bin_dir / name).write_text(f"#!/bin/bash\n{body}\n")
        (bin_dir / name).chmod(0o755)

    def run(*names, installed_packages=(), apt_fails=False):
        installed.write_text("".join(f"{package}\n" for package in installed_packages))
        env = {**os.environ, "PATH": f"{bin_dir}:{os.environ['PATH']}", "APT_FAILS": "1" if apt_fails else ""}
        result = subprocess.run([ROOT / "scripts" / "install-system-packages", *names], env=env,
                                capture_output=True, text=True, timeout=60)  # fmt: skip
        calls = log.read_text().splitlines() if log.exists() else []
        return result.returncode, calls

    return run


ABSENT = "zorvane-absent-package"


@pytest.mark.parametrize(
    "names, installed, apt_calls",
    [
        # What make test hands it, with everything there: apt-get never runs.
        (["tmux"], ["tmux"], []),
        (["bash:bash"], [], []),
        # Only the missing package is installed.
        (["tmux", ABSENT], ["tmux"], ["update -qq", f"install -y -qq --no-install-recommends {ABSENT}"]),
        ([f"{ABSENT}:{ABSENT}-command", "bash:bash"], [], ["update -qq", f"install -y -qq --no-install-recommends {ABSENT}"]),
    ],
)  # fmt: skip
def test_system_packages_are_installed_only_when_missing(stub_apt, names, installed, apt_calls):
    status, calls = stub_apt(*names, installed_packages=installed)
    assert (status, calls) == (0, apt_calls)


def test_a_failed_apt_get_lets_the_caller_skip_what_needs_the_package(stub_apt):
    # Offline or with apt locked: status 3, which make's test-system-packages takes as "skip".
    status, calls = stub_apt(ABSENT, apt_fails=True)
    assert status == 3 and calls == ["update -qq"]


@pytest.mark.parametrize("cxx", [None, "g++ -pthread"], ids=["any", "as pip's build backend sets it"])
def test_a_missing_compiler_is_told_in_one_line_with_what_to_install(tmp_path, cxx):
    cmake = pytest.importorskip("cmake")
    # A PATH with CMake and Ninja and no compiler.
    tools = tmp_path / "tools"
    tools.mkdir()
    for tool in ("cmake", "ninja"):
        found = Path(cmake.CMAKE_BIN_DIR) / tool if tool == "cmake" else shutil.which(tool)
        if found is None:
            pytest.skip(f"no {tool}")
        (tools / tool).symlink_to(Path(found).resolve())
    env = {"PATH": str(tools), "HOME": str(tmp_path), **({"CXX": cxx} if cxx else {})}
    result = subprocess.run([tools / "cmake", "-S", ROOT, "-B", tmp_path / "build", "-G", "Ninja"], env=env,
                            capture_output=True, text=True, timeout=120)  # fmt: skip
    assert result.returncode != 0
    [told] = [line for line in (result.stdout + result.stderr).splitlines() if "apt-get install g++" in line]
    assert "no C++ compiler" in told, result.stderr


def test_the_build_backend_reads_the_project_without_a_warning(tmp_path):
    pytest.importorskip("scikit_build_core")
    # The metadata step alone: what pip runs first, before anything is compiled.
    script = ("import sys; from scikit_build_core.build import prepare_metadata_for_build_wheel as prepare; "
              "print(prepare(sys.argv[1]))")  # fmt: skip
    result = subprocess.run([sys.executable, "-c", script, tmp_path], cwd=ROOT, capture_output=True, text=True,
                            timeout=120)  # fmt: skip
    assert result.returncode == 0, result.stderr
    assert "WARNING" not in result.stdout + result.stderr, result.stdout + result.stderr
    metadata = (tmp_path / result.stdout.split()[-1] / "METADATA").read_text()
    version = re.search(r'__version__ = "(.*)"', (ROOT / "python" / "zorvane_picture" / "__init__.py").read_text())
    assert f"\nVersion: {version.group(1)}\n" in metadata
    # What the package holds, both halves of it, as an index shows it.
    summary = re.search(r"^Summary: (.*)$", metadata, re.MULTILINE).group(1)
    assert all(name in summary for name in ("zorvane-show", "Rich", "palette-indexed NumPy")), summary
