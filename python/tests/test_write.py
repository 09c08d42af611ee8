"""Writing BIR files through the module and reading them back: the bytes on disk, the sample
conversions, start times in every form, and files that appear only when complete."""

import datetime
import gc
import os

import numpy as np
import pandas as pd
import pytest

import haru
from conftest import BIR_START


def stored16(path):
    """The header and the stored 16-bit values of a BIR file, decoded with numpy."""
    raw = path.read_bytes()
    return raw[:256], np.frombuffer(raw[256:], ">u2")


def test_the_bytes_on_disk(tmp_path, rng):
    values = rng.integers(-32768, 32768, (500, 2)).astype(np.int16)
    path = tmp_path / "x.dat"
    haru.write(path, values, 1000, BIR_START)
    header, samples = stored16(path)
    assert header[:4] == b"BIR\0"
    assert header[74:94] == b"103 045:12:34:56:780"
    assert np.frombuffer(header[222:228], ">u2").tolist() == [2, 1000, 2]
    np.testing.assert_array_equal(samples.reshape(-1, 2), values.astype(np.int32) + 32768)


@pytest.mark.parametrize("channels", [1, 3])
@pytest.mark.parametrize("dtype", ["int16", "int32", "float32", "float64"])
def test_written_as_read(tmp_path, rng, channels, dtype):
    # What read gives in a dtype, write takes back to the same samples.
    values = rng.integers(-32768, 32768, (300, channels)).astype(np.int16)
    original = tmp_path / "a.dat"
    haru.write(original, values if channels > 1 else values[:, 0], 2000, BIR_START)
    data, rate = haru.read(original, dtype=dtype)
    copy = tmp_path / "b.dat"
    haru.write(copy, data, rate, BIR_START)
    assert copy.read_bytes() == original.read_bytes()


def test_floats_round_to_the_nearest_and_clip(tmp_path):
    data = np.array([0.5, -0.5, 1.0, -1.0, 1.5, -2.0, 0.25 / 32768, 1.5 / 32768, 2.5 / 32768])
    path = tmp_path / "x.dat"
    with pytest.warns(haru.HaruWarning, match="2 samples lay outside"):
        haru.write(path, data, 100, BIR_START)
    read, _ = haru.read(path, dtype="int16")
    # Halves go to the even neighbour; full scale (1.0) only just misses and is not counted.
    assert read.tolist() == [16384, -16384, 32767, -32768, 32767, -32768, 0, 2, 2]


def test_int32_keeps_the_upper_16_bits(tmp_path):
    data = np.array([65535, 65536, -1, -65536, 2**31 - 1, -(2**31)], np.int32)
    path = tmp_path / "x.dat"
    haru.write(path, data, 100, BIR_START)
    assert haru.read(path, dtype="int16")[0].tolist() == [0, 1, -1, -1, 32767, -32768]


UTC = datetime.timezone.utc
ONE_HOUR = datetime.timedelta(hours=1)
START_TIMES = [
    1045226096.78,
    "2003-02-14T12:34:56.78Z",
    "1045226096.78",
    datetime.datetime(2003, 2, 14, 12, 34, 56, 780000, tzinfo=UTC),
    datetime.datetime(2003, 2, 14, 13, 34, 56, 780000, tzinfo=datetime.timezone(ONE_HOUR)),
    np.datetime64("2003-02-14T12:34:56.780"),
    np.datetime64("2003-02-14T12:34:56.780000000", "ns"),
    pd.Timestamp("2003-02-14T12:34:56.78Z"),
]


@pytest.mark.parametrize("start_time", START_TIMES, ids=repr)
def test_start_time_forms(tmp_path, start_time):
    path = tmp_path / "x.dat"
    haru.write(path, np.zeros(10, np.int16), 100, start_time)
    assert haru.info(path).start_time == BIR_START
    assert haru.info(path).start_datetime == np.datetime64("2003-02-14T12:34:56.78")


@pytest.mark.parametrize(
    "start_time, error",
    [
        (datetime.datetime(2003, 2, 14), ValueError),
        ("2003-02-14 noon", ValueError),
        (np.datetime64("NaT"), ValueError),
        (float("nan"), ValueError),
        (datetime.date(2003, 2, 14), TypeError),
        (True, TypeError),
    ],
    ids=repr,
)
def test_start_times_refused(tmp_path, start_time, error):
    with pytest.raises(error):
        haru.write(tmp_path / "x.dat", np.zeros(10, np.int16), 100, start_time)
    assert os.listdir(tmp_path) == []


