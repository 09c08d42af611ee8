"""The xarray backend for one recording: ``xarray.open_dataset(path, engine="haru")``.

The dataset holds one variable, ``samples`` (dims ``time`` and ``channel``), read lazily: each
indexing opens the file and reads only the frames it covers. ``time`` holds the samples' UTC
times (datetime64[ns]) and ``channel`` the channel numbers from 0. Samples are float32 in
-1 ... 1 unless ``dtype`` asks for "float64", "int16" (the re-centred values) or "int32".
"""

import os

import numpy as np
import xarray as xr
from xarray.backends import BackendArray, BackendEntrypoint
from xarray.core import indexing

from . import _haru
from ._numbers import samplerate
from ._soundfile import _dtype_of
from ._times import sample_times


def _frames_of(key, length):
    """For one axis's key (an int, a slice or an array of ints), the span of frames to read,
    [first, end), and what picks the key's frames from that span."""
    if isinstance(key, (int, np.integer)):
        k = int(key) + (length if key < 0 else 0)
        return k, k + 1, 0
    if isinstance(key, slice):
        wanted = range(*key.indices(length))
        if not wanted:
            return 0, 0, slice(0, 0)
        first, last = min(wanted[0], wanted[-1]), max(wanted[0], wanted[-1])
        return first, last + 1, slice(None, None, wanted.step)
    wanted = np.asarray(key, dtype=np.int64)
    wanted = np.where(wanted < 0, wanted + length, wanted)
    if wanted.size == 0:
        return 0, 0, wanted
    first = int(wanted.min())
    return first, int(wanted.max()) + 1, wanted - first


def _without_negative_steps(key, shape):
    """The key with each negative-step slice given as the array of its indices: xarray before
    2023.03 turns such slices into positive ones that miss their last frames (when the step is
    -3 or steeper), and arrays it sorts and restores correctly."""
    def negative(k):
        return isinstance(k, slice) and (k.step or 1) < 0

    if not isinstance(key, (indexing.BasicIndexer, indexing.OuterIndexer)) or not any(
        negative(k) for k in key.tuple
    ):
        return key
    return indexing.OuterIndexer(
        tuple(np.arange(*k.indices(n)) if negative(k) else k for k, n in zip(key.tuple, shape))
    )


class HaruBackendArray(BackendArray):
    """The samples of one recording, (frames, channels), read when indexed."""

    def __init__(self, path, frames, channels, dtype):
        self.path = path
        self.shape = (frames, channels)
        self.dtype = np.dtype(dtype)

    def __getitem__(self, key):
        return indexing.explicit_indexing_adapter(
            _without_negative_steps(key, self.shape),
            self.shape,
            indexing.IndexingSupport.OUTER,
            self._read,
        )

    def _read(self, key):
        time_key, channel_key = key
        first, end, pick = _frames_of(time_key, self.shape[0])
        channels = np.arange(self.shape[1])[channel_key]
        selection = [int(c) for c in np.atleast_1d(channels)]
        block = np.empty((end - first, len(selection)), self.dtype)
        if block.size:
            reader = _haru.Reader(self.path)
            try:
                reader.seek(first)
                reader.read_into(block, end - first, selection)
            finally:
                reader.close()
        block = block[pick]
        return block if np.ndim(channels) else block[..., 0]


def open_recording(path, drop_variables=None, dtype="float32"):
    """The dataset of one recording (see the module's description)."""
    dtype = _dtype_of(dtype)
    # Indexing may happen elsewhere (another directory, a dask worker).
    path = os.path.abspath(os.fspath(path))
    reader = _haru.Reader(path)
    try:
        frames, channels = reader.frames, reader.channels
        attrs = {
            "samplerate": samplerate(reader.samplerate),
            "start_time": reader.start_time,
            "start_time_utc": _haru.format_iso_utc(reader.start_time),
            "format": reader.format,
            "sample_size": reader.sample_size,
            "source": os.fsdecode(reader.name),
        }
        times = sample_times(reader.start_time, reader.samplerate, frames)
    finally:
        reader.close()
    coords = {
        "time": xr.Variable("time", times, {"long_name": "UTC time of the sample"}),
        "channel": xr.Variable("channel", np.arange(channels), {"long_name": "channel from 0"}),
    }
    variables = {}
    if "samples" not in (drop_variables or ()):
        units = "1" if dtype.kind == "f" else "count"
        data = indexing.LazilyIndexedArray(HaruBackendArray(path, frames, channels, dtype))
        variables["samples"] = xr.Variable(
            ("time", "channel"),
            data,
            {"long_name": "sample value", "units": units},
        )
    return xr.Dataset(variables, coords=coords, attrs=attrs)


class HaruBackendEntrypoint(BackendEntrypoint):
    """xarray's entry to HaruII recordings (and any other type a loaded module reads)."""

    description = "HaruII recordings through the haru package: samples by time and channel"
    open_dataset_parameters = ("filename_or_obj", "drop_variables", "dtype")

    def open_dataset(self, filename_or_obj, *, drop_variables=None, dtype="float32"):
        return open_recording(filename_or_obj, drop_variables=drop_variables, dtype=dtype)

    def guess_can_open(self, filename_or_obj):
        try:
            path = os.fspath(filename_or_obj)
        except TypeError:
            return False
        if not os.path.isfile(path):
            return False
        try:
            _haru.Reader(path).close()
        except Exception:
            return False
        return True
