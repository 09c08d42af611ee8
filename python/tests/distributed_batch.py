"""A batch of recordings for the tests of haru.distributed, and the haru tool's conversion of the
same batch, whose bytes and messages the distributed runs must give again."""

import os
import subprocess
import time

import psutil

import pytest

from conftest import HEADER_SIZE, bir_header, write_bir8, write_bir16, write_tag

TOOL = os.environ.get("HARU_TOOL")
TIMEOUT = 120  # seconds any process a test starts may run


def write_batch(directory, rng):
    """Recordings of every kind, in `directory`: BIR files of 16-bit samples (one and three
    channels, a numbered name), of 8-bit samples, and a position-tag file (whose position no
    output keeps). Gives their paths."""
    directory.mkdir(parents=True, exist_ok=True)
    return [
        write_bir16(directory / "a.dat", rng.integers(0, 65536, (20000, 1))).path,
        write_bir16(directory / "DEPLOY.001", rng.integers(0, 65536, (5000, 3)), 8000).path,
        write_bir8(directory / "b.002", rng.integers(0, 256, (7000, 2)), rate=500).path,
        write_tag(directory / "c.dat", rng.integers(0, 256, 3000)).path,
    ]


def write_long(path, frames):
    """A BIR file of `frames` frames of silence, sparse on disk: long enough to convert (to
    FLAC, some tenths of a second) that a test can stop its worker in the middle."""
    with open(path, "wb") as f:
        f.write(bir_header(1, 2000, 2))
        f.truncate(HEADER_SIZE + 2 * frames)
    return path


def files_in(directory):
    """Every entry of the directory, hidden ones included, with its bytes."""
    return {entry.name: entry.read_bytes() for entry in sorted(directory.iterdir())}


def messages_of(stderr):
    """The tool's "haru: FILE: TEXT" lines as (file, text) pairs."""
    pairs = []
    for line in stderr.splitlines():
        assert line.startswith("haru: "), line
        file, _, text = line[len("haru: ") :].partition(": ")
        pairs.append((file, text))
    return pairs


def tool_convert(cwd, inputs, output_dir, to, *options):
    """`haru convert -q --to TO [options] INPUTS OUTPUT_DIR` run in `cwd`: (exit status, the
    messages, the outputs)."""
    if TOOL is None:
        pytest.skip("the haru tool is not built")
    (cwd / output_dir).mkdir()
    done = subprocess.run(
        [TOOL, "convert", "-q", "--to", to, *options, *map(str, inputs), str(output_dir)],
        cwd=cwd,
        capture_output=True,
        text=True,
        timeout=TIMEOUT,
    )
    return done.returncode, messages_of(done.stderr), files_in(cwd / output_dir)


def tool_levels(cwd, arguments, output_dir="out"):
    """`haru levels ARGUMENTS` run in `cwd`, its files in `output_dir`, which is then moved aside
    (as `reference` does): (exit status, the messages, the files, what it printed)."""
    if TOOL is None:
        pytest.skip("the haru tool is not built")
    done = subprocess.run(
        [TOOL, "levels", *map(str, arguments)], cwd=cwd, capture_output=True, text=True,
        timeout=TIMEOUT,
    )
    outputs = files_in(cwd / output_dir) if (cwd / output_dir).is_dir() else {}
    if (cwd / output_dir).is_dir():
        (cwd / output_dir).rename(cwd / f"{output_dir}.tool")
    return done.returncode, messages_of(done.stderr), outputs, done.stdout


def reference(cwd, inputs, output_dir, to, *options):
    """What the tool gives for the batch into `output_dir`, which is then moved aside so that
    a distributed run can write into a directory of the same name (and so be reported under the
    same names)."""
    status, messages, outputs = tool_convert(cwd, inputs, output_dir, to, *options)
    (cwd / output_dir).rename(cwd / f"{output_dir}.tool")
    (cwd / output_dir).mkdir()
    return status, messages, outputs


def holder(pids, path):
    """The process among `pids` that has `path` open, or None."""
    for pid in pids:
        try:
            for fd in os.listdir(f"/proc/{pid}/fd"):
                if os.readlink(f"/proc/{pid}/fd/{fd}") == str(path):
                    return pid
        except OSError:
            continue
    return None


def worker_processes():
    """The worker processes (and nannies) this process has started."""
    children = psutil.Process().children(recursive=True)
    return {p.pid for p in children if any("spawn_main" in part for part in p.cmdline())}


def fails_once(marker):
    """A unit's work that raises the first time it runs for `marker` (a path it then creates)
    and is done the next time."""
    if not os.path.exists(marker):
        open(marker, "w").close()
        raise OSError(f"{marker} was not there")
    return "done", []


def runs_when_told(shared, started, go):
    """A unit's work that writes its process's id to `started`, waits (as long as a test may)
    for `go` to exist and is done, with `shared` as its message."""
    with open(started, "w") as f:
        f.write(str(os.getpid()))
    deadline = time.monotonic() + TIMEOUT
    while not os.path.exists(go) and time.monotonic() < deadline:
        time.sleep(0.01)
    return "done", [("shared", shared)]
