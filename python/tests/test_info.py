"""haru.info: the header's fields for both variants and both sample sizes."""

import numpy as np
import pytest

import haru
from conftest import BIR_START, EXAMPLES, TAG_START, write_bir16, write_bir8, write_tag

CASES = [
    # writer, stored samples, keyword arguments, samplerate, channels, frames, sample size, start
    (write_bir16, np.zeros((1000, 1)), {"rate": 1000}, 1000.0, 1, 1000, 2, BIR_START),
    (write_bir16, np.zeros((250, 4)), {"rate": 8000}, 8000.0, 4, 250, 2, BIR_START),
    (write_bir8, np.zeros((300, 3)), {"rate": 200}, 200.0, 3, 300, 1, BIR_START),
    (write_tag, np.zeros(450), {"tag": b"H0145N125W", "rate": 100.0}, 100.0, 1, 450, 1, TAG_START),
    (write_tag, np.zeros(450), {"tag": b"H0145N080W", "rate": 100.0}, 100.0, 1, 450, 1, TAG_START),
    (write_tag, np.zeros(450), {"tag": b"H0145N079W", "rate": 112.0}, 112.0, 1, 450, 1, TAG_START),
    (write_tag, np.zeros(450), {"tag": b"h0145s125e", "rate": 112.0}, 112.0, 1, 450, 1, TAG_START),
]


@pytest.mark.parametrize("write, stored, kwargs, rate, channels, frames, size, start", CASES)
def test_fields(tmp_path, write, stored, kwargs, rate, channels, frames, size, start):
    path = tmp_path / "x.dat"
    write(path, stored, **kwargs)
    i = haru.info(path)
    assert (i.samplerate, i.channels, i.frames, i.sample_size) == (rate, channels, frames, size)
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
    ]
