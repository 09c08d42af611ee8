"""What every command of ``python3 -m haru.distributed`` shares with the haru tool's: reports as
"haru: FILE: TEXT" lines on standard error, usage errors with a pointer to --help, the exit
statuses, a progress bar on a terminal, and the options that choose the cluster."""

import argparse
import sys
import time

from .. import _haru
from .._errors import HaruError

EXIT_SUCCESS = 0
EXIT_FAILED = 1
EXIT_USAGE = 2
EXIT_SIGNAL = 128  # and the signal's number, as a shell reports a command a signal ended

PROGRAM = "python3 -m haru.distributed"


def report(file, text):
    """A failure or a note, as the haru tool writes them."""
    print(f"haru: {file}: {text}" if file else f"haru: {text}", file=sys.stderr, flush=True)


class UsageError(Exception):
    """A command line that cannot run; its text is what to change."""


class Parser(argparse.ArgumentParser):
    """An argument parser whose errors are one line, "haru: TEXT (see '... --help')", and exit
    status 2."""

    def error(self, message):
        self.exit(EXIT_USAGE, usage_text(self.prog, message))


def usage_text(prog, message):
    return f"haru: {message} (see '{prog} --help')\n"


def add_cluster_options(parser, unit):
    """--scheduler ADDRESS, and --workers N or -j N (the haru tool's --jobs)."""
    parser.add_argument(
        "--scheduler",
        metavar="ADDRESS",
        help="Run on the Dask cluster of this scheduler (tcp://host:8786); its workers must see "
        "the inputs and outputs under the same paths (default: a local cluster)",
    )
    parser.add_argument(
        "--workers",
        metavar="N",
        help=f"Worker processes of the local cluster, {unit} at once (default: cores)",
    )
    parser.add_argument("-j", "--jobs", metavar="N", help="The same as --workers")


def cluster_arguments(args):
    """The cluster the options choose, as haru.distributed's functions take it."""
    given = {"--workers": args.workers, "--jobs": args.jobs}
    given = [(name, value) for name, value in given.items() if value is not None]
    if not given:
        return {"scheduler": args.scheduler, "workers": None}
    name, workers = given[0]
    if len(given) > 1:
        raise UsageError("--jobs: give --workers or --jobs, not both")
    # As the haru tool's --jobs.
    problem = _haru.JOBS_OPTION.rule.problem(workers)
    if problem:
        raise UsageError(f"{name}: {problem}")
    if args.scheduler is not None:
        raise UsageError(
            f"{name}: the cluster of a scheduler has workers of its own; give --scheduler or "
            f"{name}"
        )
    return {"scheduler": args.scheduler, "workers": int(workers)}


class ProgressBar:
    """The haru tool's bar on standard error when it is a terminal: shown after a second, redrawn
    at most ten times a second, cleared at the end. Reports go through it so that they never
    end up inside the bar."""

    _DELAY = 1.0
    _REDRAW = 0.1
    _WIDTH = 40

    def __init__(self, label, enabled):
        self._label = label
        self._active = enabled and sys.stderr.isatty()
        self._start = time.monotonic()
        self._drawn = None

    def update(self, done, total):
        if not self._active:
            return
        now = time.monotonic()
        if now - self._start < self._DELAY or (self._drawn and now - self._drawn < self._REDRAW):
            return
        self._drawn = now
        fraction = 1.0 if total == 0 else min(1.0, done / total)
        filled = int(fraction * self._WIDTH)
        bar = "#" * filled + " " * (self._WIDTH - filled)
        sys.stderr.write(f"\r{self._label} [{bar}] {int(fraction * 100):3d}%")
        sys.stderr.flush()

    def report(self, file, text):
        self.clear()
        report(file, text)

    def clear(self):
        if self._active and self._drawn:
            sys.stderr.write("\r\033[K")
            sys.stderr.flush()
            self._drawn = None


def run_with_progress(label, quiet, work, messages=True):
    """Runs ``work(progress)``, a batch whose `progress(done, total, result)` is called as each
    unit ends, with a progress bar and (unless not `messages`) the units' messages reported as
    they come. Gives what `work` gives, or None after reporting why the batch could not run (a
    HaruError, a scheduler that cannot be reached)."""
    bar = ProgressBar(label, not quiet)

    def progress(done, total, result):
        for file, text in result.messages if messages else ():
            bar.report(file, text)
        bar.update(done, total)

    try:
        return work(progress)
    except HaruError as error:
        bar.report(error.filename, error.text)
    except ConnectionError as error:
        bar.report(None, str(error))
    finally:
        bar.clear()
    return None


def report_removed(directory, removed):
    """Says how many temporary files that killed workers had left were removed, if any."""
    if removed:
        report(
            directory,
            f"Removed {removed} temporary {'file' if removed == 1 else 'files'} that stopped "
            "workers had left.",
        )
