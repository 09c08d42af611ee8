"""haru.info: what a recording's header says, without reading its samples."""

from typing import NamedTuple

from . import _haru
from ._numbers import samplerate
from ._soundfile import given_name, open_reader, shown_name
from ._times import to_datetime64


class Position(NamedTuple):
    """Where a position-tag file was recorded, as its tag "H0145N125W" says: the tag in its usual
    form, the tag number, and the latitude and longitude in whole degrees (negative in the south
    and in the west)."""

    tag: str
    tag_number: int
    latitude: int
    longitude: int

    def __str__(self):
        return (
            f"{self.tag} (tag {self.tag_number}, latitude {self.latitude}, "
            f"longitude {self.longitude})"
        )


def _number(value):
    """A rate or a duration as people write it: 8000, 0.5."""
    return str(int(value)) if float(value).is_integer() else repr(float(value))


class Info:
    """What a recording's header says: the fields of soundfile.info, the start time (None when the
    file carries none), the sample size in bytes (None for compressed samples), and for HaruII
    files the header's variant ("BIR" or "position tag") and the position (a Position, or None
    when the header carries none)."""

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
        "variant",
        "position",
    )

    def __init__(self, reader, name):
        self.name = name
        self.format = reader.format
        self.samplerate = samplerate(reader.samplerate)
        self.channels = reader.channels
        self.frames = reader.frames
        self.duration = reader.frames / reader.samplerate
        self.start_time = reader.start_time
        start = reader.start_time
        self.start_datetime = None if start is None else to_datetime64(start)
        self.sample_size = reader.sample_size
        header = reader.describe()
        self.variant = header.variant
        position = header.position
        self.position = None if position is None else Position(**position._asdict())

    def __repr__(self):
        if self.sample_size is None:
            size = ""
        else:
            plural = "" if self.sample_size == 1 else "s"
            size = f"\n  sample size: {self.sample_size} byte{plural}"
        if self.start_time is None:
            start = "none"
        else:
            start = (
                f"{_haru.format_utc(self.start_time)} "
                f"({_haru.format_epoch(self.start_time)} s since 1970)"
            )
        header = f"\n  variant:     {self.variant}" if self.variant else ""
        if self.position is not None:
            header += f"\n  position:    {self.position}"
        return (
            f"{shown_name(self.name)}\n"
            f"  format:      {self.format}\n"
            f"  start time:  {start}\n"
            f"  sample rate: {_number(self.samplerate)} Hz\n"
            f"  channels:    {self.channels}{size}\n"
            f"  frames:      {self.frames}\n"
            f"  duration:    {_number(self.duration)} s"
            f"{header}"
        )


def info(file):
    """What the header of the recording `file` (a path, or a file object with read, seek and
    tell, as soundfile takes them) says; see Info. `name` is the path, or the file object."""
    reader = open_reader(file)
    try:
        return Info(reader, given_name(file))
    finally:
        reader.close()
