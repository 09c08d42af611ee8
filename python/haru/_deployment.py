"""haru.Deployment: the recordings of one instrument as one timeline, read across files.

Members, their order, continuity and the catalogue are the haru tool's: the same paths give the
same deployment as ``haru timeline``. Sample times count on from the start of each continuous run,
so that the hundredths of later headers never move a sample.
"""

import math
import os
import warnings
from typing import NamedTuple

import numpy as np

from . import _haru
from ._calibration import Calibration
from ._detect import DEFAULTS
from ._errors import HaruError, HaruWarning
from ._numbers import samplerate, samplerates
from ._soundfile import _dtype_of, channel_selection, selection_argument
from ._times import to_nanoseconds, to_window_seconds

# What `gaps` may be: the span's gap policy and the value of gap frames.
_GAPS = {
    "raise": ("fail", 0.0),
    "zero": ("fill", 0.0),
    "nan": ("fill", math.nan),
    "join": ("join", 0.0),
}
_PRESSURE_UNITS = ("uPa", "µPa")
# haru ltsa's seconds per average.
_LTSA_AVERAGE = next(o.default for o in _haru.ltsa_number_options() if o.name == "--average")
_GAP_HINT = " Give gaps='zero' or gaps='nan' to fill it, or gaps='join' to leave it out."


class Unreadable(NamedTuple):
    """A file that should have been a member but could not be read, or a recording whose start
    time neither its metadata nor its name gives ("no start time: ..."), and why."""

    file: str
    error: str


