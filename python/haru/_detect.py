"""The band-limited energy detector's settings and tables, shared by Deployment.detect and
haru.distributed.detect: the settings checked by the library (as haru detect checks them), and a
Raven selection table as a pandas DataFrame with the table's columns."""

import io
import math
import numbers

from . import _haru
from ._times import to_window_seconds

# The detector's defaults, haru detect's.
DEFAULTS = {o.name[2:].replace("-", "_"): o.default for o in _haru.detect_number_options()}

# The columns read as text; the others are numbers.
_TEXT_COLUMNS = ("View", "Begin Date", "Begin Clock Time", "Begin File")


def detect_settings(band, threshold=DEFAULTS["threshold"], min_duration=DEFAULTS["min_duration"],
                    max_duration=DEFAULTS["max_duration"],
                    min_separation=DEFAULTS["min_separation"],
                    noise_window=DEFAULTS["noise_window"], channel=0, start=None, stop=None,
                    fft=None):
    """The library's settings of a detection, or ValueError with the library's text."""
    if isinstance(band, str):
        parsed = _haru.parse_band(band)
        if parsed is None:
            raise ValueError(f"band: {band!r} is not a band in Hz such as '100-400' or (100, 400)")
        band = parsed
    try:
        low, high = (float(b) for b in band)
    except (TypeError, ValueError):
        raise ValueError(f"band is (low, high) in Hz, not {band!r}") from None
    if isinstance(channel, bool) or not isinstance(channel, numbers.Integral) or channel < 0:
        raise ValueError(f"channel is a whole number from 0, not {channel!r}")
    if fft is not None and (isinstance(fft, bool) or not isinstance(fft, numbers.Integral)):
        raise ValueError(f"fft is a whole number of samples, not {fft!r}")
    settings = _haru.DetectSettings(
        low, high, float(threshold), float(min_duration), float(max_duration),
        float(min_separation), float(noise_window), int(channel),
        -math.inf if start is None else to_window_seconds(start),
        math.inf if stop is None else to_window_seconds(stop),
        0 if fft is None else int(fft),
    )
    problem = settings.problem()
    if problem:
        raise ValueError(problem)
    return settings


def table_frame(text):
    """A Raven selection table's text as a pandas DataFrame with its columns, in order."""
    import pandas as pd

    frame = pd.read_csv(io.StringIO(text), sep="\t", dtype={c: str for c in _TEXT_COLUMNS},
                        keep_default_na=False, na_values={"Peak SNR (dB)": [""]})
    return frame
