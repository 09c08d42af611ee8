"""python3 -m haru.distributed levels: `haru levels` on a Dask cluster, one UTC day a task, with
the same options, files and exit statuses. The files record as their history the `haru levels`
command line that makes them on one machine: this one, without the options that choose the
cluster (--scheduler, --workers, -j), which change nothing in what is written."""

import math
import os

from .. import _haru
from .._calibration import Calibration
from .._errors import HaruError
from . import _command
from ._command import EXIT_FAILED, EXIT_SUCCESS, UsageError
from .._deployment import _catalog_path
from ._levels import command_text, levels, read_deployment

_MAX_CHANNEL = 65535  # as the haru tool's --channel
# Options that change nothing in the files, left out of their history.
_CLUSTER_OPTIONS = ("-j", "--jobs", "--workers", "--scheduler")
# The calibration options that cannot go together, in the order the tool checks them.
_CALIBRATION = ("full_scale", "gain", "sensitivity", "sensitivity_table", "end_to_end")
_EXCLUDES = {
    "full_scale": ("end_to_end",),
    "gain": ("end_to_end",),
    "sensitivity": ("sensitivity_table", "end_to_end"),
    "sensitivity_table": ("sensitivity", "end_to_end"),
    "end_to_end": ("full_scale", "gain", "sensitivity", "sensitivity_table"),
}


def _option(name):
    return "--" + name.replace("_", "-")


def add(subcommands):
    parser = subcommands.add_parser(
        "levels",
        help="Hybrid millidecade spectra of a deployment, one UTC day a task",
        description="Calibrated one-minute hybrid millidecade spectra of a deployment, one netCDF "
        "file per UTC day, on a Dask cluster with one day a task: the files of 'haru levels' "
        "with the same options, byte for byte. Each day's file is written by the worker that "
        "computes it; a day whose file was made from the same recordings with the same settings "
        "is left as it is unless -f, so that a rerun computes what is missing.",
        epilog="The files record 'haru levels' with the options given here, less --scheduler, "
        "--workers and -j, as their history: the command that makes the same files on one "
        "machine.",
    )
    calibration = parser.add_argument_group("calibration (default: levels re full scale)")
    calibration.add_argument("--full-scale", metavar="V",
                             help="Peak volts at digital full scale (default 1), with "
                             "--sensitivity or --sensitivity-table")
    calibration.add_argument("--gain", metavar="G", help="Preamplifier gain in dB (default 0), "
                             "with --sensitivity or --sensitivity-table")
    calibration.add_argument("--sensitivity", metavar="S",
                             help="Hydrophone sensitivity in dB re 1 V/µPa, such as -170")
    calibration.add_argument("--sensitivity-table", metavar="FILE",
                             help="CSV lines frequency_hz,sensitivity_db (a header line "
                             "allowed), interpolated linearly and held constant beyond its ends")
    calibration.add_argument("--end-to-end", metavar="E",
                             help="The level in dB re 1 µPa that digital full scale stands for, "
                             "instead of the hydrophone's figures")
    parser.add_argument("--from", dest="start", metavar="T",
                        help="Only the minutes that end after this time: ISO 8601 such as "
                        "2003-02-14T12:00Z (UTC unless a zone is given) or seconds since 1970")
    parser.add_argument("--to", dest="stop", metavar="T",
                        help="Only the minutes that begin before this time")
    parser.add_argument("--channel", metavar="N", default="1", help="The channel, from 1")
    parser.add_argument("-o", "--output", metavar="DIR", default=".",
                        help="The directory of the files, made when missing (default: .)")
    parser.add_argument("--prefix", metavar="NAME",
                        help="What the files' names begin with (default: the name of the first "
                        "PATH)")
    parser.add_argument("--percentiles", action="store_true",
                        help="Also write PREFIX_percentiles.csv and PREFIX_percentiles.png over "
                        "the days, on one worker once the days are done")
    parser.add_argument("-f", "--force", action="store_true",
                        help="Rewrite the days whose files are up to date")
    parser.add_argument("-q", "--quiet", action="store_true", help="No progress bar and no summary")
    parser.add_argument("-r", "--recursive", action="store_true",
                        help="Also take the recordings in the directories below those named")
    parser.add_argument("--catalog", metavar="PATH",
                        help="The catalogue of headers to use (default: $HARU_CATALOG, else "
                        "${XDG_CACHE_HOME:-~/.cache}/haru/catalog.sqlite)")
    parser.add_argument("--no-catalog", action="store_true",
                        help="Read every header; keep no catalogue")
    parser.add_argument("-v", "--verbose", action="store_true",
                        help="Say how many files the catalogue knew and how many were opened")
    _command.add_cluster_options(parser, "days computed")
    parser.add_argument("paths", nargs="*", metavar="PATH",
                        help="Recordings, and directories of them")
    parser.set_defaults(run=run, parser=parser)


