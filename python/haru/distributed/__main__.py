"""python3 -m haru.distributed COMMAND ...: the haru tool's batch commands on a Dask cluster."""

import logging
import signal
import sys

from . import _command, _convert_command, _detect_command, _levels_command, _ltsa_command
from ._command import EXIT_USAGE, Parser, UsageError

# Each command's module adds its parser, with defaults `run` (which gives the exit status) and
# `parser` (itself, for the usage errors found later); `run` also finds the arguments as given in
# args.argv.
_COMMANDS = (_levels_command, _ltsa_command, _convert_command, _detect_command)


class _Stopped(BaseException):
    """A signal that ends the command: the work stops as for an interrupt (a local cluster is
    stopped, its temporary files removed) and the exit status says which signal it was."""

    def __init__(self, number):
        super().__init__(number)
        self.number = number


def _stop(number, frame):
    raise _Stopped(number)


class _ClosingTimeouts(logging.Filter):
    """Leaves out asyncio's report of a timeout that no one waited for: on a loaded machine the
    Dask client, closing its connections once the batch is over, leaves such futures behind. They
    say nothing about the work (its results are in), and the command's standard error holds the
    haru tool's reports alone."""

    def filter(self, record):
        exception = record.exc_info[1] if record.exc_info else None
        return not (
            record.getMessage().startswith("Future exception was never retrieved")
            and isinstance(exception, TimeoutError)
        )


_CLOSING_TIMEOUTS = _ClosingTimeouts()


def main(argv=None):
    parser = Parser(
        prog=_command.PROGRAM,
        description="The haru tool's batch commands on a Dask cluster: a local cluster of worker "
        "processes by default, or the cluster of a running scheduler (--scheduler ADDRESS), "
        "whose workers see the same files under the same paths.",
    )
    subcommands = parser.add_subparsers(metavar="COMMAND", required=True)
    for command in _COMMANDS:
        command.add(subcommands)
    try:
        args, unknown = parser.parse_known_args(argv)
        if unknown:
            args.parser.error(f"unrecognized arguments: {' '.join(unknown)}")
    except SystemExit as exit:  # argparse's, for --help and usage errors
        return exit.code
    # The command line as given, from the command's name on (what levels records as history).
    args.argv = list(sys.argv[1:] if argv is None else argv)
    for number in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, _stop)
    logging.getLogger("asyncio").addFilter(_CLOSING_TIMEOUTS)
    try:
        return args.run(args)
    except UsageError as error:
        sys.stderr.write(_command.usage_text(args.parser.prog, error))
        return EXIT_USAGE
    except KeyboardInterrupt:
        return _command.EXIT_SIGNAL + signal.SIGINT
    except _Stopped as stopped:
        return _command.EXIT_SIGNAL + stopped.number


if __name__ == "__main__":
    sys.exit(main())
