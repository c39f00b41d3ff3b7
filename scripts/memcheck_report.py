"""Reads memcheck's XML for scripts/valgrind-check: which reports the
module (or the picture engine) caused, and which belong to CPython, NumPy
and the rest.

    memcheck_report.py MEMCHECK.xml DRIVER.json DRIVER.err MODULE.so...
"""

import json
import os
import sys
import xml.etree.ElementTree as ET

# Frames that run Python code: what lies above them belongs to that code.
EVALUATION = {"_PyEval_EvalFrameDefault", "_PyEval_Vector", "PyEval_EvalCode"}


def frames(error):
    stack = error.find("stack")
    return [] if stack is None else [
        (f.findtext("fn") or "?", f.findtext("obj") or "?", f.findtext("file") or "", f.findtext("line") or "")
        for f in stack.findall("frame")
    ]


def caused_by_module(stack, module_files):
    """Whether a frame of one of the modules' own shared objects (a path or
    a collection of paths), or of their C++ namespace, lies below the first
    frame that runs Python code. An object is matched by its path, not by a
    name that a folder may share."""
    ours = {module_files} if isinstance(module_files, str) else set(module_files)
    for fn, obj, _, _ in stack:
        if fn in EVALUATION:
            return False
        if os.path.realpath(obj) in ours or fn.startswith("zorvane::"):
            return True
    return False


def main():
    module_files = {os.path.realpath(path) for path in sys.argv[4:]}
    root = ET.parse(sys.argv[1]).getroot()
    # memcheck's own exit status hides the driver's: a driver that stopped early
    # printed no report.
    try:
        paths = json.load(open(sys.argv[2]))["paths"]
    except ValueError:
        paths = None
        print("THE DRIVER FAILED: a call ended other than it must:")
        print("".join(open(sys.argv[3]).readlines()[-30:]))
    else:
        print(f"scenarios: {len(paths)}, calls: {sum(p['calls'] for p in paths.values())}, "
              f"failing calls: {sum(p['faults'] for p in paths.values())}")
    ours, foreign = [], {}
    for error in root.iter("error"):
        kind = error.findtext("kind")
        stack = frames(error)
        if caused_by_module(stack, module_files):
            ours.append((kind, error.findtext("xwhat/text") or error.findtext("what"), stack))
        else:
            foreign[kind] = foreign.get(kind, 0) + 1
    for pair in root.iter("pair"):
        name = pair.findtext("name") or ""
        if "kept for the life of the process" in name or "registry capsule" in name:
            print(f"suppressed, kept on purpose: {pair.findtext('count')} x {name.split(':')[0]}")
    for kind, count in sorted(foreign.items()):
        print(f"not the module's: {count} x {kind}")
    for kind, what, stack in ours:
        print(f"\nTHE MODULE'S: {kind}: {what}")
        for fn, obj, file, line in stack[:25]:
            where = f"{file}:{line}" if file else obj.rsplit("/", 1)[-1]
            print(f"    {fn}  ({where})")
    if ours or paths is None:
        print(f"\nFAILED: {len(ours)} memcheck report(s) caused by the module")
        sys.exit(1)
    print("OK: no memory errors and no definitely lost blocks caused by the module")


if __name__ == "__main__":
    main()
