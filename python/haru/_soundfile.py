"""haru.SoundFile: a recording open for reading or writing, in the shape of soundfile.SoundFile.

Reading follows python-soundfile's semantics: for HaruII files floating dtypes scaled to -1 ... 1
by 1/32768, "int16" the re-centred values as they are, "int32" those shifted left by 16 bits; for
any other format the values libsndfile gives for the dtype, as soundfile reads them; one channel
gives arrays of shape (frames,) unless always_2d, several (frames, channels).
"""

import operator
import os
import warnings

import numpy as np

from . import _haru
from ._errors import HaruWarning
from ._numbers import samplerate as as_samplerate
from ._times import to_datetime64, to_seconds

SEEK_SET, SEEK_CUR, SEEK_END = os.SEEK_SET, os.SEEK_CUR, os.SEEK_END

_DTYPES = ("float64", "float32", "int32", "int16")


def _dtype_of(dtype):
    """The native numpy dtype of one of the sample types; ValueError for any other."""
    name = np.dtype(dtype).name
    if name not in _DTYPES:
        raise ValueError(f"dtype must be one of {sorted(_DTYPES)!r} and not {name!r}")
    return np.dtype(name)


def channel_selection(channels, count, holder):
    """The channel numbers (from 0) of a list, checked against the `count` channels of which
    `holder` says who has them ("the file has")."""
    if isinstance(channels, (int, np.integer)):
        raise TypeError(f"select_channels is a list of channel numbers, such as [{channels}]")
    selection = [operator.index(c) for c in channels]
    if not selection:
        raise ValueError("select_channels must name at least one channel")
    for c in selection:
        if not 0 <= c < count:
            raise ValueError(f"There is no channel {c}: {holder} {count} (channels count from 0).")
    return selection


def selection_argument(select_channels, channels, stacklevel):
    """The channels to read: `select_channels`, or a list given as `channels`, the name of the
    argument before it was select_channels (with a DeprecationWarning). `channels` is otherwise
    a count everywhere, as in soundfile."""
    if channels is None:
        return select_channels
    if isinstance(channels, (int, np.integer)) and not isinstance(channels, bool):
        raise TypeError(
            f"channels is not an argument of reading; to read channels give select_channels, a "
            f"list of channel numbers from 0, such as [{channels}]"
        )
    if select_channels is not None:
        raise TypeError("Give select_channels alone, without channels")
    warnings.warn(
        "channels= for the channels to read is now select_channels= (channels is a count)",
        DeprecationWarning,
        stacklevel=stacklevel + 1,
    )
    return channels


def open_reader(file):
    """The binding's reader of a recording: a path (str, bytes, os.PathLike), or a file object,
    anything with read, seek and tell, as soundfile takes them (io.BytesIO, an open file, an
    fsspec file), whose bytes are read through those methods from its start."""
    if isinstance(file, (str, bytes, os.PathLike)) or not hasattr(file, "read"):
        return _haru.Reader(file)
    for method in ("seek", "tell"):
        if not callable(getattr(file, method, None)):
            raise TypeError(
                f"A file object is read through read, seek and tell; {type(file).__name__} has "
                f"no {method}"
            )
    return _haru.Reader.from_file(file, file_name(file))


def file_name(file):
    """What messages call a file object, which also gives its extension: its name (an open
    file's path) or path (an fsspec file's), else None."""
    for attribute in ("name", "path"):
        name = getattr(file, attribute, None)
        if isinstance(name, (str, bytes)):
            return name
    return None


def given_name(file):
    """What `name` gives for a recording: its path as os.fspath gives it, or the file object."""
    return os.fspath(file) if isinstance(file, (str, bytes, os.PathLike)) else file


def shown_name(file):
    """A path or a file object as messages and reprs show it."""
    if isinstance(file, (str, bytes, os.PathLike)):
        return os.fsdecode(file)
    name = file_name(file)
    return os.fsdecode(name) if name is not None else repr(file)


def _check_array(array, columns):
    """Raises ValueError unless `array` can hold frames of `columns` samples."""
    if not isinstance(array, np.ndarray):
        raise TypeError(f"out must be a numpy array, not {type(array).__name__}")
    if (
        array.ndim not in (1, 2)
        or (array.ndim == 1 and columns != 1)
        or (array.ndim == 2 and array.shape[1] != columns)
    ):
        raise ValueError(f"Invalid shape: {array.shape!r} (frames of {columns} channels)")
    if not array.flags.c_contiguous:
        raise ValueError("Data must be C-contiguous")
    _dtype_of(array.dtype)


