"""python3 -m haru.distributed convert: `haru convert --to FORMAT IN... DIRECTORY` on a Dask
cluster, with the same options, outputs and exit statuses; outputs that exist are skipped unless
-f."""

from .. import _haru
from . import _command, _options
from ._command import EXIT_FAILED, EXIT_SUCCESS, UsageError
from ._convert import convert


def add(subcommands):
    parser = subcommands.add_parser(
        "convert",
        help="Convert many files into a directory, one file a task",
        description="Convert every input into DIRECTORY as FORMAT on a Dask cluster, one input "
        "a task, with the same outputs as 'haru convert --to FORMAT IN... DIRECTORY'. An output "
        "that exists already is complete (outputs are moved into place only once written) and "
        "is skipped unless -f, so that a rerun converts what is missing.",
        epilog="An input named DEPLOY.001 becomes DEPLOY.001.wav with --to wav; rec.dat becomes "
        "rec.wav.",
    )
    parser.add_argument(
        "--to",
        metavar="FORMAT",
        help="The outputs' format, an extension: wav, flac, dat, ...",
    )
    parser.add_argument(
        "--start-time",
        metavar="T",
        help="Start time of the outputs: ISO 8601 such as 2003-02-14T12:34:56.78Z (UTC unless a "
        "zone such as +09:00 is given) or seconds since 1970",
    )
    parser.add_argument(
        "--allow-same-start",
        action="store_true",
        help="With several inputs, give every output the --start-time (refused otherwise)",
    )
    parser.add_argument("-f", "--force", action="store_true", help="Replace existing outputs")
    parser.add_argument("-q", "--quiet", action="store_true", help="No progress bar")
    _command.add_cluster_options(parser, "files converted")
    parser.add_argument("files", nargs="+", metavar="IN... DIRECTORY", help="Inputs, then the "
                        "output directory")
    parser.set_defaults(run=run, parser=parser)


def _settings(args):
    """(inputs, directory, format, start time, cluster) of the command line, checked in the
    tool's order: the numbers, what goes with what, then the rest."""
    cluster = _command.cluster_arguments(args)
    _options.check_pairs(args, [_haru.ALLOW_SAME_START_PAIR])
    if not args.to:
        raise UsageError(
            "convert here converts batches: give --to FORMAT, the inputs and an output directory"
        )
    if len(args.files) < 2:
        raise UsageError(_haru.BATCH_PATHS_TEXT)
    if args.files[-1] == "-":
        raise UsageError("the outputs go into a directory, not to standard output")
    start_time = None
    if args.start_time is not None:
        start_time = _haru.parse_time(args.start_time)
        if start_time is None:
            raise UsageError("--start-time: " + _haru.time_text_error(args.start_time))
        refusal = _haru.start_time_refusal("x." + args.to) or _haru.same_start_refusal(
            len(args.files) - 1, args.allow_same_start
        )
        if refusal:
            raise UsageError(refusal)
    return args.files[:-1], args.files[-1], args.to, start_time, cluster


def run(args):
    inputs, directory, to, start_time, cluster = _settings(args)
    report = _command.run_with_progress(
        "converting",
        args.quiet,
        lambda progress: convert(
            inputs, directory, to, force=args.force, start_time=start_time,
            allow_same_start=args.allow_same_start, progress=progress, **cluster,
        ),
    )
    if report is None:
        return EXIT_FAILED
    _command.report_removed(directory, report.removed_temporaries)
    skipped = len(report.skipped)
    if skipped:
        _command.report(
            directory,
            "1 of the outputs exists already and was left as it is; give -f to replace it."
            if skipped == 1
            else f"{skipped} of the outputs exist already and were left as they are; give -f to "
            "replace them.",
        )
    for file, text in report.notes:
        _command.report(file, text)
    return EXIT_FAILED if report.failed else EXIT_SUCCESS
