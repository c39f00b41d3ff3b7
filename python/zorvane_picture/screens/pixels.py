"""Pictures drawn with their own pixels, stills and animations alike.

A picture covers whole cells. Before its first frame the lines it covers are
made (new lines, which scroll the screen where needed) and the cursor goes
back up to their start; each frame is then drawn from a saved cursor
position (the terminals leave the cursor in different places after a
picture) and the cursor put at the start of the line below the picture,
where text goes on. A later frame goes back up over the one before and is
drawn over it, the whole frame one synchronized update: kitty's under the
other of two image ids, the picture before deleted once the new one is
placed, so that no moment shows the place empty; sixel and iTerm2 pictures
are drawn over the last. After a resize the animation is drawn afresh from
the top of the screen.
"""

from __future__ import annotations

from collections.abc import Callable

from PIL import Image

from ..engine import Pixels
from ..options import RGB
from ..pipeline.fitting import Fitting
from ..protocols.images import ENDS, encoded_image
from ..protocols.kitty import kitty_delete, new_image_id, with_image_id
from ..protocols.sizes import Footprint
from ..terminal import Terminal, terminal_size
from ..terminal.detect import Graphics
from ..terminal.sequences import CLEAR_BELOW, HOME, RESTORE_CURSOR, SAVE_CURSOR, cursor_forward, cursor_up, next_lines
from ..terminal.tmux import PASSTHROUGH_LIMIT, PASSTHROUGH_START, wrapping
from .screen import Screen


class PixelScreen(Screen):
    """Frames drawn by `graphics`' protocol on `terminal`, under `title`
    (a line of text, or nothing), centred across the terminal with `center`;
    `notice` is told, once, when they are drawn smaller than asked."""

    def __init__(self, terminal: Terminal, graphics: Graphics, background: RGB | None = None, title: bytes = b"",
                 center: bool = False, animated: bool = False,
                 notice: Callable[[str], None] = lambda message: None) -> None:  # fmt: skip
        assert graphics.protocol != "half"
        self.terminal = terminal
        self.graphics = graphics
        self.background = background
        self.title = title
        self.center = center
        self.animated = animated
        self.notice = notice
        #: The size frames are drawn at, of the size asked: less than 1 once
        #: one has been made smaller for tmux, and the ones after it too,
        #: so that the picture keeps its size.
        self.scale = 1.0
        self.wrap = wrapping(graphics.tmux)
        #: The image id the next frame takes, and the one on the screen.
        self.image_ids = (new_image_id(), new_image_id())
        #: The cells of the frame last encoded, and of the one last drawn.
        self.footprint = Footprint((1, 1), 1, 1)
        self.drawn_lines = 0

    def image(self, pixels: Image.Image) -> bytes:
        """The sequence that draws `pixels` from the cursor, leaving it there
        or moving it (the screen puts it back)."""
        data, self.footprint = encoded_image(self.graphics, pixels, self.background, self.image_ids[0], self.scale)
        if self.footprint.pixels != pixels.size and self.scale == 1.0:
            self.notice(f"drawn smaller: tmux drops a picture's sequence over {PASSTHROUGH_LIMIT / 1e6:g} MB")
        self.scale = self.footprint.pixels[0] / pixels.width
        return data

    def encode(self, fitting: Fitting, frame: Image.Image | Pixels) -> bytes:
        return self.image(frame.picture() if isinstance(frame, Pixels) else fitting.pixels(frame))

    def draw(self, data: bytes, afresh: bool) -> None:
        terminal = self.terminal
        lines = self.footprint.lines
        spaces = max(0, (terminal_size()[0] - self.footprint.columns) // 2) if self.center else 0
        title = b" " * spaces + self.title if self.title else b""
        after = b""
        if self.graphics.protocol == "kitty" and self.animated:
            # A frame kept encoded may carry either id.
            upcoming, shown = self.image_ids
            self.image_ids = (shown, upcoming)
            data = with_image_id(data, upcoming)
            after = kitty_delete(shown, self.wrap) if self.drawn_lines else b""
        if afresh:
            prefix = HOME + CLEAR_BELOW + title
        elif self.drawn_lines and not terminal.resumed:
            prefix = cursor_up(self.drawn_lines)
        else:
            # Its lines made first, scrolling the screen where it must.
            prefix = title + b"\n" * lines + cursor_up(lines)
        terminal.resumed = False
        move_in = cursor_forward(spaces)
        below = RESTORE_CURSOR + next_lines(lines)
        # Cut short (Ctrl-C while a large frame is written), the sequence is
        # ended and the cursor put below the picture all the same.
        end = ENDS[self.graphics.protocol]
        terminal.cut_end = (self.wrap(end)[len(PASSTHROUGH_START) :] if self.graphics.tmux else end) + below
        frame = prefix + SAVE_CURSOR + move_in + data + below + after
        try:
            if self.animated:
                terminal.write_synchronized(frame)
            else:
                terminal.write(frame, whole=terminal.is_terminal)
        finally:
            terminal.cut_end = b""
        self.drawn_lines = lines