class SoundFile:
    """A recording open for reading (mode "r") or writing (mode "w").

    Reading: ``SoundFile(file)``, a path or a file object (anything with read, seek and tell,
    such as io.BytesIO, an open file or an fsspec file, read from its start); samplerate,
    channels and start_time come from the file.
    Writing: ``SoundFile(path, "w", samplerate=..., channels=..., start_time=...)`` creates a file
    of the type that claims the name (a BIR HaruII file for NAME.dat or NAME.001); start_time is
    seconds since 1970, a datetime with a time zone, a numpy.datetime64 or an ISO text. The file
    is written beside its name and moved there by close(); leaving a ``with`` block through an
    exception, or never closing, leaves nothing at the name.
    """

    def __init__(self, file, mode="r", samplerate=None, channels=None, start_time=None):
        self._reader = self._writer = None
        self._mode = mode
        self._name = given_name(file)
        if mode == "r":
            if samplerate is not None or channels is not None or start_time is not None:
                raise TypeError(
                    "samplerate, channels and start_time come from the file when reading"
                )
            self._reader = open_reader(file)
        elif mode == "w":
            if samplerate is None or channels is None or start_time is None:
                raise TypeError("Writing needs samplerate, channels and start_time")
            if not isinstance(file, (str, bytes, os.PathLike)):
                raise TypeError(
                    "A new recording is written to a path (it is moved there once complete), "
                    f"not to {type(file).__name__}"
                )
            channels = operator.index(channels)
            if channels < 1:
                raise ValueError(f"channels must be at least 1, not {channels}")
            self._samplerate = as_samplerate(samplerate)
            self._start_time = to_seconds(start_time)
            self._writer = _haru.Writer(file, self._samplerate, channels, self._start_time, True)
        else:
            raise ValueError(f"mode must be 'r' or 'w', not {mode!r}")

    # What the file is.

    @property
    def name(self):
        """The path (as os.fspath gives it), or the file object."""
        return self._name

    @property
    def mode(self):
        return self._mode

    @property
    def closed(self):
        return self._file.closed

    @property
    def samplerate(self):
        """Frames a second: an int when whole, as soundfile gives it."""
        return as_samplerate(self._reader.samplerate) if self._reader else self._samplerate

    @property
    def channels(self):
        return self._file.channels

    @property
    def frames(self):
        """Frames in the file; when writing, the frames written so far."""
        return self._file.frames

    @property
    def start_time(self):
        """The time of the first sample, seconds since 1970 (UTC)."""
        return self._reader.start_time if self._reader else self._start_time

    @property
    def start_datetime(self):
        """The time of the first sample as numpy.datetime64 in nanoseconds (UTC); None for a
        recording whose metadata holds no start time."""
        start = self.start_time
        return None if start is None else to_datetime64(start)

    @property
    def format(self):
        return self._readable().format

    @property
    def sample_size(self):
        """Bytes per stored sample (1 or 2)."""
        return self._readable().sample_size

    def __len__(self):
        return self.frames

    def __repr__(self):
        return (
            f"haru.SoundFile({shown_name(self.name)!r}, mode={self.mode!r}, "
            f"samplerate={self.samplerate:g}, channels={self.channels}, "
            f"start_time={self.start_time!r})"
        )

    # Reading.

    def tell(self):
        """The frame that the next read delivers (when writing: the frames written)."""
        return self._reader.tell() if self._reader else self.frames

    def seek(self, frames, whence=SEEK_SET):
        """Moves to a frame counted from the start, the current frame or the end; returns it."""
        reader = self._readable()
        frames = operator.index(frames)
        if whence == SEEK_SET:
            base = 0
        elif whence == SEEK_CUR:
            base = reader.tell()
        elif whence == SEEK_END:
            base = reader.frames
        else:
            raise ValueError(f"whence must be SEEK_SET, SEEK_CUR or SEEK_END, not {whence!r}")
        reader.seek(base + frames)
        return reader.tell()

    def read(
        self,
        frames=-1,
        dtype="float64",
        always_2d=False,
        fill_value=None,
        out=None,
        select_channels=None,
        *,
        channels=None,
    ):
        """Reads frames from the current position, as soundfile.SoundFile.read does.

        frames: how many (all that remain when negative); with fill_value, frames past the end
        are filled with it, else fewer come back. out: an array to read into (dtype and always_2d
        are then ignored). select_channels: the channel numbers (from 0) to read, in the order
        given (default all).
        """
        reader = self._readable()
        selection = self._selection(selection_argument(select_channels, channels, 2))
        columns = len(selection) or reader.channels
        if out is None:
            dtype = _dtype_of(dtype)
            frames = self._check_frames(frames, fill_value)
            shape = (frames, columns) if always_2d or columns > 1 else (frames,)
            out = np.empty(shape, dtype)
        else:
            _check_array(out, columns)
            if frames < 0 or frames > len(out):
                frames = len(out)
        read = reader.read_into(out, frames, selection)
        if len(out) > read:
            if fill_value is None:
                out = out[:read]
            else:
                out[read:] = fill_value
        return out

    def blocks(
        self,
        blocksize=None,
        overlap=0,
        frames=-1,
        dtype="float64",
        always_2d=False,
        fill_value=None,
        out=None,
        select_channels=None,
        *,
        channels=None,
    ):
        """Blocks of `blocksize` frames from the current position, each starting
        blocksize - overlap frames after the one before, as soundfile.SoundFile.blocks gives them.

        The last block is shorter unless fill_value is given, which fills it to blocksize. With
        out, blocks are views of it (blocksize is then its length); otherwise copies. The
        arguments are checked at once, not at the first block. select_channels: as for read().
        """
        reader = self._readable()
        selection = self._selection(selection_argument(select_channels, channels, 2))
        columns = len(selection) or reader.channels
        if out is None:
            if blocksize is None:
                raise TypeError("One of {blocksize, out} must be specified")
            blocksize = operator.index(blocksize)
            dtype = _dtype_of(dtype)
        else:
            if blocksize is not None:
                raise TypeError("Only one of {blocksize, out} may be specified")
            _check_array(out, columns)
            blocksize = len(out)
        if blocksize < 1:
            raise ValueError(f"blocksize must be at least 1, not {blocksize}")
        overlap = operator.index(overlap)
        if not 0 <= overlap < blocksize:
            raise ValueError(
                f"overlap must be at least 0 and less than blocksize ({blocksize}), not {overlap}"
            )
        frames = self._check_frames(frames, fill_value)
        copy = out is None
        if out is None:
            rows = blocksize if fill_value is not None else min(blocksize, frames)
            shape = (rows, columns) if always_2d or columns > 1 else (rows,)
            out = np.empty(shape, dtype)
        return self._blocks(reader, out, copy, overlap, frames, fill_value, selection)

    @staticmethod
    def _blocks(reader, out, copy, overlap, frames, fill_value, selection):
        held = 0  # frames at the start of `out` carried over from the block before
        while frames > 0:
            wanted = min(len(out) - held, frames)
            end = held + reader.read_into(out[held:], wanted, selection)
            if fill_value is not None:
                out[end:] = fill_value
                end = len(out)
            block = out[:end]
            yield block.copy() if copy else block
            frames -= wanted
            if overlap and frames > 0:
                out[:overlap] = out[len(out) - overlap :]
                held = overlap

    def _check_frames(self, frames, fill_value):
        """Frames to read: no more than remain, unless fill_value fills the rest."""
        frames = operator.index(frames)
        remaining = max(0, self._reader.frames - self._reader.tell())
        if frames < 0 or (frames > remaining and fill_value is None):
            return remaining
        return frames

    def _prepare_read(self, start, stop, frames):
        """Seeks to `start` and gives the frames to read, as soundfile's read(start, stop)."""
        frames = operator.index(frames)
        if frames >= 0 and stop is not None:
            raise TypeError("Only one of {frames, stop} may be used")
        start, stop, _ = slice(start, stop).indices(self.frames)
        stop = max(stop, start)
        if frames < 0:
            frames = stop - start
        self.seek(start)
        return frames

    def _selection(self, channels):
        """The channel numbers to read, checked; [] for all."""
        if channels is None:
            return []
        return channel_selection(channels, self.channels, "the file has")

    # Writing.

    def write(self, data):
        """Appends frames: an array of shape (frames,) for one channel or (frames, channels),
        float32 or float64 in -1 ... 1 (rounded to the nearest sample value; values outside are
        clipped, with a HaruWarning), int16 as the sample values or int32 (shifted right by 16).
        """
        writer = self._writable()
        data = np.asarray(data)
        dtype = _dtype_of(data.dtype)
        data = np.ascontiguousarray(data, dtype=dtype)
        _check_array(data, writer.channels)
        clipped = writer.write(data)
        if clipped:
            warnings.warn(
                f"{os.fsdecode(writer.name)}: {clipped} samples lay outside -1 ... 1 and were "
                "clipped.",
                HaruWarning,
                stacklevel=2,
            )

    # Closing.

    def close(self):
        """Closes the file; a file being written is completed and moved to its name."""
        self._file.close()

    def __enter__(self):
        return self

    def __exit__(self, kind, value, traceback):
        if self._writer is not None and kind is not None:
            self._writer.discard()
        else:
            self.close()

    def __del__(self):
        writer = getattr(self, "_writer", None)
        if writer is not None and not writer.closed:
            writer.discard()
            warnings.warn(
                f"{os.fsdecode(writer.name)} was never closed, so nothing was kept of it; close "
                "the SoundFile (or use it in a with block) to keep what was written.",
                HaruWarning,
            )

    @property
    def _file(self):
        return self._reader if self._reader is not None else self._writer

    def _readable(self):
        if self._reader is None:
            raise ValueError("The file is open for writing, not reading.")
        return self._reader

    def _writable(self):
        if self._writer is None:
            raise ValueError("The file is open for reading, not writing.")
        return self._writer
