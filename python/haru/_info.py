"""haru.info: what a recording's header says, without reading its samples."""

import os

from . import _haru
from ._times import to_datetime64


def _number(value):
    """A rate or a duration as people write it: 8000, 0.5."""
    return str(int(value)) if float(value).is_integer() else repr(float(value))


class Info:
    """What a recording's header says (the fields of soundfile.info, and the start time)."""

    __slots__ = (
        "name",
        "format",
        "samplerate",
        "channels",
        "frames",
        "duration",
        "start_time",
        "start_datetime",
        "sample_size",
    )

    def __init__(self, reader):
        self.name = reader.name
        self.format = reader.format
        self.samplerate = reader.samplerate
        self.channels = reader.channels
        self.frames = reader.frames
        self.duration = reader.frames / reader.samplerate
        self.start_time = reader.start_time
        self.start_datetime = to_datetime64(reader.start_time)
        self.sample_size = reader.sample_size

    def __repr__(self):
        size = f"{self.sample_size} byte{'' if self.sample_size == 1 else 's'}"
        return (
            f"{os.fsdecode(self.name)}\n"
            f"  format:      {self.format}\n"
            f"  start time:  {_haru.format_utc(self.start_time)} "
            f"({_haru.format_epoch(self.start_time)} s since 1970)\n"
            f"  sample rate: {_number(self.samplerate)} Hz\n"
            f"  channels:    {self.channels}\n"
            f"  sample size: {size}\n"
            f"  frames:      {self.frames}\n"
            f"  duration:    {_number(self.duration)} s"
        )


def info(file):
    """What the header of the recording at `file` (a path) says; see Info."""
    reader = _haru.Reader(file)
    try:
        return Info(reader)
    finally:
        reader.close()
