"""haru.read and SoundFile.read: values against numpy decoding of the stored bytes, and the same
arrays as soundfile.read gives for the same samples stored as WAV."""

import numpy as np
import pytest
import soundfile

import haru
from conftest import scaled, write_bir16

DTYPES = ["float64", "float32", "int32", "int16"]


@pytest.mark.parametrize("kind", ["bir16", "bir8", "tag", "mono16"])
@pytest.mark.parametrize("dtype", DTYPES)
def test_values_match_the_stored_bytes(recordings, kind, dtype):
    rec = recordings[kind]
    data, samplerate = haru.read(rec.path, dtype=dtype, always_2d=True)
    assert samplerate == rec.samplerate
    assert data.dtype == np.dtype(dtype)
    np.testing.assert_array_equal(data, scaled(rec.values, dtype))


def test_long_reads_cross_the_buffers(tmp_path, rng):
    # Enough frames for many internal chunks, and an odd count, for each output layout.
    for channels in (1, 2, 5):
        rec = write_bir16(tmp_path / f"{channels}.dat", rng.integers(0, 65536, (70001, channels)))
        for dtype in DTYPES:
            data, _ = haru.read(rec.path, dtype=dtype, always_2d=True)
            np.testing.assert_array_equal(data, scaled(rec.values, dtype))


# Arguments of read, as soundfile documents them; out is made per case (see below).
SOUNDFILE_CASES = [
    {},
    {"frames": 10},
    {"frames": 0},
    {"start": 5},
    {"start": -10},
    {"stop": 20},
    {"start": 5, "stop": 25},
    {"start": 5, "stop": 3},
    {"start": -30, "stop": -10},
    {"start": 1000},
    {"frames": 10, "start": -5},
    {"frames": 10, "start": -5, "fill_value": 0},
    {"frames": 10, "start": -5, "fill_value": -1, "dtype": "int16"},
    {"frames": 300, "fill_value": 0.5, "dtype": "float32"},
    {"always_2d": True},
    {"frames": 7, "dtype": "float32"},
    {"frames": 7, "dtype": "int32"},
    {"frames": 7, "dtype": "int16", "always_2d": True},
    {"out": 7},
    {"out": 7, "start": -3},
    {"out": 7, "start": -3, "fill_value": 0},
    {"out": 7, "frames": 4},
    {"out": 7, "frames": 4, "fill_value": 0},
]


def _with_out(kwargs, channels, dtype="float64"):
    kwargs = dict(kwargs)
    if "out" in kwargs:
        shape = (kwargs["out"],) if channels == 1 else (kwargs["out"], channels)
        kwargs["out"] = np.full(shape, 9, np.dtype(kwargs.get("dtype", dtype)))
    return kwargs


@pytest.mark.parametrize("kwargs", SOUNDFILE_CASES, ids=str)
def test_read_arguments_as_soundfile(twins, as_given, kwargs):
    dat, wav, channels = twins
    ours, our_rate = haru.read(as_given(dat), **_with_out(kwargs, channels))
    theirs, their_rate = soundfile.read(as_given(wav), **_with_out(kwargs, channels))
    assert our_rate == their_rate and type(our_rate) is type(their_rate) is int
    assert ours.dtype == theirs.dtype
    assert ours.shape == theirs.shape
    np.testing.assert_array_equal(ours, theirs)


def test_read_into_out_returns_it(twins):
    dat, _, channels = twins
    out = np.empty((200, channels), np.float32)
    data, _ = haru.read(dat, out=out, always_2d=True)
    assert data is out


@pytest.mark.parametrize(
    "channels", [[0], [2], [2, 0], [1, 1], [0, 2, 1, 0]], ids=str
)
@pytest.mark.parametrize("dtype", ["float32", "int16"])
def test_channels_in_the_order_given(recordings, channels, dtype):
    rec = recordings["bir16"]
    data, _ = haru.read(rec.path, dtype=dtype, select_channels=channels)
    expected = scaled(rec.values, dtype)[:, channels]
    np.testing.assert_array_equal(data, expected[:, 0] if len(channels) == 1 else expected)
    data, _ = haru.read(rec.path, dtype=dtype, select_channels=channels, always_2d=True)
    np.testing.assert_array_equal(data, expected)


def test_the_old_name_of_select_channels_still_reads_with_a_warning(recordings):
    rec = recordings["bir16"]
    with pytest.warns(DeprecationWarning, match="select_channels"):
        data, _ = haru.read(rec.path, dtype="int16", channels=[2, 0])
    np.testing.assert_array_equal(data, scaled(rec.values, "int16")[:, [2, 0]])
    with pytest.warns(DeprecationWarning), haru.SoundFile(rec.path) as f:
        assert [b.shape for b in f.blocks(600, dtype="int16", channels=[1])] == [(600,), (400,)]


def test_seek_and_tell(recordings):
    rec = recordings["bir16"]
    expected = scaled(rec.values, "int16")
    with haru.SoundFile(rec.path) as f:
        assert (f.samplerate, f.channels, f.frames, len(f)) == (1000.0, 3, 1000, 1000)
        assert f.seek(100) == 100
        np.testing.assert_array_equal(f.read(5, dtype="int16"), expected[100:105])
        assert f.tell() == 105
        assert f.seek(-5, haru.SEEK_CUR) == 100
        assert f.seek(-10, haru.SEEK_END) == 990
        np.testing.assert_array_equal(f.read(dtype="int16"), expected[990:])
        assert f.read(dtype="int16").shape == (0, 3)
        assert f.seek(0, haru.SEEK_END) == 1000
        with pytest.raises(haru.HaruError, match="seek"):
            f.seek(1001)


@pytest.mark.parametrize(
    "kwargs, error",
    [
        ({"dtype": "int8"}, ValueError),
        ({"dtype": "uint16"}, ValueError),
        ({"select_channels": 1}, TypeError),
        ({"select_channels": []}, ValueError),
        ({"select_channels": [3]}, ValueError),
        ({"select_channels": [-1]}, ValueError),
        # channels is a count, as in soundfile; a number is never taken for a selection.
        ({"channels": 1}, TypeError),
        ({"channels": [0], "select_channels": [1]}, TypeError),
        ({"out": np.empty((10, 2))}, ValueError),
        ({"out": np.empty(10)}, ValueError),
        ({"out": np.empty((10, 3), np.int64)}, ValueError),
        ({"out": np.empty((3, 10)).T}, ValueError),
        ({"out": [0.0] * 10}, TypeError),
        ({"frames": 5, "stop": 10}, TypeError),
    ],
    ids=str,
)
def test_bad_arguments(recordings, kwargs, error):
    with pytest.raises(error):
        haru.read(recordings["bir16"].path, **kwargs)


def test_read_only_out_is_refused(recordings):
    out = np.empty((10, 3))
    out.flags.writeable = False
    with pytest.raises(ValueError, match="read-only"):
        haru.read(recordings["bir16"].path, out=out)


def test_the_binding_never_reads_past_the_array(recordings):
    reader = haru._haru.Reader(recordings["bir16"].path)
    with pytest.raises(ValueError, match="The array has room for 5 frames, not 6."):
        reader.read_into(np.empty((5, 3)), 6, [])
    assert reader.tell() == 0


def test_paths_as_str_bytes_and_pathlib(recordings):
    rec = recordings["mono16"]
    for path in (rec.path, str(rec.path), bytes(rec.path)):
        data, _ = haru.read(path, dtype="int16")
        np.testing.assert_array_equal(data, rec.values[:, 0])
