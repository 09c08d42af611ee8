"""haru.Deployment: members and runs as the tool finds them, reads across files equal to the
files' samples decoded with numpy, gaps, times of every form, lazy datasets that read only the
files a selection touches, and sound pressure through a calibration."""

import datetime
import os
import pickle
import warnings

import numpy as np
import pandas as pd
import pytest

import haru
from haru import _lazy
from conftest import T0, scaled, write_deployment

# Joining gaps, as these tests often ask, is said each time.
pytestmark = pytest.mark.filterwarnings("ignore:1 gap:haru.HaruWarning")

MS = np.timedelta64(1, "ms")
START = np.datetime64(T0, "s").astype("datetime64[ns]")

# In time order, though not in name order: one run of three files at 1000 Hz (0 to 3 s), a gap
# of 2 s, then a file of its own.
FILES = [
    ("A.001", 0.00, 1000, 1000, 2),
    ("A.003", 1.00, 1500, 1000, 2),
    ("A.002", 2.50, 500, 1000, 2),
    ("A.004", 5.00, 1000, 1000, 2),
]
RUN = ["A.001", "A.003", "A.002"]


@pytest.fixture
def files(tmp_path, rng):
    return write_deployment(tmp_path / "deployment", FILES, rng)


@pytest.fixture
def deployment(files, tmp_path):
    return haru.Deployment(tmp_path / "deployment", catalog=False)


def joined(files, names):
    return np.concatenate([files[n].values for n in names])


def at(seconds):
    """The datetime64[ns] of T0 + seconds, to the millisecond."""
    return START + round(seconds * 1000) * MS


def test_timeline(deployment, tmp_path):
    t = deployment.timeline
    assert list(t.columns) == [
        "file", "start", "end", "samplerate", "channels", "frames", "gap_before", "run"
    ]
    directory = tmp_path / "deployment"
    assert t.file.tolist() == [str(directory / n) for n in ["A.001", "A.003", "A.002", "A.004"]]
    assert t.start.dtype == np.dtype("datetime64[ns]") and t.end.dtype == t.start.dtype
    assert t.start.tolist() == [pd.Timestamp(at(s)) for s in (0, 1, 2.5, 5)]
    assert t.end.tolist() == [pd.Timestamp(at(s)) for s in (1, 2.5, 3, 6)]
    assert t.frames.tolist() == [1000, 1500, 500, 1000]
    assert t.samplerate.tolist() == [1000] * 4 and t.samplerate.dtype == np.int64
    assert t.channels.tolist() == [2] * 4
    np.testing.assert_array_equal(t.gap_before, [np.nan, 0, 0, 2])
    assert t.run.tolist() == [0, 0, 0, 1]
    assert len(deployment) == 4 and deployment.unreadable == []
    assert deployment.start_time == T0 and deployment.end_time == T0 + 6
    assert "4 files" in repr(deployment) and "2 runs" in repr(deployment)


def test_runs_and_their_breaks(tmp_path, rng):
    write_deployment(
        tmp_path / "d",
        [
            ("A.001", 0, 1000, 1000, 1),
            ("A.002", 1, 1000, 1000, 1),
            ("A.003", 1.9, 1000, 1000, 1),  # overlaps the one before by 0.1 s
            ("A.004", 2.9, 2000, 2000, 1),  # continues in time, at another rate
            ("A.005", 10, 100, 2000, 1),  # after a gap
        ],
        rng,
    )
    runs = haru.Deployment(tmp_path / "d", catalog=False).runs
    assert runs.files.tolist() == [2, 1, 1, 1] and runs.first_file.tolist() == [0, 2, 3, 4]
    assert runs.break_before.tolist() == [None, "overlap", "change", "gap"]
    np.testing.assert_allclose(runs.gap_before, [np.nan, -0.1, 0, 6.1])
    assert runs.start.tolist() == [pd.Timestamp(at(s)) for s in (0, 1.9, 2.9, 10)]
    assert runs.end.tolist() == [pd.Timestamp(at(s)) for s in (2, 2.9, 3.9, 10.05)]
    assert runs.samplerate.tolist() == [1000, 1000, 2000, 2000]
    assert runs.frames.tolist() == [2000, 1000, 2000, 100]


