"""python -m zorvane_picture: the same as zorvane-show."""

from .viewer.command import run

run()
