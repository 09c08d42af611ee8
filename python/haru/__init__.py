"""HaruII recordings as numpy arrays and xarray datasets.

The single-file API is python-soundfile's: haru.info, haru.read, haru.blocks, haru.write and
haru.SoundFile, reading through the host library and the HaruII format module as the haru
command-line tool does. ``xarray.open_dataset(path, engine="haru")`` opens one recording lazily.
haru.Deployment is many consecutive recordings as one timeline, read across files into xarray
objects with UTC times, at once or lazily through dask; haru.Calibration gives them in µPa;
haru.open_levels opens the day files of `haru levels` as one dataset.

The format modules are mapped on import: those in haru/modules beside the installed
libharucore.so, then those that HARU_MODULE_PATH names (colon-separated files or directories);
haru.load_module(path) maps another. A module that fails to load gives a HaruWarning.
"""

import warnings

from . import _haru
from ._calibration import Calibration
from ._deployment import Deployment, Unreadable
from ._errors import HaruError, HaruWarning
from ._info import Info, Position, info
from ._io import blocks, read, write
from ._levels import open_levels
from ._soundfile import SEEK_CUR, SEEK_END, SEEK_SET, SoundFile

__version__ = _haru.__version__

__all__ = [
    "Calibration",
    "Deployment",
    "HaruError",
    "HaruWarning",
    "Info",
    "Position",
    "SEEK_CUR",
    "SEEK_END",
    "SEEK_SET",
    "SoundFile",
    "Unreadable",
    "blocks",
    "info",
    "load_module",
    "modules",
    "open_levels",
    "read",
    "write",
]


# Shown as haru.X in reprs and tracebacks (and pickled by that name).
for _public in (Calibration, Deployment, HaruError, HaruWarning, Info, Position, SoundFile,
                Unreadable):
    _public.__module__ = __name__
del _public


def load_module(path):
    """Maps a format module (a shared library file); raises HaruError when it cannot."""
    _haru.load_module(path)


def modules():
    """The loaded format modules, each a (path, version) named tuple."""
    return _haru.modules()


def _load_default_modules():
    for failure in _haru.load_default_modules():
        warnings.warn(f"{failure.file}: {failure.text}", HaruWarning, stacklevel=3)


_load_default_modules()
