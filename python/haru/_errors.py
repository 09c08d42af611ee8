"""The package's exception and warning."""

import os


class HaruError(RuntimeError):
    """A recording could not be opened, read or written.

    ``text`` is the format module's or the host library's own text and ``filename`` the file it
    is about (or None); ``str()`` gives both.
    """

    def __init__(self, text, filename=None):
        super().__init__(text, filename)
        self.text = text
        self.filename = filename

    def __str__(self):
        if self.filename is None:
            return self.text
        return f"{os.fsdecode(self.filename)}: {self.text}"


class HaruWarning(UserWarning):
    """Something that did not stop the work: a module that failed to load, clipped samples."""
