"""What the installed distribution's metadata says about itself."""

import importlib.metadata
import re


def supported_pythons():
    """The CPython versions its classifiers name, oldest first, e.g. ["3.11", "3.12", "3.13"]."""
    classifiers = importlib.metadata.metadata("zorvane").get_all("Classifier")
    found = [m[1] for c in classifiers if (m := re.fullmatch(r"Programming Language :: Python :: (3\.\d+)", c))]
    return sorted(found, key=lambda version: int(version.split(".")[1]))
