"""Checks an installed haru package: python3 installed_check.py PREFIX EXAMPLE.

The package, its extension's library and the format module all come from PREFIX; the
distribution's metadata lists its files and registers the xarray engine."""

import importlib.metadata
import os
import sys

prefix, example = (os.path.realpath(p) for p in sys.argv[1:])


def inside(path):
    return os.path.realpath(path).startswith(prefix + os.sep)


import haru  # noqa: E402
import haru.distributed  # noqa: E402
import xarray as xr  # noqa: E402

assert inside(haru.__file__), haru.__file__
(module, _), = haru.modules()
assert inside(module), module
assert haru.info(example).start_time == 1045226096.78

distribution = importlib.metadata.distribution("haru")
assert distribution.version == haru.__version__
assert inside(distribution.locate_file("haru")), distribution.locate_file("haru")
missing = [f for f in distribution.files if not os.path.exists(distribution.locate_file(f))]
assert not missing and any(f.name.startswith("_haru.") for f in distribution.files), missing
assert inside(haru.distributed.__file__), haru.distributed.__file__
assert "haru/distributed/__main__.py" in {f.as_posix() for f in distribution.files}

engines = importlib.metadata.entry_points(group="xarray.backends")
(engine,) = [e for e in engines if e.name == "haru"]
assert engine.value == "haru.xarray_backend:HaruBackendEntrypoint"
ds = xr.open_dataset(example, engine="haru")
assert ds.samples.shape == (64000, 2)
assert float(abs(ds.samples[:100]).max()) > 0
print("the installed package works")
