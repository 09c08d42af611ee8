"""haru.info: the header's fields for both variants and both sample sizes, and soundfile.info's
fields for the formats libsndfile reads, from paths and file objects."""

import numpy as np
import pytest
import soundfile

import haru
from conftest import BIR_START, EXAMPLES, TAG_START, write_bir16, write_bir8, write_tag

BIR = ("BIR", None)
CASES = [
    # writer, stored samples, keyword arguments, samplerate, channels, frames, sample size, start,
    # (variant, position)
    (write_bir16, np.zeros((1000, 1)), {"rate": 1000}, 1000.0, 1, 1000, 2, BIR_START, BIR),
    (write_bir16, np.zeros((250, 4)), {"rate": 8000}, 8000.0, 4, 250, 2, BIR_START, BIR),
    (write_bir8, np.zeros((300, 3)), {"rate": 200}, 200.0, 3, 300, 1, BIR_START, BIR),
    (write_tag, np.zeros(450), {"tag": b"H0145N125W", "rate": 100.0}, 100.0, 1, 450, 1, TAG_START,
     ("position tag", ("H0145N125W", 1, 45, -125))),
    (write_tag, np.zeros(450), {"tag": b"H0145N080W", "rate": 100.0}, 100.0, 1, 450, 1, TAG_START,
     ("position tag", ("H0145N080W", 1, 45, -80))),
    (write_tag, np.zeros(450), {"tag": b"H0145N079W", "rate": 112.0}, 112.0, 1, 450, 1, TAG_START,
     ("position tag", ("H0145N079W", 1, 45, -79))),
    (write_tag, np.zeros(450), {"tag": b"h0145s125e", "rate": 112.0}, 112.0, 1, 450, 1, TAG_START,
     ("position tag", ("H0145S125E", 1, -45, 125))),
    (write_tag, np.zeros(450), {"tag": b"H9900N000E", "rate": 112.0}, 112.0, 1, 450, 1, TAG_START,
     ("position tag", ("H9900N000E", 99, 0, 0))),
]


@pytest.mark.parametrize(
    "write, stored, kwargs, rate, channels, frames, size, start, header", CASES
)
def test_fields(tmp_path, write, stored, kwargs, rate, channels, frames, size, start, header):
    path = tmp_path / "x.dat"
    write(path, stored, **kwargs)
    i = haru.info(path)
    assert (i.samplerate, i.channels, i.frames, i.sample_size) == (rate, channels, frames, size)
    assert (i.variant, i.position) == header
    if i.position is not None:
        assert isinstance(i.position, haru.Position)
        assert (i.position.tag, i.position.tag_number) == header[1][:2]
        assert (i.position.latitude, i.position.longitude) == header[1][2:]
    assert i.duration == frames / rate
    assert i.start_time == start
    assert i.start_datetime == np.datetime64(round(start * 1000), "ms")
    assert i.start_datetime.dtype == np.dtype("datetime64[ns]")
    assert i.format == "HaruII sound file format"
    assert i.name == str(path)


def test_frames_leave_out_a_partial_frame(tmp_path):
    path = tmp_path / "x.dat"
    write_bir16(path, np.zeros((10, 2)))
    with open(path, "ab") as f:
        f.write(b"\0\0\0")  # one sample and a half of the next frame
    assert haru.info(path).frames == 10


def test_repr_reads_like_the_tool():
    text = repr(haru.info(f"{EXAMPLES}/sweeps.dat"))
    assert text.splitlines()[1:] == [
        "  format:      HaruII sound file format",
        "  start time:  2003-02-14 12:34:56.78 UTC (1045226096.78 s since 1970)",
        "  sample rate: 8000 Hz",
        "  channels:    2",
        "  sample size: 2 bytes",
        "  frames:      64000",
        "  duration:    8 s",
        "  variant:     BIR",
    ]


def test_repr_shows_the_position(tmp_path):
    write_tag(tmp_path / "c.dat", np.zeros(10), b"h0145s125e", 112.0)
    assert repr(haru.info(tmp_path / "c.dat")).splitlines()[-2:] == [
        "  variant:     position tag",
        "  position:    H0145S125E (tag 1, latitude -45, longitude 125)",
    ]


def test_other_formats_and_file_objects_say_what_soundfile_says(twins, as_given):
    ours, theirs, _ = twins
    mine, its = haru.info(as_given(ours)), soundfile.info(as_given(theirs))
    fields = ("samplerate", "channels", "frames", "duration")
    assert [getattr(mine, f) for f in fields] == [getattr(its, f) for f in fields]
    assert type(mine.samplerate) is int
    if ours == theirs:  # the same file, which soundfile wrote without a start time
        assert mine.format == f"{its.format_info}, {its.subtype_info}"
        assert (mine.start_time, mine.start_datetime, mine.variant) == (None, None, None)
        assert "start time:  none" in repr(mine)
