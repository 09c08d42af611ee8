"""Day files as archives and notebooks read them: netCDF4, and xarray's open_mfdataset with its
default arguments, over days that `haru levels` writes with a metadata file; haru.open_levels;
Deployment.levels, the same numbers computed in memory; a deployment's metadata file."""

import os
import subprocess

import numpy as np
import pytest

import haru
from conftest import T0, write_deployment

TOOL = os.environ.get("HARU_TOOL")
pytestmark = pytest.mark.skipif(not TOOL, reason="the haru tool is not built")

META = """title: Pier 7
summary: Harbour noise.
institution: Port authority
creator_name: A. Person
id: pier7
position: {latitude: -33.85, longitude: 151.25}
depth: 12.5
calibration: {sensitivity: -170, full_scale: 2}
"""
RATE = 200


@pytest.fixture
def days(tmp_path, rng):
    """Two UTC days of one recorder at 200 Hz: 00:00:30.50 to 00:10:30.50, then 23:55 to 00:05
    across midnight; their day files made by `haru levels` with the metadata file."""
    data = tmp_path / "data"
    write_deployment(data, [("D.001", 30.5, RATE * 600, RATE, 1),
                            ("D.002", 86400 - 300, RATE * 600, RATE, 1)], rng)
    meta = tmp_path / "meta.yaml"
    meta.write_text(META)
    out = tmp_path / "out"
    subprocess.run([TOOL, "levels", "--no-catalog", "-q", "--metadata", meta, "--decidecades",
                    "--broadband", "10-100", "-o", out, data], check=True)
    return data, meta, sorted(out.glob("data_*.nc"))


def test_netcdf4_reads_what_archives_ask_of_a_day(days):
    netCDF4 = pytest.importorskip("netCDF4")
    _, meta, files = days
    assert [f.name for f in files] == ["data_20030214.nc", "data_20030215.nc"]
    with netCDF4.Dataset(files[0]) as nc:
        attrs = {name: nc.getncattr(name) for name in nc.ncattrs()}
        assert attrs["title"] == "Hybrid millidecade spectra of Pier 7, 2003-02-14"
        assert attrs["summary"].startswith("Harbour noise. One-minute power spectral densities")
        assert (attrs["institution"], attrs["creator_name"], attrs["id"]) == (
            "Port authority", "A. Person", "pier7")
        assert (attrs["geospatial_lat_min"], attrs["geospatial_lat_max"]) == (-33.85, -33.85)
        assert (attrs["geospatial_lon_min"], attrs["geospatial_lon_max"]) == (151.25, 151.25)
        assert (attrs["geospatial_vertical_min"], attrs["geospatial_vertical_positive"]) == (
            12.5, "down")
        assert attrs["date_created"] == "2023-11-14T22:13:20.00Z"  # SOURCE_DATE_EPOCH
        assert attrs["time_coverage_duration"] == "P1D"
        assert attrs["haru_metadata"] == META
        assert attrs["calibration"] == "full scale 2 V, gain 0 dB, sensitivity -170 dB re 1 V/µPa"

        frequency = nc["frequency"]
        assert frequency.bounds == "frequency_bounds"
        bounds = nc["frequency_bounds"][:]
        assert bounds.shape == (len(frequency), 2)
        np.testing.assert_array_equal(bounds[:, 0], nc["frequency_lower"][:])
        np.testing.assert_array_equal(bounds[:, 1], nc["frequency_upper"][:])
        np.testing.assert_array_equal(bounds[1:, 0], bounds[:-1, 1])  # they tile
        assert bounds[-1, 1] == RATE / 2

        flag = nc["quality_flag"]
        assert flag.dtype == np.int8
        np.testing.assert_array_equal(flag.flag_values, [1, 2, 3, 4])
        assert flag.flag_meanings == "good not_evaluated questionable bad"
        flags = flag[:]
        psd = nc["psd"][:]
        # Minute 0 from :30.5, minutes 1 to 9 whole, minute 10 to :30.5, then nothing.
        for minute, expected in [(0, 3), (1, 1), (9, 1), (10, 3), (11, 4), (1434, 4)]:
            assert (flags[minute] == expected).all(), minute
        assert np.ma.getmaskarray(psd[11]).all() or np.isnan(psd[11]).all()
        assert nc["tol"].dimensions == ("time", "tol_frequency")
        assert list(nc["tol_frequency"][:]) == [10, 12.5, 16, 20, 25, 31.5, 40, 50, 63, 80]
        assert nc["spl"].units == "dB re 1 µPa²"


