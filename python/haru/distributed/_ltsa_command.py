"""python3 -m haru.distributed ltsa: `haru ltsa` with the averages computed on a Dask cluster, one
member file a task, into the catalogue; then the picture is drawn here from the catalogue alone,
the same picture as `haru ltsa` draws, with the same options, messages and exit statuses.
--cache-only brings the catalogue up to date and draws nothing."""

import sys

from .. import _haru
from .._errors import HaruError
from . import _command, _options
from ._command import EXIT_FAILED, EXIT_SUCCESS, UsageError
from ._ltsa import ltsa_cache


def add(subcommands):
    parser = subcommands.add_parser(
        "ltsa",
        help="The long-term spectral average of a deployment, one file's averages a task",
        description="Draw the long-term spectral average of a deployment as 'haru ltsa' draws "
        "it, the averages of its files computed on a Dask cluster, one file a task, and kept in "
        "the catalogue, which every worker must reach under the same path; the picture is then "
        "drawn here from the catalogue without reading samples. --cache-only fills the "
        "catalogue and draws nothing, for a 'haru ltsa' later (of any window, calibration or "
        "look with the same --average, --resolution and --channel).",
    )
    parser.add_argument("-o", "--output", metavar="OUT.png|OUT.svg|OUT.pdf|-",
                        help="The picture to write: its extension chooses PNG, SVG or PDF; - "
                        "writes PNG to standard output")
    parser.add_argument("--cache-only", action="store_true",
                        help="Only bring the catalogue's averages up to date; no picture")
    parser.add_argument("--average", metavar="S", help="Seconds per average")
    parser.add_argument("--resolution", metavar="HZ", help="Width of a frequency bin in Hz "
                        "(default: 1 Hz below 10 kHz, else a thousandth of the rate)")
    _options.add_calibration(parser)
    _options.add_metadata(parser)
    parser.add_argument("--from", dest="start", metavar="T", help="The picture's start: ISO "
                        "8601 such as 2003-02-14T12:00Z (UTC unless a zone is given) or seconds "
                        "since 1970 (default: the first recording's start)")
    parser.add_argument("--to", dest="stop", metavar="T",
                        help="The picture's end (default: the last recording's end)")
    parser.add_argument("--fmin", metavar="HZ", help="Lowest frequency drawn in Hz (default: 0, "
                        "or the finest bin width on a logarithmic axis)")
    parser.add_argument("--fmax", metavar="HZ",
                        help="Highest frequency drawn in Hz (default: half the rate)")
    parser.add_argument("--log-frequency", action="store_true",
                        help="A logarithmic frequency axis")
    parser.add_argument("--channel", metavar="N", help="The channel, from 1")
    parser.add_argument("--min-db", metavar="DB",
                        help="Bottom of the colour scale in dB (default: automatic)")
    parser.add_argument("--max-db", metavar="DB",
                        help="Top of the colour scale in dB (default: automatic)")
    parser.add_argument("--width", metavar="PX", help="Width of the plot area in pixels")
    parser.add_argument("--height", metavar="PX", help="Height of the plot area in pixels")
    parser.add_argument("--colormap", metavar="NAME", help="The colours: viridis or magma")
    parser.add_argument("-f", "--force", action="store_true", help="Replace an existing picture")
    parser.add_argument("-q", "--quiet", action="store_true", help="No progress bar")
    _command.add_cluster_options(parser, "files computed")
    _options.add_deployment(parser)
    parser.set_defaults(run=run, parser=parser)


def _settings(args, metadata):
    """The picture's settings and the calibration's numbers, checked in the tool's order: the
    numbers by the library's rules of haru ltsa's options (defaults included), the calibration's
    after --resolution, as the tool lists them; what goes with what over the metadata file's
    calibration."""
    numbers = {}
    for option in _haru.ltsa_number_options():
        name = option.name[2:].replace("-", "_")
        numbers[name] = _options.number([option], option.name, getattr(args, name))
        if option.name == "--resolution":
            calibration = _options.calibration_numbers(args)
    cluster = _command.cluster_arguments(args)
    if not args.cache_only:
        _options.check_required(args, "--output")
    if args.output is not None and args.cache_only:
        raise UsageError("--cache-only draws no picture; give --cache-only or --output")
    _options.check_exclusions(args)
    _options.check_paths(args)
    if metadata is _options.UNREAD:
        return None, calibration, cluster, None
    _options.check_calibration(args, calibration, metadata)
    start, stop = _options.times(args)
    picture = _haru.LtsaPicture(**numbers, start=start, stop=stop,
                                log_frequency=args.log_frequency, colormap=args.colormap)
    problem = picture.problem()
    if problem:
        raise UsageError(problem)
    if args.output is not None:
        problem = _haru.picture_output_problem(args.output, _stdout_is_terminal())
        if problem:
            raise UsageError(problem)
    return picture, calibration, cluster, {
        "average": numbers["average"], "resolution": numbers["resolution"],
        "channel": numbers["channel"] - 1, "start": start, "stop": stop}


def _stdout_is_terminal():
    return sys.stdout.isatty()


def run(args):
    try:
        metadata, (picture, numbers, cluster, averages) = _options.with_metadata(args, _settings)
        calibration = _options.calibration(args, numbers, metadata)
        prepared = None if args.cache_only else _haru.prepare_picture(args.output, args.force)
    except HaruError as error:
        _command.report(error.filename, error.text)
        return EXIT_FAILED
    catalog = _options.catalog_of(args)
    deployment = _options.read_reported(args, args.recursive, catalog)
    unreadable = deployment.unreadable()
    if deployment.members == 0:
        _command.report(None, _haru.NO_RECORDINGS_TEXT)
        return EXIT_FAILED
    path = deployment.catalog or ""  # none after a refusal, which the scan said
    failed = bool(unreadable)
    refusal = _haru.ltsa_members(deployment, averages["average"], averages["resolution"],
                                 averages["channel"] + 1, averages["start"],
                                 averages["stop"]).refusal
    if refusal and args.cache_only:
        _command.report(None, refusal)
        return EXIT_FAILED
    # Settings that do not fit the recordings are refused by the drawing, as haru ltsa refuses
    # them.
    if path and not refusal:
        # Without a catalogue there is nothing to share: the picture is drawn here alone, as
        # haru ltsa --no-catalog draws it.
        # Drawing, what the units could not compute is tried again and reported by the drawing.
        report = _command.run_with_progress(
            "ltsa",
            args.quiet,
            lambda progress: ltsa_cache(args.paths, catalog=path, progress=progress,
                                        _deployment=deployment, **averages, **cluster),
            messages=args.cache_only,
        )
        if report is None:
            return EXIT_FAILED
        for file, text in report.notes:
            _command.report(file, text)
        if args.cache_only:
            failed = failed or not report.ok
    elif args.cache_only:
        _command.report(None, "There is no catalogue to keep the averages in"
                        + (" (--no-catalog)." if args.no_catalog else "."))
        return EXIT_FAILED
    if args.cache_only:
        return EXIT_FAILED if failed else EXIT_SUCCESS
    drawing = _haru.draw_ltsa(deployment, prepared, picture, calibration._calibration, args.paths,
                              path, cluster.get("workers") or 0, metadata)
    for message in drawing.messages:
        _command.report(message.file, message.text)
    if not drawing.drawn:
        _command.report(args.output, drawing.error)
        return EXIT_FAILED
    if drawing.left_out:
        _command.report(args.output, drawing.left_out_text)
    if args.verbose:
        _command.report(None, drawing.sources_text)
    return EXIT_FAILED if failed or drawing.messages or drawing.left_out else EXIT_SUCCESS
