"""python3 -m haru.distributed convert and levels against a Dask scheduler and two workers started
as the commands dask-scheduler and dask-worker on 127.0.0.1: every output byte, message, exit
status and summary as the haru tool's; and their usage errors, as the tool's."""

import json
import os
import signal
import subprocess
import sys
import time

import pytest

import psutil

from conftest import bir_header, write_deployment
from distributed_batch import (
    TIMEOUT,
    TOOL,
    files_in,
    messages_of,
    reference,
    tool_levels,
    write_batch,
    write_long,
)
from haru.distributed.__main__ import main


def start(command, log):
    """A process of its own session (its children with it), its output in `log`."""
    with open(log, "wb") as out:
        return subprocess.Popen(
            command, stdout=out, stderr=subprocess.STDOUT, start_new_session=True
        )


def stop(process):
    """Stops the process and its children: asked first, then killed."""
    for sig, wait in ((signal.SIGTERM, 20), (signal.SIGKILL, TIMEOUT)):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            pass
        try:
            process.wait(timeout=wait)
            return
        except subprocess.TimeoutExpired:
            continue


def address_of(scheduler_file, scheduler):
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline and scheduler.poll() is None:
        try:
            return json.loads(scheduler_file.read_text())["address"]
        except (FileNotFoundError, ValueError, KeyError):
            time.sleep(0.05)
    pytest.fail("dask-scheduler did not start")


