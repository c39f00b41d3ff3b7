"""The picture engine's calls (zorvane_picture._engine) as scenarios of the
same kind as call_paths': colour keys in each system and dither, the
half-block text, the runs of equal cells, palette conversion, sixel images,
and refused arguments. The leak tests and the valgrind check run them with
the module's (measure_paths.all_paths()).

What each call must return is what the same call returned once when the
scenario was made: whether it is right is test_engine.py's concern, held
against plain references there; here every later call must give it again,
and leave nothing behind."""

import numpy as np

from call_paths import checked_calls, fails, returns
from zorvane_picture import _engine



def _pixels(width, height, channels, seed):
    """Smooth colours with noise, half of the alpha below the cut."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width]
    base = np.stack([x * 255 // max(width - 1, 1), y * 255 // max(height - 1, 1), (x + y) % 256, x * y % 256], -1)
    noisy = (base + rng.integers(0, 24, base.shape)).clip(0, 255).astype(np.uint8)
    return noisy[..., :channels].tobytes()


class Picture:
    """Pixels, with the keys and text the engine makes of them."""

    def __init__(self, width, height, channels, seed):
        self.width, self.height, self.channels = width, height, channels
        self.pixels = _pixels(width, height, channels, seed)

    def keys(self, system, dither="none", background=None):
        return _engine.keys(self.pixels, self.width, self.height, self.channels, system, dither, background)

    @property
    def key_rows(self):
        return self.height + self.height % 2


# A picture's own chosen colours: colour numbers of the 256 colours, and 0xRRGGBB.
CHOSEN_NUMBERS = np.array([16, 52, 196, 231, 244], np.int32).tobytes()
CHOSEN_COLOURS = np.array([0x102030, 0xC83232, 0x32C850, 0xF0F0F0], np.int32).tobytes()


def _as_first_returned(call):
    """A case that must return what `call` returns now."""
    return (call, returns(call()))


def engine_keys(small, _large):
    calls = [
        lambda: small.keys("truecolor"),
        lambda: small.keys("256", "ordered", (10, 20, 30)),
        lambda: small.keys("16", "diffusion"),
        lambda: _engine.keys_within(small.pixels, small.width, small.height, small.channels, "256", "diffusion",
                                    None, CHOSEN_NUMBERS),
        lambda: _engine.keys_within(small.pixels, small.width, small.height, small.channels, "truecolor", "ordered",
                                    (10, 20, 30), CHOSEN_COLOURS),
    ]
    return checked_calls("engine_keys", [_as_first_returned(call) for call in calls],
                         watched={"pixels": small.pixels})  # fmt: skip


def engine_text_and_runs(small, _large):
    keys = small.keys("truecolor")
    calls = [
        lambda: _engine.encode(keys, small.width, small.key_rows, "truecolor"),
        lambda: _engine.encode(keys, small.width, small.key_rows, None),
        lambda: _engine.runs(keys, small.width, small.key_rows),
        lambda: _engine.convert(keys, small.width, small.key_rows, "truecolor", "16"),
    ]
    return checked_calls("engine_text_and_runs", [_as_first_returned(call) for call in calls],
                         watched={"keys": keys})  # fmt: skip


def engine_in_bands(_small, large):
    # Large enough to be coloured and written in bands on the pool.
    keys = large.keys("256", "none")
    calls = [
        lambda: large.keys("256", "ordered"),
        lambda: _engine.encode(keys, large.width, large.key_rows, "256"),
    ]
    return checked_calls("engine_in_bands", [_as_first_returned(call) for call in calls],
                         watched={"pixels": large.pixels, "keys": keys}, dear=True)  # fmt: skip


def engine_sixel(small, _large):
    calls = [
        lambda: _engine.sixel(small.pixels, small.width, small.height, small.channels, 16, None),
        lambda: _engine.sixel(small.pixels, small.width, small.height, small.channels, 256, (0, 0, 0)),
    ]
    return checked_calls("engine_sixel", [_as_first_returned(call) for call in calls],
                         watched={"pixels": small.pixels})  # fmt: skip


def engine_sixel_in_bands(_small, large):
    # Each worker keeps the scratch it writes bands in for the next picture.
    def call():
        return _engine.sixel(large.pixels, large.width, large.height, large.channels, 256, None)

    return checked_calls("engine_sixel_in_bands", [_as_first_returned(call)], watched={"large": large.pixels},
                         dear=True, steady_memory=False)  # fmt: skip


def engine_refusals(small, _large):
    keys = small.keys("truecolor")
    pixels = small.pixels
    cases = [
        (lambda: _engine.keys(pixels[:-1], small.width, small.height, small.channels, "truecolor", "none",
                              None), fails(ValueError, starts="pixels hold ")),
        (lambda: _engine.keys(pixels, small.width, small.height, small.channels, "24bit", "none", None),
         fails(ValueError, contains="system must be")),
        (lambda: _engine.keys("text", small.width, small.height, small.channels, "truecolor", "none", None),
         fails(TypeError, contains="C-contiguous buffer of bytes")),
        (lambda: _engine.encode(keys, small.width, small.key_rows + 2, None), fails(ValueError, starts="keys hold")),
        (lambda: _engine.encode(keys, small.width, small.key_rows), fails(TypeError, contains="arguments")),
        (lambda: _engine.sixel(pixels, small.width, small.height, small.channels, 1, None), fails(ValueError)),
        (lambda: _engine.keys_within(pixels, small.width, small.height, small.channels, "16", "none", None,
                                     CHOSEN_NUMBERS), fails(ValueError, contains="colours must be colours")),
    ]  # fmt: skip
    return checked_calls("engine_refusals", cases, watched={"pixels": pixels, "keys": keys})


SCENARIOS = (engine_keys, engine_text_and_runs, engine_in_bands, engine_sixel, engine_sixel_in_bands, engine_refusals)
NAMES = [make.__name__ for make in SCENARIOS]


def make_engine_paths():
    """The engine's scenarios, fresh objects each time this is called."""
    # An odd height, so that the last row is drawn over a transparent one.
    small = Picture(23, 17, 4, seed=1)
    # Just large enough for two bands of each kind of work.
    large = Picture(640, 420, 3, seed=2)
    return [make(small, large) for make in SCENARIOS]