def _decimal(name, text, low, high, above=False):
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
    bounds = f"above {_shortest(low)}" if above and math.isinf(high) else (
        f"from {_shortest(low)} to {_shortest(high)}"
    )
    raise UsageError(f"{_option(name)}: '{text}' is not a number {bounds}")


def _shortest(value):
    return str(int(value)) if float(value).is_integer() else repr(value)


def _numbers(args):
    """The calibration's numbers, each in its range, as the haru tool reads them."""
    ranges = _haru.CALIBRATION_RANGES
    numbers = {}
    if args.full_scale is not None:
        numbers["full_scale"] = _decimal("full_scale", args.full_scale, 0, math.inf, above=True)
    for name in ("gain", "sensitivity", "end_to_end"):
        if getattr(args, name) is not None:
            numbers[name] = _decimal(name, getattr(args, name), *ranges[name])
    return numbers


def _settings(args):
    """The calibration's numbers and the other arguments of haru.distributed.levels that the
    command line asks for (the sensitivity table is read later, as the tool reads it), checked in
    the tool's order: each option's value, the options that exclude each other and the paths,
    then what goes with what."""
    channel = args.channel
    if not (channel.isascii() and channel.isdigit() and 1 <= int(channel) <= _MAX_CHANNEL):
        raise UsageError(f"--channel: '{channel}' is not a whole number from 1 to {_MAX_CHANNEL}")
    numbers = _numbers(args)
    cluster = _command.cluster_arguments(args)
    given = [name for name in _CALIBRATION if getattr(args, name) is not None]
    for name in given:
        for other in _EXCLUDES[name]:
            if other in given:
                raise UsageError(f"{_option(name)} excludes {_option(other)}")
    if args.catalog is not None and args.no_catalog:
        raise UsageError("--catalog excludes --no-catalog")
    if not args.paths:
        raise UsageError("PATH is required")
    hydrophone = "sensitivity" in numbers or args.sensitivity_table is not None
    for name in ("full_scale", "gain"):
        if name in numbers and not hydrophone:
            raise UsageError(f"{_option(name)} needs --sensitivity or --sensitivity-table")
    times = {}
    for option, text in (("--from", args.start), ("--to", args.stop)):
        if text is not None:
            seconds = _haru.parse_time(text)
            if seconds is None:
                raise UsageError(f"{option}: {_haru.time_text_error(text)}")
            times[option] = seconds
    if not times.get("--from", -math.inf) < times.get("--to", math.inf):
        raise UsageError(f"--from {args.start or ''} is not before --to {args.stop or ''}")
    if args.prefix:  # an empty one, as none: the name of the first path
        problem = _haru.levels_prefix_problem(args.prefix)
        if problem:
            raise UsageError(f"--prefix: {problem}")
    return numbers, {
        "channel": int(channel),
        "start": times.get("--from"),
        "stop": times.get("--to"),
        "prefix": args.prefix or None,
        "percentiles": args.percentiles,
        "force": args.force,
        "recursive": args.recursive,
        "catalog": False if args.no_catalog else args.catalog,
        **cluster,
    }


def run(args):
    numbers, settings = _settings(args)
    try:
        calibration = Calibration(sensitivity_table=args.sensitivity_table, **numbers)
    except HaruError as error:
        _command.report(error.filename, error.text)
        return EXIT_FAILED
    history = command_text(args.argv, _CLUSTER_OPTIONS)
    deployment = read_deployment(args.paths, settings["recursive"], settings["catalog"])
    for file, text in deployment.notes:
        _command.report(file, text)
    if args.verbose:
        _command.report(None, _read_text(deployment.stats, settings["catalog"]))
    for file, text in deployment.unreadable():
        _command.report(file, text)
    report = _command.run_with_progress(
        "levels",
        args.quiet,
        lambda progress: levels(
            args.paths, args.output, calibration=calibration, history=history,
            progress=progress, _deployment=deployment, **settings,
        ),
    )
    if report is None:
        return EXIT_FAILED
    for file, text in report.notes:
        _command.report(file, text)
    _command.report_removed(args.output, report.removed_temporaries)
    if not args.quiet:
        print(report.summary(), flush=True)
        if report.percentiles:
            print(f"percentiles in {report.percentiles[0]} and {report.percentiles[1]}",
                  flush=True)
    return EXIT_SUCCESS if report.ok and not deployment.unreadable() else EXIT_FAILED


def _read_text(stats, catalog):
    """What -v says about reading the deployment, as the haru tool says it."""
    path = _catalog_path(catalog)
    where = f"the catalogue {path}" if path else "no catalogue"
    return (f"{stats['files']} files: {stats['from_catalog']} known from {where}, "
            f"{stats['opened']} opened.")
