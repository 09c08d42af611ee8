"""xarray.open_dataset(path, engine="haru"): one recording as a lazy dataset of samples by UTC
time and channel, from a path or a file object, of any format the package reads."""

import io

import numpy as np
import pytest
import soundfile
import xarray as xr

import haru
from haru import xarray_backend
from conftest import BIR_START, TAG_START, scaled, write_tag


class CountingReader:
    """Stands in for the binding's reader and counts the frames read through it."""

    Reader = haru._haru.Reader

    frames_read = 0
    opened = 0

    def __init__(self, path):
        CountingReader.opened += 1
        self._reader = CountingReader.Reader(path)

    def __getattr__(self, name):
        return getattr(self._reader, name)

    def read_into(self, out, frames, channels):
        n = self._reader.read_into(out, frames, channels)
        CountingReader.frames_read += n
        return n


@pytest.fixture
def counting(monkeypatch):
    CountingReader.frames_read = CountingReader.opened = 0
    monkeypatch.setattr(xarray_backend._haru, "Reader", CountingReader)
    return CountingReader


def test_the_engine_is_registered():
    assert isinstance(xr.backends.list_engines()["haru"], xarray_backend.HaruBackendEntrypoint)


def test_dataset(recordings):
    rec = recordings["bir16"]
    ds = xr.open_dataset(rec.path, engine="haru")
    assert ds.samples.dims == ("time", "channel")
    assert ds.samples.shape == (1000, 3) and ds.samples.dtype == np.float32
    assert ds.channel.values.tolist() == [0, 1, 2]
    assert ds.time.dtype == np.dtype("datetime64[ns]")
    start = np.datetime64("2003-02-14T12:34:56.780", "ns")
    np.testing.assert_array_equal(ds.time.values, start + np.arange(1000) * np.timedelta64(1, "ms"))
    assert ds.attrs["samplerate"] == 1000.0 and ds.attrs["start_time"] == BIR_START
    assert ds.attrs["start_time_utc"] == "2003-02-14T12:34:56.78Z"
    np.testing.assert_array_equal(ds.samples.values, scaled(rec.values, "float32"))


def test_times_at_a_rate_without_whole_nanoseconds(tmp_path, rng):
    rec = write_tag(tmp_path / "east.dat", rng.integers(0, 256, 1000), b"H0145N079E", 112.0)
    ds = xr.open_dataset(rec.path, engine="haru")
    start = np.datetime64(int(TAG_START), "s").astype("datetime64[ns]")
    offsets = np.rint(np.arange(1000) * 1e9 / 112).astype(np.int64)
    np.testing.assert_array_equal(ds.time.values, start + offsets.astype("timedelta64[ns]"))


@pytest.mark.parametrize("dtype", ["int16", "float64", "int32"])
def test_dtype(recordings, dtype):
    rec = recordings["bir8"]
    ds = xr.open_dataset(rec.path, engine="haru", dtype=dtype)
    assert ds.samples.dtype == np.dtype(dtype)
    np.testing.assert_array_equal(ds.samples.values, scaled(rec.values, dtype))


INDEXERS = [
    {"time": slice(100, 110)},
    {"time": slice(None, None, 7)},
    {"time": slice(900, 100, -3)},
    {"time": [500, 3, 3, 999]},
    {"time": 42},
    {"time": -1},
    {"channel": 2},
    {"channel": [2, 0]},
    {"time": slice(10, 20), "channel": 1},
    {"time": [7, 1], "channel": [1, 1]},
    {"time": slice(5, 5)},
]


@pytest.mark.parametrize("indexer", INDEXERS, ids=str)
def test_indexing_reads_only_what_it_covers(recordings, counting, indexer):
    rec = recordings["bir16"]
    ds = xr.open_dataset(rec.path, engine="haru")
    assert counting.frames_read == 0  # opening reads no samples
    expected = xr.DataArray(scaled(rec.values, "float32"), dims=("time", "channel"))
    ours = ds.samples.isel(indexer).values
    np.testing.assert_array_equal(ours, expected.isel(indexer).values)
    time = np.arange(1000)[indexer.get("time", slice(None))]
    span = np.ptp(time) + 1 if np.size(time) else 0
    assert counting.frames_read == span


def test_selection_by_time(recordings, counting):
    rec = recordings["bir16"]
    ds = xr.open_dataset(rec.path, engine="haru")
    part = ds.samples.sel(time=slice("2003-02-14T12:34:57.000", "2003-02-14T12:34:57.009"))
    np.testing.assert_array_equal(part.values, scaled(rec.values, "float32")[220:230])
    assert counting.frames_read == 10


def test_dask_chunks(recordings):
    rec = recordings["bir16"]
    ds = xr.open_dataset(rec.path, engine="haru", chunks={"time": 300})
    assert ds.samples.chunks == ((300, 300, 300, 100), (3,))
    np.testing.assert_array_equal(ds.samples.mean("time").values,
                                  scaled(rec.values, "float32").mean(axis=0, dtype=np.float32))


def test_drop_samples(recordings, counting):
    ds = xr.open_dataset(recordings["tag"].path, engine="haru", drop_variables=["samples"])
    assert list(ds.data_vars) == [] and ds.sizes["time"] == 555
    assert counting.frames_read == 0


def test_guess_can_open(recordings, tmp_path):
    guess = xarray_backend.HaruBackendEntrypoint().guess_can_open
    assert guess(recordings["bir16"].path) and guess(str(recordings["tag"].path))
    text = tmp_path / "notes.dat"
    text.write_text("not a recording")
    assert not guess(text)
    assert not guess(tmp_path / "missing.dat")
    assert not guess(tmp_path)
    assert not guess(object())
    # A file object is looked at where it stands, and left there.
    buffer = io.BytesIO(recordings["bir16"].path.read_bytes())
    buffer.seek(100)
    assert guess(buffer) and buffer.tell() == 100
    assert not guess(io.BytesIO(b"not a recording"))


def test_file_objects_and_other_formats_give_soundfiles_samples(twins, as_given):
    ours, theirs, channels = twins
    expected, rate = soundfile.read(theirs, dtype="float32", always_2d=True)
    given = as_given(ours)
    ds = xr.open_dataset(given, engine="haru")
    assert ds.attrs["samplerate"] == rate and ds.samples.shape == (200, channels)
    np.testing.assert_array_equal(ds.samples[150:5:-3].values, expected[150:5:-3])
    np.testing.assert_array_equal(ds.samples[:, -1].values, expected[:, -1])
    ds.close()
    if not isinstance(given, io.BytesIO) and hasattr(given, "closed"):
        assert not given.closed  # the caller's to close, as soundfile leaves it


def test_a_recording_without_a_start_time_counts_from_its_first_sample(tmp_path, rng):
    """A file whose metadata gives no start time (soundfile writes none) has times after its
    first sample, and attributes that a netCDF file can hold (none left as None)."""
    path = tmp_path / "plain.flac"
    soundfile.write(path, rng.integers(-32768, 32768, (300, 1)).astype(np.int16), 1000)
    ds = xr.open_dataset(path, engine="haru")
    assert ds.time.dtype == np.dtype("timedelta64[ns]")
    np.testing.assert_array_equal(ds.time.values, np.arange(300) * np.timedelta64(1, "ms"))
    assert "start_time" not in ds.attrs and ds.attrs["format"].startswith("FLAC")
    ds.to_netcdf(tmp_path / "plain.nc")
    with xr.open_dataset(tmp_path / "plain.nc") as back:
        np.testing.assert_array_equal(back.samples.values, ds.samples.values)
