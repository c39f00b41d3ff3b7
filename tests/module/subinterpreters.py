"""An import in a second interpreter of the process, asked the same way on
every supported CPython: 3.13 calls the private module `_interpreters` and
hands the failure back, 3.11 and 3.12 call it `_xxsubinterpreters` and raise
the failure as text."""

import re
import sys

# "legacy" shares the main interpreter's GIL and lets single-phase modules
# load, as every sub-interpreter did before 3.12; "isolated" has a GIL of its
# own, and from 3.12 on CPython refuses single-phase modules there itself.
CONFIGS = ("legacy", "isolated")


def import_in_subinterpreter(module, config):
    """Imports `module` in a new sub-interpreter of the given config and
    destroys it again. Returns None when the import succeeded, else the
    failure's exception type name and message."""
    if sys.version_info >= (3, 13):
        import _interpreters

        interpreter = _interpreters.create(config)
        try:
            failure = _interpreters.exec(interpreter, f"import {module}")
        finally:
            _interpreters.destroy(interpreter)
        return None if failure is None else (failure.type.__name__, failure.msg)

    import _xxsubinterpreters

    interpreter = _xxsubinterpreters.create(isolated=config == "isolated")
    try:
        _xxsubinterpreters.run_string(interpreter, f"import {module}")
    except _xxsubinterpreters.RunFailedError as failure:
        # "<class 'ImportError'>: message"
        match = re.fullmatch(r"<class '(?:\w+\.)*(\w+)'>: (.*)", str(failure), re.DOTALL)
        assert match, str(failure)
        return match[1], match[2]
    finally:
        _xxsubinterpreters.destroy(interpreter)
    return None