def test_unreadable_files_are_listed_and_warned_about(files, tmp_path):
    directory = tmp_path / "deployment"
    (directory / "A.009").write_bytes(b"BIR\0" + bytes(96))  # a header cut short
    (directory / "notes.txt").write_text("not a recording, and not named like one")
    with pytest.warns(haru.HaruWarning, match="1 of the files cannot be read"):
        d = haru.Deployment(directory, catalog=False)
    assert len(d) == 4
    assert [u.file for u in d.unreadable] == [str(directory / "A.009")]
    assert d.unreadable[0].error


def test_no_recordings(tmp_path):
    (tmp_path / "notes.txt").write_text("nothing")
    with pytest.raises(haru.HaruError, match="No recordings found"):
        haru.Deployment(tmp_path, catalog=False)
    with pytest.raises(haru.HaruError, match="1 cannot be read"):
        haru.Deployment([tmp_path / "missing.dat"], catalog=False)


READS = [
    # start, stop (seconds after T0), the run's frames expected
    (0, 3, slice(0, 3000)),
    (0.5, 2.7, slice(500, 2700)),
    (1, 2.5, slice(1000, 2500)),  # exactly one file
    (0.9995, 1.0015, slice(1000, 1002)),  # from the first sample at or after the start
    (-100, 3, slice(0, 3000)),  # before the deployment: a note
]


@pytest.mark.parametrize("start, stop, frames", READS)
@pytest.mark.parametrize("dtype", ["float32", "float64", "int16", "int32"])
def test_reads_across_files_equal_their_samples_joined(
    deployment, files, start, stop, frames, dtype
):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", haru.HaruWarning)
        a = deployment.read(T0 + start, T0 + stop, dtype=dtype)
    expected = joined(files, RUN)[frames]
    assert a.dims == ("time", "channel") and a.dtype == np.dtype(dtype)
    np.testing.assert_array_equal(a.values, scaled(expected, dtype))
    np.testing.assert_array_equal(
        a.time.values, START + np.arange(frames.start, frames.stop) * MS
    )
    assert a.channel.values.tolist() == [0, 1]
    assert a.attrs["samplerate"] == 1000 and type(a.attrs["samplerate"]) is int
    assert a.attrs["start_time"] == T0 + frames.start / 1000


@pytest.mark.parametrize("channels", [[1], [1, 0], [0, 0]])
def test_channels(deployment, files, channels):
    a = deployment.read(T0 + 0.5, T0 + 2.7, dtype="int16", select_channels=channels)
    assert a.channel.values.tolist() == channels
    np.testing.assert_array_equal(a.values, joined(files, RUN)[500:2700][:, channels])


def test_channels_refused(deployment):
    with pytest.raises(ValueError, match="There is no channel 2: the recordings have 2"):
        deployment.read(T0, T0 + 1, select_channels=[2])
    with pytest.raises(TypeError, match="list of channel numbers"):
        deployment.read(T0, T0 + 1, select_channels=1)
    with pytest.raises(TypeError, match="select_channels"):
        deployment.read(T0, T0 + 1, channels=1)


def test_the_whole_deployment_is_the_default(deployment, files):
    with pytest.warns(haru.HaruWarning, match="left out"):
        a = deployment.read(gaps="join", dtype="int16")
    np.testing.assert_array_equal(a.values, joined(files, RUN + ["A.004"]))


ZONE = datetime.timezone(datetime.timedelta(hours=9))
TIME_FORMS = [
    T0 + 0.5,
    "2003-02-14T00:00:00.50Z",
    "2003-02-14 09:00:00.5+09:00",
    "1045180800.5",
    np.datetime64("2003-02-14T00:00:00.500"),
    np.datetime64("2003-02-14T00:00:00.500000000", "ns"),
    datetime.datetime(2003, 2, 14, 9, 0, 0, 500000, tzinfo=ZONE),
    pd.Timestamp("2003-02-14T00:00:00.5Z"),
]


