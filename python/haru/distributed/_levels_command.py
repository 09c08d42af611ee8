"""python3 -m haru.distributed levels: `haru levels` on a Dask cluster, UTC days as tasks, with
the same options, files and exit statuses. The files record as their history the `haru levels`
command line that makes them on one machine: this one, without the options that choose the
cluster (--scheduler, --workers, -j), which change nothing in what is written."""

from .. import _haru
from .._errors import HaruError
from . import _command, _options
from ._command import EXIT_FAILED, EXIT_SUCCESS, UsageError
from ._levels import command_text, levels

# Options that change nothing in the files, left out of their history.
_CLUSTER_OPTIONS = ("-j", "--jobs", "--workers", "--scheduler")


def add(subcommands):
    parser = subcommands.add_parser(
        "levels",
        help="Hybrid millidecade spectra of a deployment, UTC days as tasks",
        description="Calibrated one-minute hybrid millidecade spectra of a deployment, one netCDF "
        "file per UTC day, on a Dask cluster with one day a task (days too few for the "
        "cluster's threads in parts of hours): the files of 'haru levels' with the same "
        "options, byte for byte. Each day's file is written once, by one worker; a day whose file was made from the same recordings with the same settings "
        "is left as it is unless -f, so that a rerun computes what is missing.",
        epilog="The files record 'haru levels' with the options given here, less --scheduler, "
        "--workers and -j, as their history: the command that makes the same files on one "
        "machine.",
    )
    _options.add_calibration(parser)
    _options.add_metadata(parser)
    parser.add_argument("--from", dest="start", metavar="T",
                        help="Only the minutes that end after this time: ISO 8601 such as "
                        "2003-02-14T12:00Z (UTC unless a zone is given) or seconds since 1970")
    parser.add_argument("--to", dest="stop", metavar="T",
                        help="Only the minutes that begin before this time")
    parser.add_argument("--channel", metavar="N", help="The channel, from 1")
    parser.add_argument("-o", "--output", metavar="DIR", default=".",
                        help="The directory of the files, made when missing (default: .)")
    parser.add_argument("--prefix", metavar="NAME",
                        help="What the files' names begin with (default: the name of the first "
                        "PATH)")
    parser.add_argument("--decidecades", action="store_true",
                        help="Also decidecade (third-octave, base 10) band levels from 10 Hz, "
                        "tol(time, tol_frequency)")
    parser.add_argument("--broadband", metavar="LO-HI", action="append", default=[],
                        help="Also the sound pressure level of the band from LO to HI Hz, per "
                        "minute (repeatable)")
    parser.add_argument("--percentiles", action="store_true",
                        help="Also write PREFIX_percentiles.csv and PREFIX_percentiles.png over "
                        "the days, on one worker once the days are done")
    parser.add_argument("--by", metavar="hour|day",
                        help="With --percentiles, also the percentile table of every hour or day, "
                        "PREFIX_percentiles_by_hour.csv or _by_day.csv")
    parser.add_argument("-f", "--force", action="store_true",
                        help="Rewrite the days whose files are up to date")
    parser.add_argument("-q", "--quiet", action="store_true", help="No progress bar and no summary")
    _command.add_cluster_options(parser, "days computed")
    _options.add_deployment(parser)
    parser.set_defaults(run=run, parser=parser)


def _settings(args, metadata):
    """The calibration's numbers and the other arguments of haru.distributed.levels that the
    command line asks for (the sensitivity table is read later, as the tool reads it), checked in
    the tool's order: each option's value, the options that exclude each other and the paths,
    then what goes with what (over the metadata file's calibration)."""
    channel = _options.channel(args)
    numbers = _options.calibration_numbers(args)
    broadband = []
    for text in args.broadband:
        try:
            broadband.append(_haru.parse_broadband(text))
        except ValueError as error:
            raise UsageError(f"--broadband: {error}") from None
    problem = None if args.by is None else _haru.percentile_period_problem(args.by)
    if problem:
        raise UsageError(f"--by: {problem}")
    cluster = _command.cluster_arguments(args)
    _options.check_exclusions(args)
    _options.check_paths(args)
    if metadata is _options.UNREAD:
        return numbers, None
    _options.check_calibration(args, numbers, metadata)
    if args.by is not None and not args.percentiles:
        raise UsageError(_haru.BY_NEEDS_PERCENTILES_TEXT)
    start, stop = _options.times(args, ordered=True)
    if args.prefix:  # an empty one, as none: the name of the first path
        problem = _haru.levels_prefix_problem(args.prefix)
        if problem:
            raise UsageError(f"--prefix: {problem}")
    return numbers, {
        "channel": channel - 1,  # from 0 in Python
        "start": start,
        "stop": stop,
        "prefix": args.prefix or None,
        "percentiles": args.percentiles,
        "decidecades": args.decidecades,
        "broadband": broadband,
        "by": args.by,
        "force": args.force,
        "recursive": args.recursive,
        "catalog": _options.catalog_of(args),
        **cluster,
    }


def run(args):
    try:
        metadata, (numbers, settings) = _options.with_metadata(args, _settings)
        calibration = _options.calibration(args, numbers, metadata)
    except HaruError as error:
        _command.report(error.filename, error.text)
        return EXIT_FAILED
    history = command_text(args.argv, _CLUSTER_OPTIONS)
    deployment = _options.read_reported(args, settings["recursive"], settings["catalog"])
    report = _command.run_with_progress(
        "levels",
        args.quiet,
        lambda progress: levels(
            args.paths, args.output, calibration=calibration, metadata=metadata,
            history=history, progress=progress, _deployment=deployment, _tool_texts=True,
            **settings,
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
            for line in _haru.percentile_files_text(args.output, report.prefix, args.by or ""):
                print(line, flush=True)
    return EXIT_SUCCESS if report.ok and not deployment.unreadable() else EXIT_FAILED
