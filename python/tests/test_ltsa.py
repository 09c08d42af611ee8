"""Deployment.ltsa: the long-term averages as an array, against a Welch mean computed here with
numpy; gaps as rows of NaN; the same numbers from the store, computed afresh, calibrated and in
haru ltsa --netcdf's file."""

import os
import subprocess

import numpy as np
import pytest

import haru
from conftest import T0, write_deployment

RATE = 1000
# Two files one after the other (one run; an average of the run reads across their boundary),
# ten seconds of nothing, then a third file.
FILES = [("A.001", 0, 7500, RATE, 1), ("A.002", 7.5, 5000, RATE, 1), ("A.003", 22.5, 4000, RATE, 1)]


@pytest.fixture
def deployment(tmp_path, rng):
    return tmp_path, write_deployment(tmp_path / "dep", FILES, rng)


def welch_averages(values, average, fft):
    """The averages of one run as haru cuts them: average k from frame k × average × rate, the
    mean periodic-Hann density of its whole transforms, one-sided, re full scale; a last, shorter
    average kept when it holds half an average and a transform."""
    x = values.astype(np.float64) / 32768
    window = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(fft) / fft)
    scale = 1 / (RATE * np.sum(window**2))
    length = int(average * RATE)
    out = []
    for start in range(0, len(x), length):
        piece = x[start : start + length]
        whole = len(piece) // fft
        if whole == 0 or len(piece) < length / 2:
            break
        frames = piece[: whole * fft].reshape(whole, fft)
        density = np.abs(np.fft.rfft(frames * window, axis=1)) ** 2 * scale
        density[:, 1:-1] *= 2
        out.append((start / RATE, len(piece) / RATE, density.mean(axis=0)))
    return out


def test_the_averages_are_a_welch_mean_with_a_row_of_nan_at_the_gap(deployment):
    tmp_path, files = deployment
    run1 = np.concatenate([files["A.001"].values[:, 0], files["A.002"].values[:, 0]])
    expected = [(T0 + t, e, d) for t, e, d in welch_averages(run1, 2, RATE)]
    gap_at = T0 + 12.0
    expected += [(T0 + 22.5 + t, e, d)
                 for t, e, d in welch_averages(files["A.003"].values[:, 0], 2, RATE)]
    a = haru.Deployment(tmp_path / "dep", catalog=tmp_path / "cat" / "catalog.sqlite").ltsa(
        average=2
    )
    assert a.dims == ("time", "frequency")
    assert a.frequency.values.tolist() == list(range(RATE // 2 + 1))
    seconds = a.time.values.astype(np.int64) / 1e9
    # Six averages of the first run, the gap's row where the last one ends, two of the second.
    assert len(seconds) == 6 + 1 + 2
    assert np.isnan(a.values[6]).all() and seconds[6] == gap_at and a.effort.values[6] == 0
    rows = [r for r in range(len(seconds)) if r != 6]
    assert np.allclose(seconds[rows], [t for t, _, _ in expected], atol=1e-6)
    assert np.allclose(a.effort.values[rows], [e for _, e, _ in expected])
    reference = 10 * np.log10(np.maximum([d for _, _, d in expected], 1e-20))
    # The store keeps each power to 0.0085 dB.
    assert np.abs(a.values[rows] - reference).max() < 0.009
    assert a.attrs["units"] == "dB re 1 FS²/Hz" and a.attrs["samplerate"] == RATE


def test_the_same_numbers_from_the_store_afresh_calibrated_and_in_the_netcdf_file(deployment):
    tmp_path, _ = deployment
    catalog = tmp_path / "cat" / "catalog.sqlite"
    first = haru.Deployment(tmp_path / "dep", catalog=catalog).ltsa(average=2)
    assert list((tmp_path / "cat" / "ltsa").rglob("*.ltsa"))  # kept in the store
    again = haru.Deployment(tmp_path / "dep", catalog=catalog).ltsa(average=2)
    alone = haru.Deployment(tmp_path / "dep", catalog=False).ltsa(average=2)
    for other in (again, alone):
        assert np.array_equal(other.values, first.values, equal_nan=True)
        assert np.array_equal(other.time.values, first.time.values)
    window = haru.Deployment(tmp_path / "dep", catalog=catalog).ltsa(
        average=2, start=T0 + 4, end=T0 + 24
    )
    assert np.array_equal(window.values, first.values[2:8], equal_nan=True)
    calibrated = haru.Deployment(
        tmp_path / "dep", catalog=catalog, calibration=haru.Calibration(end_to_end=150)
    ).ltsa(average=2)
    assert calibrated.attrs["units"] == "dB re 1 µPa²/Hz"
    assert np.allclose(calibrated.values, first.values + 150, atol=1e-3, equal_nan=True)

    tool = os.environ.get("HARU_TOOL")
    if tool is None:
        pytest.skip("the haru tool is not built")
    out = tmp_path / "ltsa.nc"
    done = subprocess.run(
        [tool, "ltsa", "--catalog", str(catalog), "--average", "2", "--netcdf", str(out), "dep"],
        cwd=tmp_path, capture_output=True, text=True, timeout=60,
    )
    assert done.returncode == 0, done.stderr
    import xarray as xr

    with xr.open_dataset(out, engine="netcdf4") as f:
        assert np.array_equal(f.psd.values, first.values, equal_nan=True)
        assert np.array_equal(f.time.values, first.time.values)
        assert f.psd.attrs["units"] == "dB re 1 FS²/Hz"
        assert f.attrs["Conventions"] == "CF-1.6, ACDD-1.3"
        assert f.attrs["history"] == f"haru ltsa --catalog {catalog} --average 2 --netcdf {out} dep"


@pytest.mark.parametrize(
    "files, arguments, text",
    [
        ([("B.001", 0, 4000, 1000, 1), ("B.002", 10, 8000, 2000, 1)], {},
         "an array holds the bins of one rate"),
        ([("B.001", 0, 4000, 1000, 1)], {"resolution": 3},
         "A resolution of 3 Hz at a rate of 1000 Hz"),
        ([("B.001", 0, 4000, 1000, 1)], {"start": T0 + 100},
         "No average starts between"),
        ([("B.001", 0, 4000, 1000, 1)], {"channel": 1}, "none has channel 2"),
    ],
)
def test_refusals_say_what_to_change(tmp_path, rng, files, arguments, text):
    write_deployment(tmp_path / "dep", files, rng)
    d = haru.Deployment(tmp_path / "dep", catalog=False)
    with pytest.raises(haru.HaruError, match=text):
        d.ltsa(**arguments)
    with pytest.raises(ValueError, match="channel counts from 0"):
        d.ltsa(channel=-1)
