"""Levels as xarray datasets: haru.open_levels over the day files that `haru levels` writes, and
the same variables computed in memory for a span of a haru.Deployment (Deployment.levels)."""

import glob
import os
import re

import numpy as np

from . import _haru

# A day file's name: PREFIX_YYYYMMDD.nc.
_DAY_FILE = re.compile(r".+_\d{8}\.nc$")
# QARTOD's flags as the day files give them (1 good, 3 questionable, 4 bad).
_FLAG_ATTRS = {
    "long_name": "quality of the level of the minute and band",
    "flag_values": np.array([1, 2, 3, 4], dtype=np.int8),
    "flag_meanings": "good not_evaluated questionable bad",
}


def open_levels(paths, **kwargs):
    """The day files of `paths` (a directory of them, a day file or a list of day files) as one
    xarray.Dataset along time, backed by dask and read lazily, with the time axis decoded: psd,
    quality_flag, effort (and tol, spl where the files hold them) with frequency and its edges,
    bounds and sensitivity as coordinates. A directory gives its files named PREFIX_YYYYMMDD.nc
    in time order. Other keyword arguments go to xarray.open_mfdataset."""
    import xarray as xr

    if isinstance(paths, (str, bytes, os.PathLike)):
        paths = [paths]
    files = []
    for path in paths:
        path = os.fsdecode(os.fspath(path))
        if os.path.isdir(path):
            found = sorted(
                name for name in glob.glob(os.path.join(glob.escape(path), "*.nc"))
                if _DAY_FILE.match(os.path.basename(name))
            )
            if not found:
                raise FileNotFoundError(f"{path}: No day files (PREFIX_YYYYMMDD.nc) in the directory.")
            files += found
        else:
            files.append(path)
    if not files:
        raise ValueError("Name at least one day file or directory of them.")
    return xr.open_mfdataset(files, **kwargs)


def levels_dataset(levels, calibration, channel, metadata, name):
    """The dataset of haru._haru.span_levels' arrays, with the day files' names and units."""
    import xarray as xr

    time = levels["time"].astype(np.int64).astype("datetime64[s]").astype("datetime64[ns]")
    bands = levels["bands"]
    coords = {"time": ("time", time, {"long_name": "start of the minute"})}
    coords.update(_band_coords("frequency", bands, "centre frequency of the band"))
    coords["frequency_lower"] = ("frequency", bands["lower"], {"units": "Hz"})
    coords["frequency_upper"] = ("frequency", bands["upper"], {"units": "Hz"})
    if levels["sensitivity"] is not None:
        coords["sensitivity"] = ("frequency", levels["sensitivity"], {"units": "dB re 1 V/µPa"})
    minutes, count = levels["psd"].shape
    data = {
        "psd": (("time", "frequency"), levels["psd"], {
            "long_name": "power spectral density, the mean over the band and the minute",
            "units": levels["unit"]}),
        "quality_flag": (("time", "frequency"),
                         np.repeat(levels["quality_flag"][:, None], count, axis=1), _FLAG_ATTRS),
        "effort": ("time", levels["effort"], {"long_name": "recorded seconds in the minute",
                                              "units": "s"}),
    }
    if "tol" in levels:
        coords.update(_band_coords("tol_frequency", levels["tol_bands"],
                                   "nominal centre frequency of the decidecade band"))
        data["tol"] = (("time", "tol_frequency"), levels["tol"], {
            "long_name": "decidecade band level, the mean-square sound pressure in the band",
            "units": levels["level_unit"]})
    if "spl" in levels:
        lower, upper = levels["broadband"]
        coords["broadband_lower"] = ("broadband", lower, {"units": "Hz"})
        coords["broadband_upper"] = ("broadband", upper, {"units": "Hz"})
        data["spl"] = (("time", "broadband"), levels["spl"], {
            "long_name": "sound pressure level in the band", "units": levels["level_unit"]})
    texts = dict(metadata.texts) if metadata is not None else {}
    attrs = {"title": "Hybrid millidecade spectra of " + texts.pop("title", name)}
    attrs.update(texts)
    if metadata is not None and metadata.position is not None:
        position = metadata.position
        attrs.update(geospatial_lat_min=position.latitude, geospatial_lat_max=position.latitude,
                     geospatial_lon_min=position.longitude,
                     geospatial_lon_max=position.longitude)
    if metadata is not None and metadata.depth is not None:
        attrs.update(geospatial_vertical_min=metadata.depth,
                     geospatial_vertical_max=metadata.depth, geospatial_vertical_positive="down")
    attrs.update(sample_rate=levels["sample_rate"], channel=channel,
                 calibration=calibration.description)
    return xr.Dataset(data, coords=coords, attrs=attrs)


def _band_coords(name, bands, long_name):
    return {
        name: (name, bands["centre"], {"long_name": long_name, "units": "Hz",
                                       "bounds": f"{name}_bounds"}),
        f"{name}_bounds": ((name, "nv"), np.stack([bands["lower"], bands["upper"]], axis=1),
                           {"units": "Hz"}),
    }