@pytest.mark.parametrize("start", TIME_FORMS, ids=repr)
def test_time_arguments_in_every_form(deployment, files, start):
    stop = "2003-02-14T00:00:02.7Z"
    a = deployment.read(start, stop, dtype="int16")
    np.testing.assert_array_equal(a.values, joined(files, RUN)[500:2700])


@pytest.mark.parametrize(
    "start, error, text",
    [
        (datetime.datetime(2003, 2, 14), ValueError, "has no time zone"),
        ("yesterday", ValueError, "'yesterday' is not a time; give"),
        ("2003-02-30", ValueError, "is not a time"),
        (np.datetime64("NaT"), ValueError, "NaT"),
        (float("nan"), ValueError, "is not a time"),
        (object(), TypeError, "A time is seconds since 1970"),
    ],
)
def test_times_refused(deployment, start, error, text):
    with pytest.raises(error, match=text):
        deployment.read(start, T0 + 1)


def test_a_span_without_samples(deployment):
    with pytest.raises(haru.HaruError, match="No recorded sample lies in the span"):
        deployment.read(T0 + 3.5, T0 + 4, gaps="zero")
    with pytest.raises(haru.HaruError, match="is not before its end"):
        deployment.read(T0 + 2, T0 + 1)


def test_a_span_is_never_read_past_the_array(deployment):
    span = deployment._plan(round(T0 * 1e9), round((T0 + 1) * 1e9), "fail", [])
    with pytest.raises(ValueError, match="The array has room for 5 frames, not 6."):
        span.read(0, 6, np.empty((5, len(span.channels))), 0.0, 1.0)


def test_a_gap_raises_by_default(deployment):
    with pytest.raises(haru.HaruError, match=r"A gap of 2\.00 s .* gaps='zero' or gaps='nan'"):
        deployment.read(T0, T0 + 6)


@pytest.mark.parametrize(
    "gaps, dtype, fill", [("zero", "float32", 0), ("zero", "int16", 0), ("nan", "float64", np.nan)]
)
def test_gaps_filled(deployment, files, gaps, dtype, fill):
    a = deployment.read(T0, T0 + 6, gaps=gaps, dtype=dtype)
    assert a.shape == (6000, 2) and a.attrs["gaps"] == gaps
    np.testing.assert_array_equal(a.values[:3000], scaled(joined(files, RUN), dtype))
    np.testing.assert_array_equal(a.values[3000:5000], np.full((2000, 2), fill, dtype))
    np.testing.assert_array_equal(a.values[5000:], scaled(files["A.004"].values, dtype))
    np.testing.assert_array_equal(a.time.values, START + np.arange(6000) * MS)


@pytest.mark.parametrize(
    "start, stop, filled", [(4, 5.5, slice(0, 1000)), (2, 4, slice(1000, 2000))]
)
def test_spans_that_begin_or_end_in_a_gap(deployment, start, stop, filled):
    a = deployment.read(T0 + start, T0 + stop, gaps="nan")
    assert np.isnan(a.values[filled]).all() and not np.isnan(np.delete(a.values, filled, 0)).any()
    np.testing.assert_array_equal(a.time.values, at(start) + np.arange(len(a)) * MS)


@pytest.mark.parametrize(
    "start, stop",
    [
        ("2003-02-14T00:00:00.5005Z", "2003-02-14T00:00:00.5025Z"),
        (
            np.datetime64("2003-02-14T00:00:00.500000001", "ns"),
            np.datetime64("2003-02-14T00:00:00.502000001", "ns"),
        ),
        (T0 + 0.5005, T0 + 0.5025),
    ],
    ids=["text", "datetime64", "seconds"],
)
def test_times_select_samples_to_the_nanosecond(deployment, files, start, stop):
    a = deployment.read(start, stop, dtype="int16")
    np.testing.assert_array_equal(a.values, joined(files, RUN)[501:503])


