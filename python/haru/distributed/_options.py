"""The options that the commands over deployments share with the haru tool's: the calibration,
the deployment's paths and catalogue, numbers and times. What each accepts, what excludes and what
needs what, and the texts that refuse them, are the library's (the tool's own rules), through
the binding; this module wires them to argparse's arguments."""

from .. import _haru
from .._calibration import Calibration
from ._command import UsageError, report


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


# What a command's settings(args, metadata) is given before the metadata file is read: it checks
# what the tool's parser checks and stops there.
UNREAD = object()


def with_metadata(args, settings):
    """(metadata, settings(args, metadata)): the parser's checks first, then the metadata file
    that --metadata names read (a haru._haru.Metadata, or None; HaruError when it cannot be), then
    the checks over it, in the tool's order."""
    settings(args, UNREAD)
    metadata = None if args.metadata is None else _haru.Metadata(args.metadata)
    return metadata, settings(args, metadata)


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


def given(args, name):
    """Whether the command line gave the option `name` ("--no-catalog"); never for one that this
    command line does not take."""
    return getattr(args, name[2:].replace("-", "_"), None) not in (None, False)


def check_pairs(args, pairs):
    """The library's OptionPairs (options that exclude or need others), in their order."""
    for pair in pairs:
        problem = pair.problem(given(args, pair.option), given(args, pair.other))
        if problem:
            raise UsageError(problem)


def check_exclusions(args):
    """The options that cannot go together, as the tool checks them once parsed: the
    calibration's (for the commands that take them), then the deployment's."""
    check_pairs(args, _haru.calibration_option_pairs())
    check_pairs(args, _haru.deployment_option_pairs())


def check_required(args, name):
    """An option the command needs (`name` as "--output"), or PATH, as the tool checks it."""
    if not (args.paths if name == "PATH" else given(args, name)):
        raise UsageError(_haru.required_text(name))


def check_paths(args):
    check_required(args, "PATH")


def check_calibration(args, numbers, metadata=None):
    """What goes with what in the calibration, as the tool checks it when it runs: over the
    metadata file's calibration (a haru._haru.Metadata), when one is given."""
    named = [o.name for o in _haru.calibration_options() if given(args, o.name)]
    problem = _haru.calibration_options_problem(named, metadata)
    if problem:
        raise UsageError(problem)


def calibration(args, numbers, metadata=None):
    """The calibration of the options, over the metadata file's when one is given; HaruError
    when its table cannot be read."""
    if metadata is not None:
        return Calibration._of(
            metadata.calibration(sensitivity_table=args.sensitivity_table, **numbers))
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


def read_reported(args, recursive, catalog):
    """The deployment of the command's paths (a haru._haru.Deployment), read once here, with the
    catalogue's notes, what -v says and the unreadable files reported as the haru tool reports
    them."""
    from ._levels import read_deployment

    deployment = read_deployment(args.paths, recursive, catalog)
    for note in deployment.notes:
        report(note.file, note.text)
    if args.verbose:
        report(None, deployment.stats_text)
    for u in deployment.unreadable():
        report(u.file, u.error)
    return deployment
