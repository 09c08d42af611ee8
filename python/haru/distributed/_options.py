"""The options that the commands over deployments share with the haru tool's: the calibration,
the deployment's paths and catalogue, numbers and times, read and checked with the tool's texts."""

import math

from .. import _haru
from .._calibration import Calibration
from .._deployment import _catalog_path
from ._command import UsageError

MAX_CHANNEL = 65535  # as the haru tool's --channel

# The calibration options, in the order the tool checks them, and those each cannot go with.
_CALIBRATION = ("full_scale", "gain", "sensitivity", "sensitivity_table", "end_to_end")
_EXCLUDES = {
    "full_scale": ("end_to_end",),
    "gain": ("end_to_end",),
    "sensitivity": ("sensitivity_table", "end_to_end"),
    "sensitivity_table": ("sensitivity", "end_to_end"),
    "end_to_end": ("full_scale", "gain", "sensitivity", "sensitivity_table"),
}


def option(name):
    """The command line's name of an argument: "full_scale" is --full-scale."""
    return "--" + name.replace("_", "-")


def add_calibration(parser):
    group = parser.add_argument_group("calibration (default: levels re full scale)")
    group.add_argument("--full-scale", metavar="V", help="Peak volts at digital full scale "
                       "(default 1), with --sensitivity or --sensitivity-table")
    group.add_argument("--gain", metavar="G", help="Preamplifier gain in dB (default 0), with "
                       "--sensitivity or --sensitivity-table")
    group.add_argument("--sensitivity", metavar="S",
                       help="Hydrophone sensitivity in dB re 1 V/µPa, such as -170")
    group.add_argument("--sensitivity-table", metavar="FILE",
                       help="CSV lines frequency_hz,sensitivity_db (a header line allowed), "
                       "interpolated linearly and held constant beyond its ends")
    group.add_argument("--end-to-end", metavar="E", help="The level in dB re 1 µPa that digital "
                       "full scale stands for, instead of the hydrophone's figures")


def add_metadata(parser):
    parser.add_argument("--metadata", metavar="FILE",
                        help="The deployment's metadata file (YAML or JSON): title, who, where, "
                        "the calibration; options given here win over it")


def metadata(args):
    """The metadata file --metadata names (a haru._haru.Metadata), or None; HaruError when it
    cannot be read."""
    return None if args.metadata is None else _haru.Metadata(args.metadata)


def add_deployment(parser):
    """-r, --catalog, --no-catalog, -v and PATH..."""
    parser.add_argument("-r", "--recursive", action="store_true",
                        help="Also take the recordings in the directories below those named")
    parser.add_argument("--catalog", metavar="PATH",
                        help="The catalogue of headers to use (default: $HARU_CATALOG, else "
                        "${XDG_CACHE_HOME:-~/.cache}/haru/catalog.sqlite)")
    parser.add_argument("--no-catalog", action="store_true",
                        help="Read every header; keep no catalogue")
    parser.add_argument("-v", "--verbose", action="store_true",
                        help="Say how many files the catalogue knew and how many were opened")
    parser.add_argument("paths", nargs="*", metavar="PATH",
                        help="Recordings, and directories of them")


def decimal(name, text, low=-math.inf, high=math.inf, above=False):
    """The number of an option as the haru tool reads it, or a UsageError with its text."""
    value = None
    if text and text[0] not in "+ \t" and "_" not in text and text.strip() == text:
        try:
            value = float(text)
        except ValueError:
            value = None
    if value is not None and math.isfinite(value):
        if (value > low if above else value >= low) and value <= high:
            return value
    if math.isinf(low) and math.isinf(high):
        raise UsageError(f"{option(name)}: '{text}' is not a number")
    bounds = f"above {_shortest(low)}" if above and math.isinf(high) else (
        f"from {_shortest(low)} to {_shortest(high)}"
    )
    raise UsageError(f"{option(name)}: '{text}' is not a number {bounds}")


def whole(name, text, low, high):
    """A whole number of an option in [low, high], or a UsageError with the tool's text."""
    if text.isascii() and text.isdigit() and low <= int(text) <= high:
        return int(text)
    raise UsageError(f"{option(name)}: '{text}' is not a whole number from {low} to {high}")


def _shortest(value):
    return str(int(value)) if float(value).is_integer() else repr(value)


def calibration_numbers(args):
    """The calibration's numbers, each in its range (what the tool checks as it parses)."""
    ranges = _haru.CALIBRATION_RANGES
    numbers = {}
    if args.full_scale is not None:
        numbers["full_scale"] = decimal("full_scale", args.full_scale, 0, math.inf, above=True)
    for name in ("gain", "sensitivity", "end_to_end"):
        if getattr(args, name) is not None:
            numbers[name] = decimal(name, getattr(args, name), *ranges[name])
    return numbers


def check_exclusions(args):
    """The options that cannot go together, and the paths, as the tool checks them once parsed."""
    given = [name for name in _CALIBRATION if getattr(args, name) is not None]
    for name in given:
        for other in _EXCLUDES[name]:
            if other in given:
                raise UsageError(f"{option(name)} excludes {option(other)}")
    if args.catalog is not None and args.no_catalog:
        raise UsageError("--catalog excludes --no-catalog")


def check_paths(args):
    if not args.paths:
        raise UsageError("PATH is required")


def check_calibration(args, numbers, metadata=None):
    """What goes with what in the calibration, as the tool checks it when it runs: over the
    metadata file's calibration, when one is given."""
    given = metadata.calibration_settings if metadata is not None else {}
    if "end_to_end" in numbers or ("end_to_end" in given and not (
            "sensitivity" in numbers or args.sensitivity_table is not None)):
        return
    hydrophone = ("sensitivity" in numbers or args.sensitivity_table is not None
                  or "sensitivity" in given or "sensitivity_table" in given)
    for name in ("full_scale", "gain"):
        if name in numbers and not hydrophone:
            raise UsageError(f"{option(name)} needs --sensitivity or --sensitivity-table")


def calibration(args, numbers, metadata=None):
    """The calibration of the options, over the metadata file's when one is given; HaruError
    when its table cannot be read."""
    if metadata is not None:
        return Calibration._of(
            metadata.calibration(sensitivity_table=args.sensitivity_table, **numbers))
    return Calibration(sensitivity_table=args.sensitivity_table, **numbers)


def times(args):
    """--from and --to as seconds (None where not given), checked with the tool's texts."""
    found = {}
    for name, text in (("--from", args.start), ("--to", args.stop)):
        if text is not None:
            seconds = _haru.parse_time(text)
            if seconds is None:
                raise UsageError(f"{name}: {_haru.time_text_error(text)}")
            found[name] = seconds
    return found.get("--from"), found.get("--to")


def catalog_of(args):
    """The catalogue argument of the haru.distributed functions: False for --no-catalog."""
    return False if args.no_catalog else args.catalog


def read_text(stats, catalog):
    """What -v says about reading the deployment, as the haru tool says it."""
    path = _catalog_path(catalog)
    where = f"the catalogue {path}" if path else "no catalogue"
    return (f"{stats['files']} files: {stats['from_catalog']} known from {where}, "
            f"{stats['opened']} opened.")