@pytest.mark.parametrize(
    "start, stop, zeros", [(-0.5, 0.5, slice(0, 500)), (5.5, 6.5, slice(500, 1000))]
)
def test_zeros_before_the_first_recording_and_after_the_last(deployment, start, stop, zeros):
    a = deployment.read(T0 + start, T0 + stop, gaps="zero", dtype="int16")
    assert a.shape == (1000, 2)
    assert not a.values[zeros].any() and a.values[np.delete(np.arange(1000), zeros)].any()
    np.testing.assert_array_equal(a.time.values, at(start) + np.arange(1000) * MS)


def test_gaps_joined(deployment, files):
    with pytest.warns(haru.HaruWarning, match=r"1 gap \(2\.00 s\) is left out"):
        a = deployment.read(T0, T0 + 6, gaps="join", dtype="int16")
    np.testing.assert_array_equal(a.values, joined(files, RUN + ["A.004"]))
    times = a.time.values
    np.testing.assert_array_equal(times[:3000], START + np.arange(3000) * MS)
    np.testing.assert_array_equal(times[3000:], at(5) + np.arange(1000) * MS)


def test_nan_needs_floats(deployment):
    with pytest.raises(ValueError, match="gaps='nan' needs a floating dtype"):
        deployment.read(T0, T0 + 6, gaps="nan", dtype="int16")
    with pytest.raises(ValueError, match="gaps must be one of"):
        deployment.read(T0, T0 + 6, gaps="fill")


def test_an_overlap_keeps_the_earlier_file(tmp_path, rng):
    f = write_deployment(
        tmp_path / "d", [("A.001", 0, 1000, 1000, 1), ("A.002", 0.9, 1000, 1000, 1)], rng
    )
    d = haru.Deployment(tmp_path / "d", catalog=False)
    with pytest.warns(haru.HaruWarning, match="100 of its samples are left out"):
        a = d.read(dtype="int16")
    kept = np.concatenate([f["A.001"].values, f["A.002"].values[100:]])
    np.testing.assert_array_equal(a.values, kept)
    np.testing.assert_array_equal(a.time.values, START + np.arange(1900) * MS)


def test_times_count_on_from_the_run_not_from_later_headers(tmp_path, rng):
    # The second header says 0.99 s, 5 ms before the first file ends (headers carry hundredths):
    # within the tolerance, so its samples follow on at 1000 Hz, from 0.995 s.
    f = write_deployment(
        tmp_path / "d", [("A.001", 0, 995, 1000, 1), ("A.002", 0.99, 1000, 1000, 1)], rng
    )
    d = haru.Deployment(tmp_path / "d", catalog=False)
    assert len(d.runs) == 1
    a = d.read(dtype="int16")
    np.testing.assert_array_equal(a.time.values, START + np.arange(1995) * MS)
    np.testing.assert_array_equal(a.values, np.concatenate([f["A.001"].values, f["A.002"].values]))


def test_a_change_of_rate_inside_the_span_is_refused(tmp_path, rng):
    write_deployment(
        tmp_path / "d", [("A.001", 0, 1000, 1000, 1), ("A.002", 1, 2000, 2000, 1)], rng
    )
    d = haru.Deployment(tmp_path / "d", catalog=False)
    with pytest.raises(haru.HaruError, match="recordings of different kinds"):
        d.read()
    assert d.read(T0 + 1, T0 + 2).attrs["samplerate"] == 2000.0


# The catalogue.


def test_a_current_catalogue_opens_no_file(files, tmp_path):
    catalog = tmp_path / "catalog.sqlite"
    first = haru.Deployment(tmp_path / "deployment", catalog=catalog)
    assert first.stats == {"files": 4, "from_catalog": 0, "opened": 4}
    again = haru.Deployment(tmp_path / "deployment", catalog=catalog)
    assert again.stats == {"files": 4, "from_catalog": 4, "opened": 0}
    pd.testing.assert_frame_equal(again.timeline, first.timeline)
    assert again.catalog == str(catalog)


