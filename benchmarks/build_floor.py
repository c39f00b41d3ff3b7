"""Compiles benchmarks/floor/floor.c for the running interpreter into .build/bench."""

import os
import shlex
import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SOURCE = ROOT / "benchmarks" / "floor" / "floor.c"
OUT_DIR = ROOT / ".build" / "bench"
MODULE = "bench_floor"


def _compiler():
    for candidate in (os.environ.get("CC"), sysconfig.get_config_var("CC"), "cc", "gcc", "clang"):
        if candidate:
            argv = shlex.split(candidate)
            if shutil.which(argv[0]):
                return argv
    raise SystemExit("no C compiler found (set CC)")


def build():
    """Returns the directory to put on sys.path to import bench_floor."""
    target = OUT_DIR / (MODULE + sysconfig.get_config_var("EXT_SUFFIX"))
    command = [
        *_compiler(),
        "-O2",
        "-shared",
        "-fPIC",
        "-Wall",
        "-Wextra",
        "-I",
        sysconfig.get_path("include"),
        str(SOURCE),
        "-o",
        str(target),
    ]
    # The command is part of the stamp so a different interpreter or compiler rebuilds.
    stamp = target.with_name(target.name + ".cmd")
    wanted = shlex.join(command)
    fresh = (
        target.exists()
        and stamp.exists()
        and stamp.read_text() == wanted
        and target.stat().st_mtime >= SOURCE.stat().st_mtime
    )
    if not fresh:
        OUT_DIR.mkdir(parents=True, exist_ok=True)
        done = subprocess.run(command, capture_output=True, text=True)
        if done.returncode != 0:
            sys.stderr.write(done.stdout + done.stderr)
            raise SystemExit(f"building the floor failed: {wanted}")
        if done.stderr.strip():
            sys.stderr.write(done.stderr)
        stamp.write_text(wanted)
    return str(OUT_DIR)


if __name__ == "__main__":
    print(build())
