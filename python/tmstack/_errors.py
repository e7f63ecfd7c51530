"""The ways the core reports a problem, as Python sees them."""

from __future__ import annotations

import errno
import os


class RunTimeError(Exception):
    """A fatal error: the evaluation has no result at a point, or a file
    cannot be read.

    ``point`` is where it happened: the index of the angle, or ``(wavelength
    index, angle index)`` for a wavelength array, or None for the file
    helpers.

    From the program's evaluation (``program=True``) and the file helpers,
    ``number`` is the program's error number (exit status), ``place`` the
    failing operation as the program shows it ("0003:0007") and ``console``
    the program's console line, "Runtime error 205 at 0003:0007.". The
    message starts with that line; ``reflect`` and ``ellipsometry`` go on
    in words: the point's wavelength and angle and what failed there.
    ``read_params`` and ``parse_params`` give as message the program's
    explanation on standard error, naming the file, the line and what to
    write instead.

    From the physics evaluation (the default) ``number``, ``place`` and
    ``console`` are None: the message says at which wavelength and angle the
    result is not finite and the likely cause.
    """

    def __init__(self, number: int | None, place: str | None, point=None,
                 message: str | None = None, console: str | None = None):
        if console is None and number is not None:
            console = f"Runtime error {number:03d} at {place}."
        super().__init__(console if message is None else message)
        self.number = number
        self.place = place
        self.point = point
        self.console = console

    def __reduce__(self):
        return (type(self), (self.number, self.place, self.point, str(self), self.console))


class ParamFileNotFoundError(RunTimeError, FileNotFoundError):
    """``read_params`` found no file at the path: the program's error 2 at
    0001:0001, and a FileNotFoundError (``errno`` ENOENT, ``filename`` the
    path as given), so that either kind of handler catches it."""

    def __init__(self, number: int, place: str, point=None, message: str | None = None,
                 console: str | None = None, filename=None):
        RunTimeError.__init__(self, number, place, point, message, console)
        self.errno = errno.ENOENT
        self.strerror = os.strerror(errno.ENOENT)
        self.filename = filename

    # OSError's would be "[Errno 2] No such file or directory: ...".
    __str__ = Exception.__str__

    def __reduce__(self):
        return (type(self), (self.number, self.place, self.point, str(self), self.console,
                             self.filename))


class ParamFileWarning(UserWarning):
    """A parameter file that reads, but likely not as meant: one of the
    program's warnings on standard error for it, such as values missing
    because the file ends early (they read as 0), a second number on a
    value's line or lines of numbers after the last value (not read), a
    UTF-16 file, a base name with invisible characters, trailing blanks or
    ".txt", or a sweep with no points. Silence them with the warnings
    module's filters, ``warnings.simplefilter("ignore", tmstack.ParamFileWarning)``.
    """


class ZeroDivisorWarning(RuntimeWarning):
    """A complex division by zero at some points.

    The program prints "YOU CANNOT DIVIDE BY ZERO" and goes on with the value
    the variable held before (the previous angle's); the results keep exactly
    those values. The message names the points; ``points`` holds them too.
    """

    def __init__(self, message: str, points=()):
        super().__init__(message)
        self.points = tuple(points)