def test_the_default_catalogue_is_the_tools(files, tmp_path, monkeypatch):
    catalog = tmp_path / "default.sqlite"
    monkeypatch.setenv("HARU_CATALOG", str(catalog))
    haru.Deployment(tmp_path / "deployment", catalog=False)
    assert not catalog.exists()
    d = haru.Deployment(tmp_path / "deployment")
    assert d.catalog == str(catalog) and catalog.exists()
    assert haru.Deployment(tmp_path / "deployment").stats["from_catalog"] == 4


def test_a_file_that_is_no_catalogue_is_said_once_and_nothing_is_kept_beside_it(files, tmp_path):
    notes = tmp_path / "notes" / "notes.txt"
    notes.parent.mkdir()
    notes.write_text("field notes\n")
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        d = haru.Deployment(tmp_path / "deployment", catalog=notes)
        d.ltsa(average=1)
    assert [str(w.message) for w in caught if "catalogue" in str(w.message)] == [
        f"{notes}: Not a haru catalogue (not an SQLite database): nothing was changed. Going on "
        "without the catalogue."
    ]
    assert d.catalog is None and d.stats["opened"] == 4
    assert os.listdir(notes.parent) == ["notes.txt"]
    assert notes.read_text() == "field notes\n"


# Lazy datasets.


@pytest.fixture
def chunk_reads(monkeypatch):
    """The (first frame, frames) of every chunk read from files."""
    reads = []
    read_chunk = _lazy.read_chunk

    def counted(span, first, frames, *args):
        reads.append((first, frames))
        return read_chunk(span, first, frames, *args)

    monkeypatch.setattr(_lazy, "read_chunk", counted)
    return reads


def test_to_xarray_chunks_are_pieces_of_files(deployment, files):
    ds = deployment.to_xarray(chunks=400, gaps="nan")
    assert ds.samples.dims == ("time", "channel")
    assert ds.samples.data.chunks == (
        (400, 400, 200, 400, 400, 400, 300, 400, 100, 400, 400, 400, 400, 400, 400, 400, 200),
        (2,),
    )
    eager = deployment.read(gaps="nan")
    np.testing.assert_array_equal(ds.samples.values, eager.values)
    np.testing.assert_array_equal(ds.time.values, eager.time.values)
    assert ds.attrs["samplerate"] == 1000.0


@pytest.mark.parametrize(
    "chunks, sizes",
    [
        ("1h", (1000, 1500, 500, 1000)),
        (None, (1000, 1500, 500, 1000)),
        ("1s", (1000, 1000, 500, 500, 1000)),
        (datetime.timedelta(milliseconds=750), (750, 250, 750, 750, 500, 750, 250)),
        (np.timedelta64(2, "s"), (1000, 1500, 500, 1000)),
    ],
)
def test_chunk_sizes(deployment, chunks, sizes):
    assert deployment.to_xarray(chunks=chunks, gaps="join").samples.data.chunks[0] == sizes


@pytest.mark.parametrize("chunks", ["soon", 0, "0s"])
def test_chunk_sizes_refused(deployment, chunks):
    with pytest.raises(ValueError, match="chunks"):
        deployment.to_xarray(chunks=chunks, gaps="join")


def test_selections_read_only_the_files_they_overlap(deployment, files, chunk_reads):
    ds = deployment.to_xarray(chunks=400, gaps="join")
    assert chunk_reads == []  # making the dataset reads nothing
    # Only A.003 (1.0 to 2.5 s) is left to read; the others are gone.
    for name in ["A.001", "A.002", "A.004"]:
        files[name].path.unlink()
    part = ds.samples.sel(time=slice(at(1.2), at(1.9)))
    np.testing.assert_array_equal(part.values, scaled(files["A.003"].values[200:901], "float32"))
    assert chunk_reads == [(1000, 400), (1400, 400), (1800, 400)]
    with pytest.raises(haru.HaruError, match="A.004"):
        ds.samples.sel(time=slice(at(5.5), None)).values


def test_gap_chunks_read_nothing(deployment, chunk_reads):
    ds = deployment.to_xarray(chunks=500, gaps="zero", dtype="int16")
    gap = ds.samples.sel(time=slice(at(3.2), at(4.8))).values
    assert (gap == 0).all() and gap.shape == (1601, 2)
    assert chunk_reads == []


