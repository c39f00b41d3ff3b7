"""Fresh interpreters for tests whose outcome is a process's death, its
stderr, or a state that must not leak into the test process."""

import os
import subprocess
import sys
import textwrap


def child_environment(env=None, module_dir=None):
    """This process's environment for a child interpreter: `env` applied on
    top (None removes a variable), and the tests' helpers and this process's
    module path importable. `module_dir` puts a differently built module first."""
    full_env = dict(os.environ)
    for name, value in (env or {}).items():
        if value is None:
            full_env.pop(name, None)
        else:
            full_env[name] = value
    full_env["PYTHONPATH"] = os.pathsep.join(
        ([module_dir] if module_dir else [])
        + [os.path.dirname(__file__)]
        + [p for p in sys.path if p]
    )
    return full_env


def run_python(code, env=None, timeout=120, module_dir=None):
    """Runs `code` in a fresh interpreter; returns the completed process."""
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        capture_output=True,
        text=True,
        env=child_environment(env, module_dir),
        timeout=timeout,
    )


def start_python(code, env=None, stdout=subprocess.PIPE, stderr=subprocess.PIPE, args=()):
    """Starts `code` in a fresh interpreter, set up as `run_python` does, and
    returns the running process, so that several can run at once. Point
    `stderr` at a file when the child writes much to it: a pipe nobody
    drains stalls the child."""
    return subprocess.Popen(
        [sys.executable, "-c", textwrap.dedent(code), *args],
        stdout=stdout,
        stderr=stderr,
        text=True,
        env=child_environment(env),
    )


def sanitizer_options(extra):
    """ASAN_OPTIONS for a child process with `extra` appended, when the
    suite runs under AddressSanitizer; None (unchanged) otherwise."""
    current = os.environ.get("ASAN_OPTIONS")
    return f"{current}:{extra}" if current is not None else None
