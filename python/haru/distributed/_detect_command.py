"""python3 -m haru.distributed detect: `haru detect` on a Dask cluster, one UTC day a task, with
the same options, table and exit statuses."""

from .._detect import detect_settings
from . import _command, _options
from ._command import EXIT_FAILED, EXIT_SUCCESS, UsageError
from ._detect import detect

# The options of numbers, with haru detect's defaults.
_NUMBERS = (
    ("threshold", "DB", 10.0, "dB above the noise that the band's power must reach"),
    ("min_duration", "S", 0.1, "Shorter events are left out"),
    ("max_duration", "S", 10.0, "Longer events are left out"),
    ("min_separation", "S", 0.2, "Events closer than this merge into one"),
    ("noise_window", "S", 60.0, "Seconds of the running median that follows the noise, centred"),
)


def add(subcommands):
    parser = subcommands.add_parser(
        "detect",
        help="A band-limited energy detector over a deployment, one UTC day a task",
        description="Find the calls of a deployment with a band-limited energy detector, as a "
        "Raven selection table, on a Dask cluster with one UTC day a task: the table of 'haru "
        "detect' with the same options, byte for byte, written once on this machine.",
    )
    parser.add_argument("--band", metavar="LO-HI", required=True,
                        help="The band in Hz, LO-HI: e.g. 100-400")
    for name, metavar, default, text in _NUMBERS:
        parser.add_argument(_options.option(name), dest=name, metavar=metavar,
                            help=f"{text} (default: {default:g})")
    parser.add_argument("--channel", metavar="N", default="1", help="The channel, from 1")
    parser.add_argument("--from", dest="start", metavar="T",
                        help="Only events that begin at or after this time: ISO 8601 such as "
                        "2003-02-14T12:00Z (UTC unless a zone is given) or seconds since 1970")
    parser.add_argument("--to", dest="stop", metavar="T",
                        help="Only events that begin before this time")
    parser.add_argument("--fft", metavar="N",
                        help="Samples per transform, a power of two (default: the nearest to "
                        "0.1 s)")
    parser.add_argument("-o", "--output", metavar="TABLE", required=True,
                        help="The selection table; - prints it")
    parser.add_argument("-f", "--force", action="store_true", help="Replace an existing table")
    parser.add_argument("-q", "--quiet", action="store_true", help="No progress bar and no summary")
    _command.add_cluster_options(parser, "days computed")
    _options.add_deployment(parser)
    parser.set_defaults(run=run, parser=parser)


def _settings(args):
    """The arguments of haru.distributed.detect that the command line asks for, checked with the
    tool's texts."""
    band = args.band
    numbers = {}
    for name, _, default, _ in _NUMBERS:
        text = getattr(args, name)
        numbers[name] = default if text is None else _options.decimal(name, text)
    channel = _options.whole("channel", args.channel, 1, _options.MAX_CHANNEL)
    fft = None if args.fft is None else _options.whole("fft", args.fft, 1, 1 << 20)
    cluster = _command.cluster_arguments(args)
    _options.check_paths(args)
    start, stop = _options.times(args)
    chosen = {"band": band, **numbers, "channel": channel - 1, "start": start, "stop": stop,
              "fft": fft}
    try:
        detect_settings(**chosen)
    except ValueError as error:
        text = str(error)
        raise UsageError(f"--band: '{args.band}' is not a band in Hz such as 100-400 (low, '-', "
                         "high)" if text.startswith("band: ") else text) from None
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
