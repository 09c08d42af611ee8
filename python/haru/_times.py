"""Times as the package takes and gives them: seconds since 1970 (UTC) inside, numpy.datetime64
in nanoseconds (UTC) for people and for xarray."""

import datetime
import numbers

import numpy as np

from . import _haru

_NS_PER_SECOND = 1_000_000_000


def to_seconds(value):
    """Seconds since 1970-01-01 00:00:00 UTC of a time given as seconds, a datetime with a time
    zone, a numpy.datetime64 (taken as UTC) or a text such as "2003-02-14T12:34:56.78Z"."""
    if isinstance(value, str):
        seconds = _haru.parse_time(value)
        if seconds is None:
            raise ValueError(_haru.time_text_error(value))
        return seconds
    if isinstance(value, datetime.datetime):
        if value.utcoffset() is None:
            raise ValueError(
                f"{value!r} has no time zone; give one, such as tzinfo=datetime.timezone.utc."
            )
        return value.timestamp()
    if isinstance(value, np.datetime64):
        if np.isnat(value):
            raise ValueError("NaT is not a time.")
        return int(value.astype("datetime64[ns]").astype(np.int64)) / _NS_PER_SECOND
    if isinstance(value, numbers.Real) and not isinstance(value, bool):
        seconds = float(value)
        if not np.isfinite(seconds):
            raise ValueError(f"{value!r} is not a time.")
        return seconds
    raise TypeError(
        "A time is seconds since 1970, a datetime with a time zone, a numpy.datetime64 or a text "
        f"such as 2003-02-14T12:34:56.78Z, not {type(value).__name__}."
    )


_EPOCH = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)
_INT64 = (-(2**63), 2**63 - 1)


def to_nanoseconds(value):
    """Nanoseconds since 1970-01-01 00:00:00 UTC of a time given as to_seconds takes it, with every
    decimal a text or a numpy.datetime64 gives kept (a datetime holds microseconds, a float is
    taken to the microsecond, as doubles near 1.7e9 s hold it): the times that select samples."""
    if isinstance(value, str):
        ns = _haru.parse_time_ns(value)
        if ns is None:
            raise ValueError(_haru.time_text_error(value))
        return ns
    if isinstance(value, datetime.datetime):
        to_seconds(value)  # refuses a datetime without a time zone
        return ((value - _EPOCH) // datetime.timedelta(microseconds=1)) * 1000
    if isinstance(value, np.datetime64):
        to_seconds(value)  # refuses NaT
        return int(value.astype("datetime64[ns]").astype(np.int64))
    if isinstance(value, numbers.Integral) and not isinstance(value, bool):
        return min(max(int(value) * _NS_PER_SECOND, _INT64[0]), _INT64[1])
    seconds = to_seconds(value)
    return min(max(round(seconds * 1_000_000) * 1000, _INT64[0]), _INT64[1])


def to_window_seconds(value):
    """Seconds since 1970 of a time that chooses a window (levels' minutes, an LTSA's span), with
    every decimal a double holds kept: to_seconds reads a text to the hundredth, as a start time."""
    return to_nanoseconds(value) / _NS_PER_SECOND


def to_datetime64(seconds):
    """The time as numpy.datetime64 in nanoseconds (UTC), to the microsecond (what a double near
    1.7e9 s holds; hundredths stay exact)."""
    return _haru.frame_times(seconds, 1.0, 0, 1).view("datetime64[ns]")[0]


def sample_times(start_time, samplerate, frames, first=0):
    """The UTC times of frames first ... first + frames - 1 of a recording, as datetime64[ns]:
    each counted from the start and its frame number (exactly, at whole rates)."""
    return _haru.frame_times(start_time, samplerate, first, frames).view("datetime64[ns]")


def sample_offsets(samplerate, frames):
    """The times of a recording's first `frames` frames after its first, as timedelta64[ns], for
    recordings whose start time is not known."""
    return _haru.frame_times(0.0, samplerate, 0, frames).view("timedelta64[ns]")