class Deployment:
    """The recordings among `paths` (files and directories; below them too when `recursive`) as
    one timeline, as the haru tool finds and orders them.

    catalog: None for the tool's catalogue ($HARU_CATALOG, else
    ${XDG_CACHE_HOME:-~/.cache}/haru/catalog.sqlite), False for none, or a path. Files whose
    identity the catalogue knows are not opened. The attribute ``catalog`` is the catalogue used:
    None when none was named or the one named cannot be used (a file that is no haru catalogue,
    which a HaruWarning says once), and then nothing is kept in it or beside it. calibration: a
    haru.Calibration, for reads with units="uPa" and for the levels. metadata: the deployment's metadata file (YAML or JSON, as
    `haru levels --metadata` takes it); its calibration is the deployment's unless `calibration`
    is given, and ``metadata`` holds what it says (texts, position, depth, heading).
    name_time: start times from file names, for recordings whose metadata holds none: a pattern
    such as "%Y%m%d_%H%M%S" (the fields of `haru timeline --name-time`), or "auto" for the common
    conventions; where a name's time and the metadata's differ by more than a second the
    metadata's is used (with a HaruWarning), unless prefer_name_time.

    ``timeline``: the members in time order (a pandas DataFrame); ``runs``: the continuous runs;
    ``unreadable``: the files that could not be read. ``read(start, stop)`` gives the samples of a
    stretch as an xarray.DataArray, ``to_xarray()`` all of them (or a stretch) lazily;
    ``levels(start, stop)`` a span's one-minute levels as the day files of ``haru levels`` hold
    them.
    """

    def __init__(
        self,
        paths,
        recursive=False,
        catalog=None,
        calibration=None,
        metadata=None,
        name_time=None,
        prefer_name_time=False,
    ):
        if isinstance(paths, (str, bytes, os.PathLike)):
            paths = [paths]
        paths = list(paths)
        if not paths:
            raise ValueError("Name at least one recording or directory of recordings.")
        if calibration is not None and not isinstance(calibration, Calibration):
            raise TypeError(
                f"calibration is a haru.Calibration, not {type(calibration).__name__}"
            )
        catalog = _catalog_path(catalog)
        self.metadata = None if metadata is None else _haru.Metadata(metadata)
        if calibration is None and self.metadata is not None:
            calibration = Calibration._of(self.metadata.calibration())
        self.calibration = calibration
        self._name = os.fsdecode(_haru.levels_prefix_for(os.fsencode(paths[0])))
        self._deployment = _haru.Deployment(
            paths,
            bool(recursive),
            os.fsencode(catalog or ""),
            name_time=name_time or "",
            prefer_name_time=bool(prefer_name_time),
        )
        self.catalog = self._deployment.catalog
        self._timeline = self._runs = None
        for note in self._deployment.notes:
            _warn(note.file, note.text)
        self.unreadable = [Unreadable(u.file, u.error) for u in self._deployment.unreadable()]
        if self._deployment.members == 0:
            text = _haru.NO_RECORDINGS_TEXT
            if self.unreadable:
                first = self.unreadable[0]
                text += (
                    f" {len(self.unreadable)} cannot be read, such as {first.file}: {first.error}"
                )
            raise HaruError(text)
        if self.unreadable:
            first = self.unreadable[0]
            warnings.warn(
                f"{len(self.unreadable)} of the files cannot be read and are left out (see "
                f".unreadable), such as {first.file}: {first.error}",
                HaruWarning,
                stacklevel=2,
            )

    # Events.

    def detect(self, band, threshold=DEFAULTS["threshold"], min_duration=DEFAULTS["min_duration"],
               max_duration=DEFAULTS["max_duration"], min_separation=DEFAULTS["min_separation"],
               noise_window=DEFAULTS["noise_window"], channel=0, start=None, stop=None,
               fft=None, jobs=0):
        """The events of a band-limited energy detector, as ``haru detect`` finds them: a pandas
        DataFrame with the columns of its Raven selection table (Selection, View, Channel, Begin
        Time (s), End Time (s), Low Freq (Hz), High Freq (Hz), Begin Date, Begin Clock Time, Begin
        File, File Offset (s), Peak Freq (Hz), Peak SNR (dB)), a row per event in order of time.

        band: (low, high) in Hz, or a text such as "100-400". threshold: dB above the noise (the
        running median of the band's power over `noise_window` seconds, centred). Events last
        from `min_duration` to `max_duration` seconds; those closer than `min_separation` merge.
        channel: from 0 (the table's Channel counts from 1, as Raven's does). start, stop: only
        events that begin in between (seconds since 1970, a datetime with a time zone, a
        numpy.datetime64 or a time text). fft: samples per transform (default: the power of two
        nearest 0.1 s). jobs: threads (0: one per core), which change nothing in the events.
        docs/detect.md defines it all.

        Raises ValueError for settings that cannot be, HaruError when the deployment cannot give
        them (no such channel, a band above half a rate, a file that cannot be read).
        """
        from ._detect import detect_settings, table_frame

        settings = detect_settings(band, threshold, min_duration, max_duration, min_separation,
                                   noise_window, channel, start, stop, fft)
        problem = _haru.detect_problem(self._deployment, settings)
        if problem:
            raise HaruError(problem)
        events = _haru.detect_events(self._deployment, settings, None, int(jobs))
        return table_frame(_haru.detection_table_text(self._deployment, settings, events))

    # What the deployment is.

    def __len__(self):
        """The members."""
        return self._deployment.members

    @property
    def start_time(self):
        """The first sample's time, seconds since 1970 (UTC)."""
        return self._deployment.start_time

    @property
    def end_time(self):
        """The latest end of any member, seconds since 1970 (UTC)."""
        return self._deployment.end_time

    @property
    def recorded_seconds(self):
        """The time that at least one member covers."""
        return self._deployment.recorded_seconds

    @property
    def stats(self):
        """{"files": looked at, "from_catalog": known from the catalogue, "opened": opened}."""
        return self._deployment.stats._asdict()

    @property
    def timeline(self):
        """The members in time order (ties by path), a pandas DataFrame: file, start and end (UTC
        datetime64[ns]; end is just after the last sample), samplerate (an int when every rate is
        whole), channels (a count), frames,
        gap_before (seconds since the previous member's end, negative for an overlap, NaN for
        the first) and run (the index of its continuous run in ``runs``)."""
        if self._timeline is None:
            import pandas as pd

            c = self._deployment.timeline()
            self._timeline = pd.DataFrame(
                {
                    "file": c["file"],
                    "start": c["start_ns"].view("datetime64[ns]"),
                    "end": c["end_ns"].view("datetime64[ns]"),
                    "samplerate": samplerates(c["samplerate"]),
                    "channels": c["channels"],
                    "frames": c["frames"],
                    "gap_before": c["gap_before"],
                    "run": c["run"],
                }
            )
        return self._timeline.copy()

    @property
    def runs(self):
        """The continuous runs, a pandas DataFrame: start, end (UTC datetime64[ns]), samplerate,
        channels (a count), frames, files (members in the run), first_file (its first member's row in
        ``timeline``), break_before ("gap", "overlap", "change" of rate or channels, or None for
        the first) and gap_before (seconds, NaN for the first)."""
        if self._runs is None:
            import pandas as pd

            c = self._deployment.runs()
            self._runs = pd.DataFrame(
                {
                    "start": c["start_ns"].view("datetime64[ns]"),
                    "end": c["end_ns"].view("datetime64[ns]"),
                    "samplerate": samplerates(c["samplerate"]),
                    "channels": c["channels"],
                    "frames": c["frames"],
                    "files": c["files"],
                    "first_file": c["first_file"],
                    "break_before": c["break_before"],
                    "gap_before": c["gap_before"],
                }
            )
        return self._runs.copy()

    def __repr__(self):
        runs = len(self._deployment.runs()["frames"])
        text = (
            f"haru.Deployment({len(self)} file{'' if len(self) == 1 else 's'} from "
            f"{_haru.format_utc(self.start_time)} to {_haru.format_utc(self.end_time)}, "
            f"{runs} run{'' if runs == 1 else 's'}"
        )
        if self.unreadable:
            text += f", {len(self.unreadable)} unreadable"
        return text + ")"

    # Levels.

    def levels(self, start=None, stop=None, channel=0, decidecades=False, broadband=(), jobs=None):
        """The one-minute levels of the minutes that overlap [start, stop) (default: the whole
        deployment), computed in memory on `jobs` threads (default: one per core) as ``haru
        levels`` computes its day files, with the deployment's calibration: an xarray.Dataset
        with psd, quality_flag and effort along time (UTC datetime64[ns]) and frequency, the
        bands' edges, bounds and sensitivity as coordinates; with `decidecades`, tol along
        tol_frequency; with `broadband` (pairs (low, high) in Hz), spl along broadband. channel:
        from 0. The span must hold one sample rate; HaruError names what is wrong otherwise."""
        from ._levels import levels_dataset

        if isinstance(channel, bool) or not isinstance(channel, int) or channel < 0:
            raise ValueError(f"channel is a whole number from 0, not {channel!r}")
        most = int(max(self._deployment.runs()["channels"]))
        if channel >= most:
            raise ValueError(f"channel {channel} is out of range: the recordings have {most} "
                             f"channel{'' if most == 1 else 's'} (0 to {most - 1})")
        begin = self.start_time if start is None else to_window_seconds(start)
        end = self.end_time if stop is None else to_window_seconds(stop)
        if not begin < end:
            raise ValueError(f"start {start} is not before stop {stop}")
        bands = [(float(low), float(high)) for low, high in broadband]
        calibration = self.calibration or Calibration()
        levels = _haru.span_levels(
            self._deployment, calibration._calibration, channel + 1, begin, end,
            bool(decidecades), bands, 0 if jobs is None else int(jobs),
        )
        levels["broadband"] = (np.array([b[0] for b in bands]), np.array([b[1] for b in bands]))
        return levels_dataset(levels, calibration, channel, self.metadata, self._name)

    # Samples.

    def read(
        self,
        start=None,
        stop=None,
        gaps="raise",
        dtype="float32",
        select_channels=None,
        units=None,
        *,
        channels=None,
    ):
        """The samples from `start` to `stop` as an xarray.DataArray of dims (time, channel).

        start, stop: seconds since 1970, a datetime with a time zone, a numpy.datetime64 (UTC) or
        a time text as the tool reads it ("2003-02-14T12:34:56.78Z", "2003-02-14 12:34+09:00",
        "1045226096.78"); None for the deployment's start or end. The samples are those whose
        times are at or after start and before stop, wherever the files begin and end.
        gaps: a gap inside the span "raise"s a HaruError, or becomes "zero"s or "nan"s at the
        rate, or is left out ("join": the time coordinate then jumps). An overlap keeps the
        earlier file's samples (with a HaruWarning).
        dtype: "float32" or "float64" (-1 ... 1, or µPa), "int16" (the re-centred values) or
        "int32" (those shifted left by 16). select_channels: channel numbers from 0, in the order
        wanted (default all).
        units: None, or "uPa" for sound pressure through the deployment's calibration.

        ``time`` holds each sample's UTC time (datetime64[ns]), counted from the start of its
        continuous run; the attributes give samplerate, start_time (seconds since 1970 of the
        first sample), units and the calibration.
        """
        import xarray as xr

        selection = selection_argument(select_channels, channels, 2)
        s = self._stretch(start, stop, gaps, dtype, selection, units)
        data = np.empty((s.span.frames, len(s.span.channels)), s.dtype)
        s.span.read(0, s.span.frames, data, s.fill, s.scale)
        return xr.DataArray(
            data,
            dims=("time", "channel"),
            coords=s.coords(xr),
            name="samples",
            attrs={**s.attrs, **s.sample_attrs},
        )

    def to_xarray(
        self,
        start=None,
        stop=None,
        chunks="1h",
        gaps="raise",
        dtype="float32",
        select_channels=None,
        units=None,
        *,
        channels=None,
    ):
        """The samples from `start` to `stop` (default: all) as an xarray.Dataset whose
        ``samples`` variable is a dask array, read only when computed.

        Chunks are pieces of files, never across one: each file's samples from its start in
        chunks of `chunks` (a duration such as "1h" or "10min", a datetime.timedelta, or a number
        of frames; None for whole files), gaps filled ("zero", "nan") in chunks of their own that
        read nothing. ``.sel(time=slice(t0, t1))`` therefore reads only the files that overlap.
        The other arguments are those of read(). The time coordinate is held in memory (8 bytes
        a frame); for very long deployments, take a stretch.
        """
        import xarray as xr

        from ._lazy import span_samples

        selection = selection_argument(select_channels, channels, 2)
        s = self._stretch(start, stop, gaps, dtype, selection, units)
        frames = _chunk_frames(chunks, s.span.samplerate)
        samples = span_samples(s.span, frames, s.dtype, s.fill, s.scale)
        return xr.Dataset(
            {"samples": xr.Variable(("time", "channel"), samples, s.sample_attrs)},
            coords=s.coords(xr),
            attrs=s.attrs,
        )

    # Long-term spectral averages.

    def ltsa(self, average=_LTSA_AVERAGE, resolution=None, start=None, end=None, channel=0):
        """The long-term spectral averages from `start` to `end` as an xarray.DataArray of dims
        (time, frequency), in dB re 1 FS²/Hz, or re 1 µPa²/Hz with the deployment's calibration:
        the numbers `haru ltsa` draws and `haru ltsa --netcdf` writes.

        Each row is an average: the mean power spectral density of the whole Hann-windowed
        transforms (no overlap) in `average` seconds, cut from the start of each continuous run;
        `time` is its start (UTC), the coordinate `effort` the seconds it stands for. Where the
        recordings break off, a row of NaN stands at the end of the last average before the
        break, so that plots show the gap. resolution: the bins' width in Hz (None: 1 Hz below
        10 kHz, else a thousandth of the rate); a span holds one rate. start, end: as read()
        takes them (None: the deployment's); the averages that start in between are given.
        channel: from 0.

        With a catalogue, the averages come from the store beside it (computed there first, on
        every core, where it lacks them), so a second call reads no samples; with catalog=False
        they are computed for the array alone. Members whose samples cannot be read give rows of
        NaN and a HaruWarning.
        """
        import xarray as xr

        begin = None if start is None else to_window_seconds(start)
        stop = None if end is None else to_window_seconds(end)
        if isinstance(channel, bool) or int(channel) != channel or channel < 0:
            raise ValueError(f"channel counts from 0, not {channel!r}")
        planned = _haru.ltsa_array(
            self._deployment, float(average), resolution, int(channel) + 1, begin, stop
        )
        for note in planned.notes:
            _warn(note.file, note.text)
        levels = np.empty(planned.shape, np.float32)
        calibration = None if self.calibration is None else self.calibration._calibration
        filled = planned.fill(levels, calibration, os.fsencode(self.catalog or ""), 0)
        for failure in filled.failures:
            file, text = failure.file, failure.text
            _warn(file, text.split(": ", 1)[1] if text.startswith(file + ": ") else text)
        times = np.round(planned.times * 1e9).astype(np.int64).view("datetime64[ns]")
        attrs = {
            "units": filled.unit,
            "long_name": "mean power spectral density",
            "average": float(average),
            "resolution": planned.samplerate / planned.fft,
            "samplerate": _whole(planned.samplerate),
            "channel": int(channel),
        }
        if self.calibration is not None:
            attrs["calibration"] = self.calibration.description
        return xr.DataArray(
            levels,
            dims=("time", "frequency"),
            coords={
                "time": xr.Variable("time", times, {"long_name": "UTC start of the average"}),
                "frequency": xr.Variable(
                    "frequency", planned.frequencies, {"units": "Hz", "long_name": "bin centre"}
                ),
                "effort": xr.Variable(
                    "time", planned.efforts, {"units": "s", "long_name": "recorded seconds"}
                ),
            },
            name="psd",
            attrs=attrs,
        )

    def _stretch(self, start, stop, gaps, dtype, channels, units):
        if gaps not in _GAPS:
            raise ValueError(f"gaps must be one of {sorted(_GAPS)!r}, not {gaps!r}")
        policy, fill = _GAPS[gaps]
        dtype = _dtype_of(dtype)
        if math.isnan(fill) and dtype.kind != "f":
            raise ValueError(f"gaps='nan' needs a floating dtype, not {dtype.name}")
        scale, unit_attrs = self._units(units, dtype)
        begin = to_nanoseconds(self.start_time if start is None else start)
        # Past every sample: a run's samples may reach beyond its last header's end.
        end = to_nanoseconds(self._sample_end() if stop is None else stop)
        span = self._plan(begin, end, policy, [])
        if channels is not None:
            selection = channel_selection(channels, len(span.channels), "the recordings have")
            span = self._plan(begin, end, policy, selection)
        for note in span.notes:
            _warn(note.file, note.text, stacklevel=4)
        return _Stretch(span, dtype, fill, scale, gaps, unit_attrs, self.calibration)

    def _sample_end(self):
        return max(self.end_time, float(self._deployment.runs()["end_time"].max()))

    def _plan(self, start, stop, policy, channels):
        planned = self._deployment.plan(start, stop, policy, channels)
        if planned.span is None:
            hint = _GAP_HINT if planned.problem == _haru.SpanProblem.gap else ""
            raise HaruError(planned.error + hint)
        return planned.span

    def _units(self, units, dtype):
        """The factor on floating values and the variable's unit attributes."""
        if units is None:
            if dtype.kind == "f":
                return 1.0, {"units": "1", "long_name": "sample value re digital full scale"}
            return 1.0, {"units": "count", "long_name": "sample value"}
        if units not in _PRESSURE_UNITS:
            raise ValueError(f"units is None or 'uPa', not {units!r}")
        if dtype.kind != "f":
            raise ValueError(f"Sound pressure needs a floating dtype, not {dtype.name}")
        if self.calibration is None:
            raise ValueError(
                "units='uPa' needs a calibration: haru.Deployment(..., "
                "calibration=haru.Calibration(sensitivity=-170, gain=0, full_scale=1))"
            )
        factor = self.calibration.pressure_at_full_scale
        return factor, {"units": _haru.PRESSURE_UNIT, "long_name": "sound pressure"}