def test_the_file_appears_when_closed(tmp_path, rng):
    path = tmp_path / "x.001"
    values = rng.integers(-32768, 32768, (1000, 2)).astype(np.int16)
    with haru.SoundFile(path, "w", samplerate=500, channels=2, start_time=BIR_START) as f:
        for block in np.array_split(values, 7):
            f.write(block)
        assert f.frames == f.tell() == 1000
        assert not path.exists()
    np.testing.assert_array_equal(haru.read(path, dtype="int16")[0], values)
    assert os.listdir(tmp_path) == ["x.001"]


def test_an_existing_file_is_replaced_once_complete(tmp_path):
    path = tmp_path / "x.dat"
    haru.write(path, np.ones(10, np.int16), 100, BIR_START)
    with haru.SoundFile(path, "w", samplerate=100, channels=1, start_time=BIR_START) as f:
        f.write(np.full(20, 5, np.int16))
        assert haru.info(path).frames == 10
    assert haru.read(path, dtype="int16")[0].tolist() == [5] * 20


def test_nothing_is_left_after_an_exception(tmp_path):
    path = tmp_path / "x.dat"
    with pytest.raises(KeyError):
        with haru.SoundFile(path, "w", samplerate=100, channels=1, start_time=BIR_START) as f:
            f.write(np.zeros(10, np.int16))
            raise KeyError("stop")
    assert os.listdir(tmp_path) == []


def test_nothing_is_left_when_never_closed(tmp_path):
    f = haru.SoundFile(tmp_path / "x.dat", "w", samplerate=100, channels=1, start_time=BIR_START)
    f.write(np.zeros(10, np.int16))
    with pytest.warns(haru.HaruWarning, match="never closed"):
        del f
        gc.collect()
    assert os.listdir(tmp_path) == []


def test_nan_is_refused_and_nothing_is_left(tmp_path):
    path = tmp_path / "x.dat"
    with pytest.raises(haru.HaruError, match="NaN"):
        haru.write(path, np.array([[0.0, 0.1], [0.2, np.nan]]), 100, BIR_START)
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize(
    "name, kwargs, data, error, text",
    [
        ("x.dat", {"samplerate": 70000}, np.zeros(4), haru.HaruError, "sample rates of 1 to 65535"),
        ("x.dat", {"start_time": 2**32}, np.zeros(4), haru.HaruError, "2038-01-19"),
        ("x.wav", {}, np.zeros(4), haru.HaruError, r"\*\.dat"),
        ("x.dat", {}, np.zeros((4, 2)), ValueError, "shape"),
        ("x.dat", {}, np.zeros(4, np.int64), ValueError, "dtype"),
        ("x.dat", {}, np.zeros(4, np.uint16), ValueError, "dtype"),
        ("x.dat", {"channels": 0}, np.zeros(4), ValueError, "channels"),
        ("x.dat", {"samplerate": None}, np.zeros(4), TypeError, "samplerate"),
    ],
)
def test_refused(tmp_path, name, kwargs, data, error, text):
    settings = {"samplerate": 100, "channels": 1, "start_time": BIR_START, **kwargs}
    with pytest.raises(error, match=text):
        with haru.SoundFile(tmp_path / name, "w", **settings) as f:
            f.write(data)
    assert os.listdir(tmp_path) == []


def test_big_endian_arrays_are_written_by_value(tmp_path):
    path = tmp_path / "x.dat"
    haru.write(path, np.array([1, -2, 300], ">i2"), 100, BIR_START)
    assert haru.read(path, dtype="int16")[0].tolist() == [1, -2, 300]


def test_modes_keep_to_their_side(tmp_path, recordings):
    with haru.SoundFile(recordings["bir16"].path) as f, pytest.raises(ValueError):
        f.write(np.zeros((1, 3), np.int16))
    with haru.SoundFile(tmp_path / "x.dat", "w", 100, 1, BIR_START) as f:
        with pytest.raises(ValueError):
            f.read()
        with pytest.raises(ValueError):
            f.seek(0)
    with pytest.raises(ValueError, match="mode"):
        haru.SoundFile(tmp_path / "y.dat", "x")
    with pytest.raises(TypeError):
        haru.SoundFile(recordings["bir16"].path, samplerate=100)
