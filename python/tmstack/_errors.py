"""The two ways the core reports a problem, as Python sees them."""

from __future__ import annotations


class RunTimeError(Exception):
    """A fatal error of the core: the run would have ended here.

    ``number`` is the program's error number (exit status), ``place`` the
    failing operation as the program shows it ("0003:0007"), ``point`` where
    it happened: the index of the angle, or ``(wavelength index, angle
    index)`` for a wavelength array, or None for the file helpers. The
    message is the program's console line, "Runtime error 205 at 0003:0007.".
    """

    def __init__(self, number: int, place: str, point=None, message: str | None = None):
        if message is None:
            message = f"Runtime error {number:03d} at {place}."
        super().__init__(message)
        self.number = number
        self.place = place
        self.point = point

    def __reduce__(self):
        return (type(self), (self.number, self.place, self.point, str(self)))


class ZeroDivisorWarning(RuntimeWarning):
    """A complex division by zero at some points.

    The program prints "YOU CANNOT DIVIDE BY ZERO" and goes on with the value
    the variable held before (the previous angle's); the results keep exactly
    those values. The message names the points; ``points`` holds them too.
    """

    def __init__(self, message: str, points=()):
        super().__init__(message)
        self.points = tuple(points)
