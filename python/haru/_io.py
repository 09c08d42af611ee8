"""The one-call forms: haru.read, haru.blocks and haru.write, as soundfile's."""

import numpy as np

from ._soundfile import SoundFile, selection_argument


def read(
    file,
    frames=-1,
    start=0,
    stop=None,
    dtype="float64",
    always_2d=False,
    fill_value=None,
    out=None,
    select_channels=None,
    *,
    channels=None,
):
    """Reads a recording of any format haru reads into a numpy array; returns (data,
    samplerate), as soundfile.read.

    start and stop count frames from 0 (negative values from the end); frames is how many to
    read (not with stop). For HaruII files dtype "float64" or "float32" gives -1 ... 1, "int16"
    the re-centred values, "int32" those shifted left by 16 bits; for other formats the values
    libsndfile gives for the dtype, which are soundfile's. select_channels: channel numbers from 0, in
    the order wanted (default all). samplerate is an int when whole, as soundfile gives it. The shape is (frames,) for one channel unless always_2d, else
    (frames, channels).
    """
    with SoundFile(file) as f:
        frames = f._prepare_read(start, stop, frames)
        selection = selection_argument(select_channels, channels, 3)
        data = f.read(frames, dtype, always_2d, fill_value, out, selection)
        return data, f.samplerate


def blocks(
    file,
    blocksize=None,
    overlap=0,
    frames=-1,
    start=0,
    stop=None,
    dtype="float64",
    always_2d=False,
    fill_value=None,
    out=None,
    select_channels=None,
    *,
    channels=None,
):
    """Blocks of a recording as a generator, as soundfile.blocks; see SoundFile.blocks.

    The file is opened and the arguments checked at once; the file is closed when the generator
    is exhausted or closed.
    """
    f = SoundFile(file)
    try:
        frames = f._prepare_read(start, stop, frames)
        selection = selection_argument(select_channels, channels, 3)
        generator = f.blocks(
            blocksize, overlap, frames, dtype, always_2d, fill_value, out, selection
        )
    except BaseException:
        f.close()
        raise
    return _closing(f, generator)


def _closing(f, generator):
    with f:
        yield from generator


def write(file, data, samplerate, start_time):
    """Writes a new recording of `data` (frames,) or (frames, channels), float in -1 ... 1 or
    int16, at `samplerate` frames a second, its first sample at `start_time` (seconds since
    1970, a datetime with a time zone, a numpy.datetime64 or an ISO text). An existing file is
    replaced, only once the new one is complete."""
    data = np.asarray(data)
    channels = data.shape[1] if data.ndim == 2 else 1
    with SoundFile(file, "w", samplerate, channels, start_time) as f:
        f.write(data)
