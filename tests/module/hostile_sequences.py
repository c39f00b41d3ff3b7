"""The palettes with habits that the module's tests hand it: sequences whose
__len__, __getitem__, __iter__ and __next__ raise, answer wrongly, or run
code of their own (re-enter the module, change or probe the array, park the
thread) while the call iterates them, and one that logs every call the
module makes of it. The scripts that tests run in child interpreters import
them from here too."""


def raises(error, *args):
    """A hook that raises `error`: that very exception, or, given a class, a
    new one made from `args` each time (nothing of one call is kept for the
    next)."""

    def hook(*_):
        raise error(*args) if isinstance(error, type) else error

    return hook


class IndexedSequence:
    """`items` behind __len__ and __getitem__ alone, so that CPython iterates
    it by index. `on_len` runs first inside __len__ and `on_getitem` inside
    __getitem__ (a hook may raise, re-enter the module, park); `length` is
    what __len__ reports instead of the number of items; with `fresh` every
    item is a new str, which exists only while the caller holds it."""

    def __init__(self, items, *, length=None, on_len=None, on_getitem=None, fresh=False):
        self.items = items
        self.length = length
        self.on_len = on_len
        self.on_getitem = on_getitem
        self.fresh = fresh

    def __len__(self):
        if self.on_len is not None:
            self.on_len()
        return len(self.items) if self.length is None else self.length

    def __getitem__(self, index):
        if self.on_getitem is not None:
            self.on_getitem()
        item = self.items[index]
        return "".join(list(item)) if self.fresh else item


class IteratedSequence(IndexedSequence):
    """The same with __iter__: `on_iter` runs first inside it (it may raise,
    change or probe the array, park); then __iter__ returns what `iterator()`
    makes (an iterator or not), or iterates the items. With `after=(count,
    hook)`, __next__ runs `hook` once `count` items are out (it may raise or
    park), and ends the iteration if the hook returns."""

    def __init__(self, items, *, on_iter=None, iterator=None, after=None, **indexed):
        super().__init__(items, **indexed)
        self.on_iter = on_iter
        self.iterator = iterator
        self.after = after

    def __iter__(self):
        if self.on_iter is not None:
            self.on_iter()
        if self.iterator is not None:
            return self.iterator()
        if self.after is None:
            return iter(self.items)
        return _ItemsThen(self.items, *self.after)


class _ItemsThen:
    def __init__(self, items, count, hook):
        self.items, self.count, self.hook = items, count, hook
        self.at = 0

    def __iter__(self):
        return self

    def __next__(self):
        if self.at == self.count:
            self.hook()
            raise StopIteration
        self.at += 1
        return self.items[self.at - 1]


class LyingStr(str):
    """A str subclass whose __str__ says something else: the module must take
    its characters, never its __str__."""

    def __str__(self):
        return "never used"


# ---------------------------------------------------------------- the logging one

NOTHING = object()  # what an action returns to leave the method's answer alone


class Event:
    def __init__(self, method, raised=None, returned=None):
        self.method = method
        self.raised = raised
        self.returned = returned


class Hostile:
    """A sequence whose methods do what `plan` says, and which logs what each
    of them did, in the order the module called them. `plan` maps "len",
    "iter" and "next@k" (the k-th call of __next__ only) to lists of names of
    `actions`: functions of this sequence that may raise, or return an answer
    that replaces the method's own (NOTHING leaves it). `image` is the array
    of the call, for actions that change or probe it; `problems` collects
    what actions found wrong, where raising would be swallowed."""

    def __init__(self, items, plan, actions, image):
        self.items = list(items)
        self.plan = plan
        self.actions = actions
        self.image = image
        self.log = []
        self.problems = []

    def __getitem__(self, index):
        return self.items[index]

    def __len__(self):
        try:
            result = self.act("len", len(self.items))
        except BaseException as error:
            self.log.append(Event("len", raised=error))
            raise
        self.log.append(Event("len", returned=result))
        return result

    def __iter__(self):
        try:
            result = self.act("iter", None)
        except BaseException as error:
            self.log.append(Event("iter", raised=error))
            raise
        if result is None:
            result = LoggingIterator(self)
        self.log.append(Event("iter", returned=result))
        return result

    def act(self, hook, result):
        for action in self.plan.get(hook, []):
            outcome = self.actions[action](self)
            if outcome is not NOTHING:
                result = outcome
        return result


class LoggingIterator:
    def __init__(self, owner):
        self.owner = owner
        self.position = 0

    def __iter__(self):
        return self

    def __next__(self):
        owner = self.owner
        at = self.position
        self.position += 1
        try:
            result = owner.act(f"next@{at}", NOTHING)
            if result is NOTHING:
                if at >= len(owner.items):
                    raise StopIteration
                result = owner.items[at]
        except BaseException as error:
            owner.log.append(Event("next", raised=error))
            raise
        owner.log.append(Event("next", returned=result))
        return result
