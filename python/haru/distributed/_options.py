"""The options that the commands over deployments share with the haru tool's: the calibration,
the deployment's paths and catalogue, numbers and times. What each accepts, what excludes and what
needs what, and the texts that refuse them, are the library's (the tool's own rules), through
the binding; this module wires them to argparse's arguments."""

from .. import _haru
from .._calibration import Calibration
from .._deployment import _catalog_path
from . import _command
from ._command import UsageError
from ._levels import read_deployment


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


def number(options, name, text):
    """The value of the option `name` ("--average") given as `text` (None: not given, its
    default), by its rule among `options` (a table of the library's, such as
    _haru.ltsa_number_options()); a UsageError with the tool's text when it takes no such text."""
    for candidate in options:
        if candidate.name == name:
            if text is None:
                return candidate.default
            try:
                return candidate.value(text)
            except ValueError as error:
                raise UsageError(str(error)) from None
    raise KeyError(name)


def channel(args):
    """--channel, from 1 as on the command line."""
    return number([_haru.CHANNEL_OPTION], "--channel", args.channel)


def _calibration_options():
    """The library's calibration options, by the name of their argument ("full_scale")."""
    return {o.name[2:].replace("-", "_"): o for o in _haru.calibration_options()}


def calibration_numbers(args):
    """The calibration's numbers, each in its range (what the tool checks as it parses)."""
    numbers = {}
    for name, rule in _calibration_options().items():
        text = getattr(args, name)
        if text is not None and rule.number is not None:
            problem = rule.number.problem(text)
            if problem:
                raise UsageError(f"{rule.name}: {problem}")
            numbers[name] = rule.number.value(text)
    return numbers


def check_exclusions(args):
    """The options that cannot go together, and the paths, as the tool checks them once parsed."""
    rules = _calibration_options()
    given = [rule.name for name, rule in rules.items() if getattr(args, name) is not None]
    for name in given:
        for other in rules[name[2:].replace("-", "_")].excludes:
            if other in given:
                raise UsageError(f"{name} excludes {other}")
    if args.catalog is not None and args.no_catalog:
        raise UsageError("--catalog excludes --no-catalog")


def check_paths(args):
    if not args.paths:
        raise UsageError("PATH is required")


def check_calibration(args, numbers):
    """What goes with what in the calibration, as the tool checks it when it runs."""
    given = [rule.name for name, rule in _calibration_options().items()
             if getattr(args, name) is not None]
    problem = _haru.calibration_options_problem(given)
    if problem:
        raise UsageError(problem)


def calibration(args, numbers):
    """The calibration of the options; HaruError when its table cannot be read."""
    return Calibration(sensitivity_table=args.sensitivity_table, **numbers)


def times(args, ordered=False):
    """--from and --to as seconds (None where not given), checked with the tool's texts; with
    `ordered`, a --from not before --to is refused too."""
    try:
        window = _haru.window_times(args.start, args.stop, ordered)
    except ValueError as error:
        raise UsageError(str(error)) from None
    return window.start, window.stop


def catalog_of(args):
    """The catalogue argument of the haru.distributed functions: False for --no-catalog."""
    return False if args.no_catalog else args.catalog


def read_reported(args):
    """The deployment of the command line's paths (a haru._haru.Deployment), read as the haru
    tool reads it: the catalogue's notes, with -v what the catalogue knew, and the files that
    cannot be read are reported."""
    catalog = catalog_of(args)
    deployment = read_deployment(args.paths, args.recursive, catalog)
    for note in deployment.notes:
        _command.report(note.file, note.text)
    if args.verbose:
        _command.report(None, _haru.scan_stats_text(deployment.stats, _catalog_path(catalog)))
    for u in deployment.unreadable():
        _command.report(u.file, u.error)
    return deployment
