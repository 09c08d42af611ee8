"""Checks an installed haru package: python3 installed_check.py PREFIX EXAMPLE.

The package, its extension's library and the format module all come from PREFIX; the
distribution's metadata lists its files and registers the xarray engine."""

import importlib.metadata
import math
import os
import sys
import tempfile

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
# A day of levels, as a worker of haru.distributed computes it: through the datasets library,
# mapped from beside the installed libharucore.
with tempfile.TemporaryDirectory() as directory:
    deployment = haru._haru.Deployment([example], False, b"", 1)
    planned = haru._haru.levels_days(deployment, directory, "x", 1, -math.inf, math.inf, False)
    (day,) = planned.days
    made = haru._haru.levels_for_day(
        deployment, day.day_start, day.path, haru.Calibration()._calibration, 1, -math.inf,
        math.inf, "x", "haru levels", False,
    )
    assert planned.refusal is None and made.outcome == haru._haru.DayOutcome.written, made
    assert not made.error and not made.replaced, made
    assert os.path.getsize(day.path) > 0
with open("/proc/self/maps") as maps:
    datasets = {line.split()[-1] for line in maps if "libharudatasets" in line}
assert datasets and all(inside(library) for library in datasets), datasets
print(f"haru {haru.__version__} for {sys.executable} works: {haru.__file__}")