def test_the_dataset_pickles_as_members_not_samples(deployment, files):
    samples = deployment.to_xarray(chunks=700, gaps="join", dtype="int16").samples.data
    text = pickle.dumps(samples)
    assert len(text) < 4000
    np.testing.assert_array_equal(
        pickle.loads(text).compute(), joined(files, RUN + ["A.004"])
    )
    again = pickle.loads(pickle.dumps(deployment))
    np.testing.assert_array_equal(again.read(T0, T0 + 3).values, deployment.read(T0, T0 + 3).values)


def test_a_pickled_deployment_reads_its_files_from_where_it_was_made(files, tmp_path, monkeypatch):
    """Paths are kept as they were named and read from the directory the deployment was made
    in, whatever the working directory of the process that unpickles it (a Dask worker's)."""
    monkeypatch.chdir(tmp_path)
    made = haru.Deployment("deployment", catalog=False)
    text = pickle.dumps(made)
    (tmp_path / "elsewhere").mkdir()
    monkeypatch.chdir(tmp_path / "elsewhere")
    again = pickle.loads(text)
    names = [f"deployment/{name}" for name in RUN + ["A.004"]]
    assert again.timeline.file.tolist() == made.timeline.file.tolist() == names
    read = again.read(T0, T0 + 3, dtype="int16").values
    np.testing.assert_array_equal(read, joined(files, RUN).astype(np.int16))


# Sound pressure.


@pytest.mark.parametrize(
    "calibration, factor",
    [
        (dict(sensitivity=-170), 10**8.5),
        (dict(sensitivity=-170, gain=0, full_scale=1), 10**8.5),
        (dict(sensitivity=-170, gain=20), 10**7.5),
        (dict(sensitivity=-165.5, full_scale=2.5), 2.5 * 10 ** (165.5 / 20)),
        (dict(end_to_end=170), 10**8.5),
    ],
)
def test_units_upa(files, tmp_path, calibration, factor):
    cal = haru.Calibration(**calibration)
    d = haru.Deployment(tmp_path / "deployment", catalog=False, calibration=cal)
    a = d.read(T0, T0 + 3, dtype="float64", units="uPa")
    np.testing.assert_allclose(a.values, joined(files, RUN) / 32768 * factor, rtol=1e-12)
    assert a.attrs["units"] == "µPa" and a.attrs["calibration"] == cal.description
    b = d.read(T0, T0 + 3, units="µPa")
    assert b.dtype == np.float32
    np.testing.assert_allclose(b.values, a.values, rtol=1e-6)
    lazy = d.to_xarray(T0, T0 + 3, units="uPa", dtype="float64").samples
    np.testing.assert_array_equal(lazy.values, a.values)
    assert lazy.attrs["units"] == "µPa"
    assert d.read(T0, T0 + 3).attrs["units"] == "1"  # without units: full scale still


def test_units_refused(files, tmp_path):
    table = tmp_path / "sensitivity.csv"
    table.write_text("frequency_hz,sensitivity_db\n10,-170\n1000,-165\n")
    path = tmp_path / "deployment"
    tabled = haru.Deployment(
        path, catalog=False, calibration=haru.Calibration(sensitivity_table=table)
    )
    with pytest.raises(haru.HaruError, match="varies with frequency"):
        tabled.read(T0, T0 + 1, units="uPa")
    with pytest.raises(ValueError, match="units='uPa' needs a calibration"):
        haru.Deployment(path, catalog=False).read(T0, T0 + 1, units="uPa")
    calibrated = haru.Deployment(
        path, catalog=False, calibration=haru.Calibration(sensitivity=-170)
    )
    with pytest.raises(ValueError, match="needs a floating dtype"):
        calibrated.read(T0, T0 + 1, units="uPa", dtype="int16")
    with pytest.raises(ValueError, match="units is None or 'uPa'"):
        calibrated.read(T0, T0 + 1, units="Pa")
    with pytest.raises(TypeError, match="haru.Calibration"):
        haru.Deployment(path, catalog=False, calibration=-170)
