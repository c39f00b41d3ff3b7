"""python -m zorvane_picture: the same as zorvane-show."""

from .command import run

run()
