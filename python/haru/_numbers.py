"""Sample rates as the package gives them, as soundfile does: an int when whole (8000), else a
float (0.5)."""

import numpy as np


def samplerate(value):
    value = float(value)
    return int(value) if value.is_integer() else value


def samplerates(column):
    """A column of rates: int64 when every one is whole, else float64."""
    column = np.asarray(column, np.float64)
    return column.astype(np.int64) if np.all(column == np.floor(column)) else column
