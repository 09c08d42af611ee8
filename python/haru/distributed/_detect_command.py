"""python3 -m haru.distributed detect: `haru detect` on a Dask cluster, one UTC day a task, with
the same options, table and exit statuses."""

from .. import _haru
from .._detect import detect_settings
from . import _command, _options
from ._command import EXIT_FAILED, EXIT_SUCCESS, UsageError
from ._detect import detect

# The options of numbers that set the detector, with their help; their rules and defaults are
# the library's.
_NUMBERS = (
    ("threshold", "DB", "dB above the noise that the band's power must reach"),
    ("min_duration", "S", "Shorter events are left out"),
    ("max_duration", "S", "Longer events are left out"),
    ("min_separation", "S", "Events closer than this merge into one"),
    ("noise_window", "S", "Seconds of the running median that follows the noise, centred"),
)
_RULES = _haru.detect_number_options()


def add(subcommands):
    parser = subcommands.add_parser(
        "detect",
        help="A band-limited energy detector over a deployment, one UTC day a task",
        description="Find the calls of a deployment with a band-limited energy detector, as a "
        "Raven selection table, on a Dask cluster with one UTC day a task: the table of 'haru "
        "detect' with the same options, byte for byte, written once on this machine.",
    )
    parser.add_argument("--band", metavar="LO-HI", help="The band in Hz, LO-HI: e.g. 100-400 "
                        "(required)")
    for name, metavar, text in _NUMBERS:
        default = _options.number(_RULES, _options.option(name), None)
        parser.add_argument(_options.option(name), dest=name, metavar=metavar,
                            help=f"{text} (default: {default:g})")
    parser.add_argument("--channel", metavar="N", help="The channel, from 1")
    parser.add_argument("--from", dest="start", metavar="T",
                        help="Only events that begin at or after this time: ISO 8601 such as "
                        "2003-02-14T12:00Z (UTC unless a zone is given) or seconds since 1970")
    parser.add_argument("--to", dest="stop", metavar="T",
                        help="Only events that begin before this time")
    parser.add_argument("--fft", metavar="N",
                        help="Samples per transform, a power of two (default: the nearest to "
                        "0.1 s)")
    parser.add_argument("-o", "--output", metavar="TABLE",
                        help="The selection table; - prints it (required)")
    parser.add_argument("-f", "--force", action="store_true", help="Replace an existing table")
    parser.add_argument("-q", "--quiet", action="store_true", help="No progress bar and no summary")
    _command.add_cluster_options(parser, "days computed")
    _options.add_deployment(parser)
    parser.set_defaults(run=run, parser=parser)


def _settings(args):
    """The arguments of haru.distributed.detect that the command line asks for, checked with the
    tool's texts."""
    numbers = {}
    for name, _, _ in _NUMBERS:
        numbers[name] = _options.number(_RULES, _options.option(name), getattr(args, name))
    channel = _options.number(_RULES, "--channel", args.channel)
    fft = _options.number(_RULES, "--fft", args.fft)
    cluster = _command.cluster_arguments(args)
    _options.check_required(args, "--band")
    _options.check_required(args, "--output")
    _options.check_exclusions(args)
    _options.check_paths(args)
    problem = _haru.band_option_problem(args.band)
    if problem:
        raise UsageError(problem)
    start, stop = _options.times(args)
    chosen = {"band": args.band, **numbers, "channel": channel - 1, "start": start,
              "stop": stop, "fft": fft}
    try:
        detect_settings(**chosen)
    except ValueError as error:
        raise UsageError(str(error)) from None
    return {**chosen, "force": args.force, "recursive": args.recursive,
            "catalog": _options.catalog_of(args), **cluster}


def run(args):
    settings = _settings(args)
    deployment = _options.read_reported(args, settings["recursive"], settings["catalog"])
    quiet = args.quiet or args.output == "-"
    report = _command.run_with_progress(
        "detect", quiet,
        lambda progress: detect(args.paths, args.output, progress=progress,
                                _deployment=deployment, **settings),
    )
    if report is None:
        return EXIT_FAILED
    for file, text in report.notes:
        _command.report(file, text)
    if not quiet and report.events is not None:
        print(report.summary(), flush=True)
    return EXIT_SUCCESS if report.ok and not deployment.unreadable() else EXIT_FAILED
