"""python -m zorvane_picture: the same as zorvane-show."""

from .viewer import run

run()
