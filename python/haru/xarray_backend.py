"""The xarray backend for one recording: ``xarray.open_dataset(path, engine="haru")``.

The dataset holds one variable, ``samples`` (dims ``time`` and ``channel``), read lazily: each
indexing opens the file and reads only the frames it covers. ``time`` holds the samples' UTC
times (datetime64[ns]), or, for a recording that carries no start time, their times after the
first (timedelta64[ns]); ``channel`` the channel numbers from 0. Samples are float32 in -1 ... 1
unless ``dtype`` asks for "float64", "int16" (the re-centred values) or "int32".

A file object (read, seek and tell: an fsspec file, an open file, io.BytesIO) is read through
its methods, kept open with the dataset and closed with it (``Dataset.close()``); it is read on
the thread that indexes, one read at a time, and so is not for dask's processes.
"""

import os
import threading

import numpy as np
import xarray as xr
from xarray.backends import BackendArray, BackendEntrypoint
from xarray.core import indexing

from . import _haru
from ._numbers import samplerate
from ._soundfile import _dtype_of, open_reader, shown_name
from ._times import sample_offsets, sample_times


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
    """The samples of one recording, (frames, channels), read when indexed: from its path,
    opened for each read, or through the reader of a file object, kept open."""

    def __init__(self, path, frames, channels, dtype, reader=None):
        self.path = path
        self.reader = reader
        # A seek and its read go together; a path's array holds no lock, so that it pickles.
        self.lock = threading.Lock() if reader is not None else None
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
        if block.size and self.reader is not None:
            with self.lock:
                self.reader.seek(first)
                self.reader.read_into(block, end - first, selection)
        elif block.size:
            reader = _haru.Reader(self.path)
            try:
                reader.seek(first)
                reader.read_into(block, end - first, selection)
            finally:
                reader.close()
        block = block[pick]
        return block if np.ndim(channels) else block[..., 0]


def _is_path(filename_or_obj):
    return isinstance(filename_or_obj, (str, bytes, os.PathLike))


def open_recording(filename_or_obj, drop_variables=None, dtype="float32"):
    """The dataset of one recording, a path or a file object (see the module's description)."""
    dtype = _dtype_of(dtype)
    path = None
    if _is_path(filename_or_obj):
        # Indexing may happen elsewhere (another directory, a dask worker).
        path = os.path.abspath(os.fspath(filename_or_obj))
        reader = _haru.Reader(path)
    else:
        reader = open_reader(filename_or_obj)
    try:
        frames, channels, rate = reader.frames, reader.channels, reader.samplerate
        attrs = {"samplerate": samplerate(rate)}
        # Attributes hold values, never None: what the recording lacks is left out.
        if reader.start_time is not None:
            attrs["start_time"] = reader.start_time
            attrs["start_time_utc"] = _haru.format_iso_utc(reader.start_time)
            times = sample_times(reader.start_time, rate, frames)
            time_name = "UTC time of the sample"
        else:
            times = sample_offsets(rate, frames)
            time_name = "time after the first sample"
        attrs["format"] = reader.format
        if reader.sample_size is not None:
            attrs["sample_size"] = reader.sample_size
        attrs["source"] = os.fsdecode(reader.name) if path else shown_name(filename_or_obj)
    except BaseException:
        reader.close()
        raise
    if path is not None:
        reader.close()
        reader = None
    coords = {
        "time": xr.Variable("time", times, {"long_name": time_name}),
        "channel": xr.Variable("channel", np.arange(channels), {"long_name": "channel from 0"}),
    }
    variables = {}
    if "samples" not in (drop_variables or ()):
        units = "1" if dtype.kind == "f" else "count"
        array = HaruBackendArray(path, frames, channels, dtype, reader)
        variables["samples"] = xr.Variable(
            ("time", "channel"),
            indexing.LazilyIndexedArray(array),
            {"long_name": "sample value", "units": units},
        )
    dataset = xr.Dataset(variables, coords=coords, attrs=attrs)
    if reader is not None:
        dataset.set_close(reader.close)
    return dataset


class HaruBackendEntrypoint(BackendEntrypoint):
    """xarray's entry to HaruII recordings (and any other type a loaded module reads)."""

    description = "HaruII recordings through the haru package: samples by time and channel"
    open_dataset_parameters = ("filename_or_obj", "drop_variables", "dtype")

    def open_dataset(self, filename_or_obj, *, drop_variables=None, dtype="float32"):
        return open_recording(filename_or_obj, drop_variables=drop_variables, dtype=dtype)

    def guess_can_open(self, filename_or_obj):
        if not _is_path(filename_or_obj):
            return self._can_read_object(filename_or_obj)
        path = os.fspath(filename_or_obj)
        if not os.path.isfile(path):
            return False
        try:
            _haru.Reader(path).close()
        except Exception:
            return False
        return True

    @staticmethod
    def _can_read_object(file):
        """Whether the file object holds a recording, its position left where it was."""
        try:
            at = file.tell()
        except Exception:
            return False
        try:
            open_reader(file).close()
        except Exception:
            return False
        finally:
            file.seek(at)
        return True