def test_open_mfdataset_with_its_defaults_keeps_the_bands_off_the_time_axis(days):
    xr = pytest.importorskip("xarray")
    _, _, files = days
    with xr.open_mfdataset(files) as ds:
        assert ds.sizes["time"] == 2 * 1440
        assert np.issubdtype(ds["time"].dtype, np.datetime64)
        assert ds["time"].values[0] == np.datetime64("2003-02-14T00:00")
        for name, dims in [("frequency_lower", ("frequency",)), ("frequency_upper", ("frequency",)),
                           ("sensitivity", ("frequency",)),
                           ("frequency_bounds", ("frequency", "nv")),
                           ("tol_frequency_bounds", ("tol_frequency", "nv")),
                           ("broadband_lower", ("broadband",))]:
            assert name in ds.coords, name
            assert ds[name].dims == dims, name
        assert ds["psd"].dims == ("time", "frequency")
        assert ds["quality_flag"].dims == ("time", "frequency")


def test_open_levels_and_the_same_levels_in_memory(days):
    xr = pytest.importorskip("xarray")
    data, meta, files = days
    ds = haru.open_levels(files[0].parent)
    assert ds["psd"].chunks is not None  # dask-backed
    with xr.open_mfdataset(files) as reference:
        xr.testing.assert_identical(ds, reference)
    xr.testing.assert_identical(haru.open_levels([str(f) for f in files]), ds)

    deployment = haru.Deployment(data, catalog=False, metadata=meta)
    assert deployment.calibration.description == (
        "full scale 2 V, gain 0 dB, sensitivity -170 dB re 1 V/µPa")
    assert deployment.metadata.heading == "Pier 7, at 33.85° S, 151.25° E, 12.5 m deep"
    memory = deployment.levels(T0, T0 + 2 * 86400, decidecades=True, broadband=[(10, 100)])
    for name in ("psd", "quality_flag", "effort", "tol", "spl"):
        np.testing.assert_array_equal(memory[name].values, ds[name].values, err_msg=name)
    for name in ("time", "frequency", "frequency_bounds", "sensitivity", "tol_frequency",
                 "tol_frequency_bounds", "broadband_lower"):
        np.testing.assert_array_equal(memory[name].values, ds[name].values, err_msg=name)
    assert memory.attrs["title"] == "Hybrid millidecade spectra of Pier 7"
    assert memory.attrs["geospatial_lat_min"] == -33.85

    # A span: the minutes that overlap it; a calibration given wins over the file's.
    part = haru.Deployment(data, catalog=False, metadata=meta,
                           calibration=haru.Calibration(sensitivity=-160, full_scale=2))
    window = part.levels("2003-02-14T00:05:30Z", "2003-02-14T00:07Z")
    assert list(window["time"].values) == list(ds["time"].values[5:7])
    np.testing.assert_allclose(window["psd"].values[:, 1:], ds["psd"].values[5:7, 1:] - 10,
                               atol=1e-3)

    with pytest.raises(ValueError, match=r"channel 1 is out of range: the recordings have 1 "
                       r"channel \(0 to 0\)"):
        deployment.levels(channel=1)
    with pytest.raises(FileNotFoundError, match="No day files"):
        haru.open_levels(data)


def test_a_metadata_files_faults_are_named(tmp_path, rng):
    data = tmp_path / "data"
    write_deployment(data, [("D.001", 0, 100, 100, 1)], rng)
    meta = tmp_path / "meta.yaml"
    meta.write_text("title: x\nlocation: here\n")
    with pytest.raises(haru.HaruError, match=r"meta.yaml: line 2: Unknown key 'location' in the "
                       r"metadata; the keys are title, summary"):
        haru.Deployment(data, catalog=False, metadata=meta)
    with pytest.raises(haru.HaruError, match="Cannot read the metadata file"):
        haru.Deployment(data, catalog=False, metadata=tmp_path / "missing.yaml")
