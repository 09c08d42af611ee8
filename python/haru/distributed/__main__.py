"""python3 -m haru.distributed COMMAND ...: the haru tool's batch commands on a Dask cluster."""

import sys

from . import _command, _convert_command
from ._command import EXIT_INTERRUPTED, EXIT_USAGE, Parser, UsageError

# Each command's module adds its parser, with defaults `run` (which gives the exit status) and
# `parser` (itself, for the usage errors found later).
_COMMANDS = (_convert_command,)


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
    try:
        return args.run(args)
    except UsageError as error:
        sys.stderr.write(_command.usage_text(args.parser.prog, error))
        return EXIT_USAGE
    except KeyboardInterrupt:
        return EXIT_INTERRUPTED


if __name__ == "__main__":
    sys.exit(main())
