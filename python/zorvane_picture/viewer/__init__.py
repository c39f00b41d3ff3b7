"""zorvane-show, the viewer.

- command.py: its entry, which takes Ctrl-C before anything loads;
- main.py: the command line, and showing each picture in turn;
- show.py: one picture, animation or video drawn, and grids of them;
- text_width.py: titles measured in the columns a terminal gives them.

Nothing is loaded here: the entry is timed for start-up.
"""