@pytest.fixture(scope="module")
def scheduler(tmp_path_factory):
    """The address of a scheduler with two workers of one thread each, all on 127.0.0.1, the
    scheduler on a port the system chose."""
    directory = tmp_path_factory.mktemp("cluster")
    scheduler_file = directory / "scheduler.json"
    processes = []
    try:
        processes.append(
            start(
                ["dask-scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                 "--dashboard-address", "127.0.0.1:0", "--scheduler-file", str(scheduler_file)],
                directory / "scheduler.log",
            )
        )
        address = address_of(scheduler_file, processes[0])
        for name in ("one", "two"):
            processes.append(
                start(
                    ["dask-worker", address, "--host", "127.0.0.1", "--nthreads", "1",
                     "--no-dashboard", "--name", name],
                    directory / f"worker-{name}.log",
                )
            )
        yield address
    finally:
        for process in reversed(processes):
            stop(process)


def distributed(cwd, command, *arguments):
    """`python3 -m haru.distributed COMMAND ARGUMENTS` in `cwd`: (exit status, messages, what it
    printed)."""
    done = subprocess.run(
        [sys.executable, "-m", "haru.distributed", command, *map(str, arguments)],
        cwd=cwd,
        capture_output=True,
        text=True,
        timeout=TIMEOUT,
    )
    return done.returncode, messages_of(done.stderr), done.stdout


def distributed_convert(cwd, *arguments):
    return distributed(cwd, "convert", *arguments)[:2]


@pytest.mark.parametrize(
    "to, options, failing",
    [
        ("wav", [], []),
        ("flac", [], ["in/short.dat", "in/missing.dat", "in/sub/a.dat"]),
        ("dat", ["--start-time", "2003-02-14T00:00:00.5Z", "--allow-same-start"], []),
    ],
)
def test_the_command_on_a_scheduler_gives_the_tools_bytes(
    scheduler, tmp_path, rng, to, options, failing
):
    inputs = [path.relative_to(tmp_path) for path in write_batch(tmp_path / "in", rng)]
    (tmp_path / "in" / "short.dat").write_bytes(bir_header(1, 1000, 2)[:100])
    (tmp_path / "in" / "sub").mkdir()
    (tmp_path / "in" / "sub" / "a.dat").write_bytes((tmp_path / "in" / "a.dat").read_bytes())
    inputs += failing
    status, expected, outputs = reference(tmp_path, inputs, "out", to, *options)
    got = distributed_convert(tmp_path, "--scheduler", scheduler, "-q", "--to", to, *options,
                              *inputs, "out")
    assert got[0] == status == (1 if failing else 0)
    assert sorted(got[1]) == sorted(expected)
    assert files_in(tmp_path / "out") == outputs

    if failing:
        # Again: the outputs that are there are left alone, the failures fail again.
        again = distributed_convert(tmp_path, "--scheduler", scheduler, "--to", to, *options,
                                    *inputs, "out")
        skipped = len(inputs) - len(failing)
        assert again[0] == status
        assert sorted(again[1]) == sorted(
            [m for m in expected if m[0] in failing]
            + [("out", f"{skipped} of the outputs exist already and were left as they are; give "
                "-f to replace them.")]
        )
        assert files_in(tmp_path / "out") == outputs


@pytest.mark.parametrize(
    "options, failing",
    [
        (["--sensitivity", "-170", "--percentiles", "--by", "day", "--prefix", "site"], False),
        (["--end-to-end", "166", "--channel", "2", "--from", "2003-02-14T22:00Z"], True),
        # The metadata file's attributes and calibration, its full scale under --gain.
        (["--metadata", "meta.yaml", "--gain", "6", "--decidecades", "--broadband", "10-40",
          "--percentiles", "--by", "hour"], False),
    ],
)
def test_levels_on_a_scheduler_gives_the_tools_files(scheduler, tmp_path, rng, options, failing):
    """Day files, percentiles, messages, summary and exit status as `haru levels` with the same
    options gives them; the history the files keep is that command line, less --scheduler."""
    (tmp_path / "meta.yaml").write_text(
        "title: Pier 7\nposition: {latitude: -33.85, longitude: 151.25}\n"
        "calibration: {sensitivity: -170, full_scale: 2}\n")
    files = [
        ("A.000", 20 * 3600, 6 * 3600 * 100, 100, 2),
        ("A.001", 50 * 3600, 3600 * 100, 100, 2),
    ]
    if failing:  # the third day changes its rate, and a file cannot be read
        files.append(("B.000", 51 * 3600, 60 * 200, 200, 2))
        (tmp_path / "dep").mkdir()
        (tmp_path / "dep" / "short.dat").write_bytes(bir_header(2, 100, 2)[:100])
    write_deployment(tmp_path / "dep", files, rng)
    arguments = [*options, "--no-catalog", "-o", "out", "dep"]
    status, expected, outputs, printed = tool_levels(tmp_path, arguments)
    got = distributed(tmp_path, "levels", "--scheduler", scheduler, *arguments)
    assert got[0] == status == (1 if failing else 0)
    assert sorted(got[1]) == sorted(expected)
    assert got[2] == printed
    assert files_in(tmp_path / "out") == outputs

    # Again: every day is up to date, as the tool would say.
    again = distributed(tmp_path, "levels", *arguments, "--scheduler", scheduler)
    assert again[0] == status
    assert again[2].splitlines()[0].startswith(f"0 day files written, {2 if failing else 3} up")
    assert files_in(tmp_path / "out") == outputs


def test_ltsa_on_a_scheduler_draws_the_tools_picture(scheduler, tmp_path, rng):
    """The averages computed by the workers into the catalogue, the picture drawn from it: the
    bytes, messages and exit status of haru ltsa with a catalogue of its own; --cache-only leaves
    haru ltsa nothing to compute."""
    files = [("A.000", 0, 3600 * 100, 100, 1), ("A.001", 7200, 3600 * 100, 100, 1)]
    write_deployment(tmp_path / "dep", files, rng)
    (tmp_path / "dep" / "short.dat").write_bytes(bir_header(1, 100, 2)[:100])
    # The metadata file's title names the deployment in the picture; its calibration under
    # --gain.
    (tmp_path / "meta.yaml").write_text("title: Pier 7\ncalibration: {sensitivity: -170}\n")
    options = ["--average", "30", "--log-frequency", "--fmin", "1", "--metadata", "meta.yaml",
               "--gain", "6", "dep"]

    def ltsa(command, catalog, picture):
        return command(tmp_path, "ltsa", "--catalog", catalog, "-o", picture, *options)

    alone = ltsa(lambda cwd, *a: tool(cwd, *a), "alone.sqlite", "alone.png")
    got = ltsa(lambda cwd, *a: distributed(cwd, *a, "--scheduler", scheduler), "shared.sqlite",
               "pic.png")
    assert got[0] == alone[0] == 1  # the unreadable file
    assert got[1] == alone[1]
    assert (tmp_path / "pic.png").read_bytes() == (tmp_path / "alone.png").read_bytes()
    untitled = tool(tmp_path, "ltsa", "--catalog", "alone.sqlite", "-o", "untitled.png",
                    "--average", "30", "--log-frequency", "--fmin", "1", "--sensitivity", "-170",
                    "--gain", "6", "dep")
    assert untitled[0] == 1
    assert (tmp_path / "untitled.png").read_bytes() != (tmp_path / "alone.png").read_bytes()

    filled = distributed(tmp_path, "ltsa", "--scheduler", scheduler, "--cache-only",
                         "--catalog", "filled.sqlite", "--average", "30", "dep")
    assert filled[0] == 1 and filled[1] == [("dep/short.dat", alone[1][0][1])]
    later = tool(tmp_path, "ltsa", "-v", "--catalog", "filled.sqlite", "-o", "later.png",
                 *options)
    assert ("Averages of 2 files", "0 computed from samples, 2 from the catalogue.") in later[1]
    assert (tmp_path / "later.png").read_bytes() == (tmp_path / "alone.png").read_bytes()

    # A file that is no catalogue: said once, the picture drawn without one, nothing beside it.
    (tmp_path / "notes").mkdir()
    (tmp_path / "notes" / "notes.txt").write_text("field notes\n")
    refusal = ("notes/notes.txt", "Not a haru catalogue (not an SQLite database): nothing was "
               "changed. Going on without the catalogue.")
    for command, picture in ((tool, "refused.png"),
                             (lambda cwd, *a: distributed(cwd, *a, "--scheduler", scheduler),
                              "refused_distributed.png")):
        refused = ltsa(command, "notes/notes.txt", picture)
        assert refused[0] == 1
        assert refused[1] == [refusal, *alone[1]]
        assert (tmp_path / picture).read_bytes() == (tmp_path / "alone.png").read_bytes()
    cached = distributed(tmp_path, "ltsa", "--scheduler", scheduler, "--cache-only",
                         "--catalog", "notes/notes.txt", "--average", "30", "dep")
    assert cached[0] == 1
    assert cached[1][0] == refusal
    assert cached[1][-1] == ("There is no catalogue to keep the averages in.", "")
    assert os.listdir(tmp_path / "notes") == ["notes.txt"]
    assert (tmp_path / "notes" / "notes.txt").read_text() == "field notes\n"


def tool(cwd, *arguments):
    """`haru ARGUMENTS` in `cwd`: (exit status, messages, what it printed)."""
    if TOOL is None:
        pytest.skip("the haru tool is not built")
    done = subprocess.run([TOOL, *map(str, arguments)], cwd=cwd, capture_output=True, text=True,
                          timeout=TIMEOUT)
    return done.returncode, messages_of(done.stderr), done.stdout


def test_a_stopped_command_stops_its_cluster_and_leaves_only_whole_outputs(tmp_path):
    """SIGTERM in the middle of a batch on a local cluster: the command ends with 128 + 15, its
    workers end, and what it leaves in the output directory are whole outputs, nothing else."""
    inputs = [write_long(tmp_path / f"long{i}.dat", 12_000_000).name for i in range(4)]
    _, _, outputs = reference(tmp_path, inputs, "out", "flac")
    command = subprocess.Popen(
        [sys.executable, "-m", "haru.distributed", "convert", "-q", "--workers", "2", "--to",
         "flac", *inputs, "out"],
        cwd=tmp_path,
        stderr=subprocess.PIPE,
        text=True,
    )
    try:
        deadline = time.monotonic() + TIMEOUT
        while not any(p.name.startswith(".") for p in (tmp_path / "out").iterdir()):
            assert command.poll() is None and time.monotonic() < deadline, "no file was begun"
            time.sleep(0.005)
        workers = psutil.Process(command.pid).children(recursive=True)
        command.send_signal(signal.SIGTERM)
        assert command.wait(timeout=TIMEOUT) == 128 + signal.SIGTERM
    finally:
        if command.poll() is None:
            command.kill()
            command.wait()
    assert command.stderr.read() == ""
    _, alive = psutil.wait_procs(workers, timeout=TIMEOUT)
    assert not alive
    left = files_in(tmp_path / "out")
    assert all(outputs.get(name) == data for name, data in left.items()), sorted(left)


def usage_text(stderr, command):
    """The text of a usage error: one line, with a pointer to the command's --help."""
    line, end = stderr.rstrip("\n"), f" (see '{command} --help')"
    assert stderr.count("\n") == 1 and line.startswith("haru: ") and line.endswith(end), stderr
    return line[len("haru: ") : -len(end)]


@pytest.mark.parametrize(
    "arguments, as_the_tool",
    [
        (["--to", "wav", "a.dat"], True),
        (["--to", "wav", "-j", "0", "a.dat", "out"], True),
        (["--to", "wav", "--jobs", "x", "a.dat", "out"], True),
        (["--to", "w64", "--start-time", "2003-02-14", "a.dat", "out"], True),
        (["--to", "wav", "--start-time", "yesterday", "a.dat", "out"], True),
        (["--to", "wav", "--start-time", "2003-02-14", "a.dat", "b.dat", "out"], True),
        (["--to", "wav", "--start-time", "", "a.dat", "out"], True),
        (["--to", "wav", "--allow-same-start", "a.dat", "b.dat", "out"], True),
        (["--to", "wav", "a.dat", "b.dat", "out", "--allow-same-start", "-j", "0"], True),
        (["a.dat", "out"], False),
        (["--to", "wav", "a.dat", "-"], False),
        (["--to", "wav", "--workers", "0", "a.dat", "out"], False),
        (["--to", "wav", "--scheduler", "tcp://127.0.0.1:1", "-j", "2", "a.dat", "out"], False),
        (["--to", "wav", "--workers", "2", "-j", "2", "a.dat", "out"], False),
        (["--to", "wav", "--no-such-option", "a.dat", "out"], False),
    ],
)
def test_usage_errors(capsys, arguments, as_the_tool):
    """Usage errors exit with status 2 and one line; where the tool takes the same command line,
    with the tool's text."""
    usage_error_as_the_tools(capsys, "convert", arguments, as_the_tool)


@pytest.mark.parametrize(
    "arguments, as_the_tool",
    [
        ([], True),
        (["--gain", "3", "d"], True),
        (["--full-scale", "1", "d"], True),
        (["--gain", "abc", "--sensitivity", "-170", "d"], True),
        (["--gain", "101", "--sensitivity", "-170", "d"], True),
        (["--full-scale", "0", "--sensitivity", "-170", "d"], True),
        (["--full-scale", "+1", "--sensitivity", "-170", "d"], True),
        (["--sensitivity", "1", "d"], True),
        (["--end-to-end", "301", "d"], True),
        (["--end-to-end", "170", "--gain", "3", "d"], True),
        (["--sensitivity", "-170", "--end-to-end", "3", "d"], True),
        (["--sensitivity", "-170", "--sensitivity-table", "t.csv", "d"], True),
        (["--channel", "0", "d"], True),
        (["--channel", "65536", "d"], True),
        (["--from", "yesterday", "d"], True),
        (["--from", "", "d"], True),
        (["--from", "2003-02-15", "--to", "2003-02-14", "d"], True),
        (["--from", "2003-02-15T09:00+09:00", "--to", "2003-02-15", "d"], True),
        (["--percentiles", "--by", "week", "d"], True),
        (["--by", "hour", "d"], True),
        (["--prefix", "a/b", "d"], True),
        (["--prefix", "..", "d"], True),
        (["--broadband", "100", "d"], True),
        (["--broadband", "100-10", "d"], True),
        (["--by", "hour", "d"], True),
        (["--percentiles", "--by", "week", "d"], True),
        (["--catalog", "c.sqlite", "--no-catalog", "d"], True),
        (["-j", "0", "d"], True),
        (["--workers", "2", "--scheduler", "tcp://127.0.0.1:1", "d"], False),
    ],
)
def test_levels_usage_errors(capsys, arguments, as_the_tool):
    usage_error_as_the_tools(capsys, "levels", arguments, as_the_tool)


@pytest.mark.parametrize(
    "arguments, as_the_tool",
    [
        (["d"], True),
        (["-o", "a.png"], True),
        (["-o", "a.txt", "d"], True),
        (["-o", "a.png", "--average", "0", "d"], True),
        (["-o", "a.png", "--average", "5s", "d"], True),
        (["-o", "a.png", "--resolution", "-1", "d"], True),
        (["-o", "a.png", "--fmin", "-1", "d"], True),
        (["-o", "a.png", "--fmax", "0", "d"], True),
        (["-o", "a.png", "--channel", "0", "d"], True),
        (["-o", "a.png", "--width", "10", "d"], True),
        (["-o", "a.png", "--width", "100.5", "d"], True),
        (["-o", "a.png", "--height", "5000", "d"], True),
        (["-o", "a.png", "--max-db", "nan", "d"], True),
        (["-o", "a.png", "--to", "", "d"], True),
        (["-o", "a.png", "--fmin", "5", "--fmax", "2", "d"], True),
        (["-o", "a.png", "--colormap", "jet", "d"], True),
        (["-o", "a.png", "--min-db", "x1", "d"], True),
        (["-o", "a.png", "--log-frequency", "--fmin", "0", "d"], True),
        (["-o", "a.png", "--gain", "3", "d"], True),
        (["-o", "a.png", "--from", "2003-02-15", "--to", "2003-02-14", "d"], True),
        (["-o", "a.png", "--cache-only", "d"], False),
        (["-o", "a.png", "--no-catalog", "--catalog", "c.sqlite", "d"], True),
        (["-o", "a.png", "--sensitivity-table", "t.csv", "--sensitivity", "-170", "d"], True),
    ],
)
def test_ltsa_usage_errors(capsys, arguments, as_the_tool):
    usage_error_as_the_tools(capsys, "ltsa", arguments, as_the_tool)


def usage_error_as_the_tools(capsys, command, arguments, as_the_tool):
    assert main([command, *arguments]) == 2
    text = usage_text(capsys.readouterr().err, f"python3 -m haru.distributed {command}")
    if as_the_tool:
        if TOOL is None:
            pytest.skip("the haru tool is not built")
        done = subprocess.run(
            [TOOL, command, *arguments], capture_output=True, text=True, timeout=TIMEOUT
        )
        assert done.returncode == 2
        assert text == usage_text(done.stderr, f"haru {command}")