class _Stretch:
    """A planned span with the way its values come out."""

    def __init__(self, span, dtype, fill, scale, gaps, unit_attrs, calibration):
        self.span, self.dtype, self.fill, self.scale = span, dtype, fill, scale
        self.sample_attrs = unit_attrs
        self.attrs = {
            "samplerate": samplerate(span.samplerate),
            "start_time": span.start_time,
            "start_time_utc": _haru.format_iso_utc(span.start_time),
            "gaps": gaps,
        }
        if calibration is not None:
            self.attrs["calibration"] = calibration.description

    def coords(self, xr):
        times = self.span.times(0, self.span.frames).view("datetime64[ns]")
        return {
            "time": xr.Variable("time", times, {"long_name": "UTC time of the sample"}),
            "channel": xr.Variable(
                "channel", np.asarray(self.span.channels, np.int64), {"long_name": "channel from 0"}
            ),
        }


def _whole(number):
    """An int where the number is whole."""
    return int(number) if float(number).is_integer() else float(number)


def _catalog_path(catalog):
    """The catalogue's path, or None for none."""
    if catalog is None or catalog is True:
        return _haru.default_catalog_path() or None
    if catalog is False:
        return None
    return os.fsdecode(os.fspath(catalog))


def _chunk_frames(chunks, rate):
    """Frames a chunk holds at most (None: a whole piece of a file)."""
    if chunks is None:
        return None
    if isinstance(chunks, (int, np.integer)) and not isinstance(chunks, (bool, np.timedelta64)):
        frames = int(chunks)
    else:
        import pandas as pd

        try:
            seconds = pd.Timedelta(chunks).total_seconds()
        except (TypeError, ValueError) as e:
            raise ValueError(
                f"chunks is a duration such as '1h' or '10min', or a number of frames, not "
                f"{chunks!r}"
            ) from e
        frames = round(seconds * rate)
    if frames < 1:
        raise ValueError(f"chunks must hold at least one frame, not {chunks!r}")
    return frames


def _warn(file, text, stacklevel=3):
    warnings.warn(f"{file}: {text}" if file else text, HaruWarning, stacklevel=stacklevel)
