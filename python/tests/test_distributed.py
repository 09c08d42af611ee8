"""haru.distributed.convert on a local cluster of worker processes: the same outputs and messages
as the haru tool's batch conversion, failures reported while the others go on, finished outputs
skipped, a worker killed in the middle of a file, and the clusters it starts stopped again."""

import asyncio
import gc
import logging
import os
import shutil
import signal
import socket
import subprocess
import time
from concurrent.futures import ThreadPoolExecutor

import dask
import psutil
import pytest

import haru
from conftest import bir_header
from distributed_batch import (
    TIMEOUT,
    TOOL,
    fails_once,
    files_in,
    holder,
    messages_of,
    reference,
    runs_when_told,
    worker_processes,
    write_batch,
    write_long,
)
from haru.distributed import DONE, FAILED, SKIPPED

# Debian's tornado warns about what distributed 2022.12 does when it starts a cluster.
pytestmark = pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")


@pytest.fixture(scope="module")
def client():
    with haru.distributed.cluster(workers=2) as connected:
        yield connected


def messages(report):
    """Every message of the report, about units and about the batch, as (file, text)."""
    return sorted([m for result in report.results for m in result.messages] + report.notes)


def statuses(report):
    return {result.name: result.status for result in report.results}


@pytest.fixture
def batch(tmp_path, rng, monkeypatch):
    """The batch, named relative to the working directory, which is not the workers' own."""
    monkeypatch.chdir(tmp_path)
    return [path.relative_to(tmp_path) for path in write_batch(tmp_path / "in", rng)]


@pytest.mark.parametrize("to", ["wav", "flac", "dat", "au"])
def test_a_batch_is_converted_as_the_tool_converts_it(client, tmp_path, batch, to):
    status, expected, outputs = reference(tmp_path, batch, "out", to)
    report = haru.distributed.convert(batch, "out", to, client=client)
    assert status == 0 and report.ok
    assert statuses(report) == {str(path): DONE for path in batch}
    assert files_in(tmp_path / "out") == outputs
    assert messages(report) == sorted(expected)


def test_one_start_time_for_every_input_when_allowed(client, tmp_path, batch):
    start = "2003-02-14T12:00:00.5Z"
    status, expected, outputs = reference(tmp_path, batch, "out", "wav", "--start-time", start,
                                          "--allow-same-start")
    report = haru.distributed.convert(batch, "out", "wav", client=client, start_time=start,
                                      allow_same_start=True)
    assert status == 0 and report.ok
    assert files_in(tmp_path / "out") == outputs
    assert messages(report) == sorted(expected)


def test_failures_are_reported_and_the_others_go_on(client, tmp_path, batch):
    (tmp_path / "in" / "short.dat").write_bytes(bir_header(1, 1000, 2)[:100])
    (tmp_path / "in" / "sub").mkdir()
    (tmp_path / "in" / "sub" / "a.dat").write_bytes((tmp_path / "in" / "a.dat").read_bytes())
    failing = ["in/short.dat", "in/missing.dat", "in/sub/a.dat"]
    inputs = batch + failing
    status, expected, outputs = reference(tmp_path, inputs, "out", "flac")
    report = haru.distributed.convert(inputs, "out", "flac", client=client)
    assert status == 1 and not report.ok
    assert statuses(report) == {str(p): FAILED if p in failing else DONE for p in map(str, inputs)}
    assert [result.name for result in report.results] == list(map(str, inputs))
    assert files_in(tmp_path / "out") == outputs
    assert messages(report) == sorted(expected)


def test_outputs_that_exist_are_skipped_unless_forced(client, tmp_path, batch):
    (tmp_path / "out").mkdir()
    first = haru.distributed.convert(batch, "out", "wav", client=client)
    written = files_in(tmp_path / "out")
    inodes = {name: os.stat(tmp_path / "out" / name).st_ino for name in written}
    (tmp_path / "out" / "a.wav").unlink()

    second = haru.distributed.convert(batch, "out", "wav", client=client)
    assert second.ok and not second.notes
    assert statuses(second) == {str(p): DONE if p.name == "a.dat" else SKIPPED for p in batch}
    assert files_in(tmp_path / "out") == written
    for name, inode in inodes.items():
        if name != "a.wav":
            assert os.stat(tmp_path / "out" / name).st_ino == inode, f"{name} was written again"

    forced = haru.distributed.convert(batch, "out", "wav", client=client, force=True)
    assert statuses(forced) == statuses(first) == {str(p): DONE for p in batch}
    assert files_in(tmp_path / "out") == written
    assert all(os.stat(tmp_path / "out" / n).st_ino != inodes[n] for n in written)


@pytest.mark.parametrize(
    "inputs, directory",
    [
        (["in/a.dat", "in/c.dat"], "made/deeper"),  # made with its parents
        (["in/bad.dat"], "made/deeper"),  # nothing written into it: made and removed again
        (["in/a.dat"], "in"),  # one that exists
    ],
)
def test_the_output_directory_is_made_as_the_tool_makes_it(client, tmp_path, batch, inputs,
                                                           directory):
    """The tool's status, messages and directories left behind, for a directory missing with its
    parent, one that nothing could be written into and one that exists."""
    (tmp_path / "in" / "bad.dat").write_bytes(b"x" * 300)
    before = files_in(tmp_path / "in")
    tool = subprocess.run([TOOL, "convert", "-q", "--to", "flac", *inputs, directory],
                          cwd=tmp_path, capture_output=True, text=True, timeout=TIMEOUT)
    made = {path.relative_to(tmp_path): path.read_bytes() if path.is_file() else None
            for path in sorted((tmp_path / directory.split("/")[0]).rglob("*"))
            if (tmp_path / directory.split("/")[0]).exists()}
    for name in set(files_in(tmp_path / "in")) - set(before):
        (tmp_path / "in" / name).unlink()
    if directory.startswith("made") and (tmp_path / "made").exists():
        shutil.rmtree(tmp_path / "made")

    report = haru.distributed.convert(inputs, directory, "flac", client=client)
    assert (0 if report.ok else 1) == tool.returncode
    assert messages(report) == sorted(messages_of(tool.stderr))
    root = tmp_path / directory.split("/")[0]
    assert {path.relative_to(tmp_path): path.read_bytes() if path.is_file() else None
            for path in sorted(root.rglob("*")) if root.exists()} == made
    assert root.exists() == (directory == "in" or report.ok)


def convert_killing(tmp_path, inputs, **cluster):
    """Converts `inputs` to FLAC into "out" on the cluster that `cluster` chooses and, when the
    worker that converts the last input has its temporary output open, stops that worker, makes
    sure it still has, and kills it. Gives the report and the processes that were workers."""
    pattern = f".{inputs[-1].stem}.flac.*"
    killed, workers = None, set()
    with ThreadPoolExecutor(1) as pool:
        running = pool.submit(haru.distributed.convert, inputs, "out", "flac", **cluster)
        deadline = time.monotonic() + TIMEOUT
        while killed is None and not running.done() and time.monotonic() < deadline:
            workers |= worker_processes()
            for temporary in (tmp_path / "out").glob(pattern):
                pid = holder(workers, temporary)
                if pid is None:
                    continue
                os.kill(pid, signal.SIGSTOP)
                if holder([pid], temporary) == pid:
                    os.kill(pid, signal.SIGKILL)
                    killed = temporary
                    break
                os.kill(pid, signal.SIGCONT)
            time.sleep(0.001)
        # The worker was killed while stopped with the temporary open, so it left it behind;
        # another worker's next output in the directory may already have removed it.
        assert killed is not None, "no worker was caught writing the long file"
        return running.result(timeout=TIMEOUT), workers | worker_processes()


def test_a_worker_killed_in_the_middle_of_a_file(client, tmp_path, batch):
    """Dask runs the file of the killed worker again elsewhere, the outputs are those of the
    tool, and the temporary file the dead worker left is removed."""
    inputs = batch + [write_long(tmp_path / "in" / "long.dat", 24_000_000).relative_to(tmp_path)]
    _, _, outputs = reference(tmp_path, inputs, "out", "flac")
    report, _ = convert_killing(tmp_path, inputs, client=client)
    assert report.ok
    # A file whose result died with the worker before it was gathered is run again, and finds
    # its output finished.
    assert [result.name for result in report.results] == list(map(str, inputs))
    assert statuses(report)[str(inputs[-1])] == DONE
    assert set(statuses(report).values()) <= {DONE, SKIPPED}
    # Removed by the sweep at the end, unless a worker's next output in the directory took it
    # away before.
    assert report.removed_temporaries in (0, 1)
    assert files_in(tmp_path / "out") == outputs


def test_a_local_cluster_for_a_batch_whose_workers_die_as_often_as_allowed(tmp_path, batch):
    """A local cluster started for the batch, with no failures allowed: the file of the killed
    worker fails with the reason, the others are converted, nothing of the failed one is left,
    and every process of the cluster is gone at the end."""
    inputs = batch + [write_long(tmp_path / "in" / "long.dat", 24_000_000).relative_to(tmp_path)]
    _, _, outputs = reference(tmp_path, inputs, "out", "flac")
    before = worker_processes()
    with dask.config.set({"distributed.scheduler.allowed-failures": 0}):
        report, workers = convert_killing(tmp_path, inputs, workers=2)
    reason = (
        "Every worker that ran it died while running it, as often as the Dask scheduler "
        "allows (distributed.scheduler.allowed-failures); see the workers' logs."
    )
    # The long file fails; so may a file the scheduler had already handed to the killed worker,
    # as Dask counts the death against every task the worker was given.
    failed = {result.name: result.messages for result in report.failed}
    assert str(inputs[-1]) in failed
    assert failed == {name: [(name, reason)] for name in failed}
    assert report.removed_temporaries in (0, 1)  # or taken by a worker's next output there
    # The other files are converted as the tool converts them, and nothing is left of the failed.
    converted = files_in(tmp_path / "out")
    assert converted == {name: outputs.get(name) for name in converted}
    assert len(converted) == len(outputs) - len(failed)
    started = [psutil.Process(pid) for pid in workers - before if psutil.pid_exists(pid)]
    assert workers - before, "no worker process was started"
    _, alive = psutil.wait_procs(started, timeout=TIMEOUT)
    assert not alive


def test_units_whose_work_raises_are_run_again_as_often_as_asked(client, tmp_path):
    def run(name, retries):
        unit = haru.distributed.Unit(name, (str(tmp_path / name),))
        return haru.distributed.run_units(client, "test", fails_once, [unit], retries)

    assert run("again", 1) == [haru.distributed.UnitResult("again", DONE, [])]
    (result,) = run("once", 0)
    assert result.status == FAILED
    assert result.messages == [("once", f"It raised OSError: {tmp_path / 'once'} was not there")]


def test_what_every_unit_needs_outlives_the_workers_it_was_first_sent_to(tmp_path):
    """The only worker that holds the shared data dies while its unit runs, after another
    worker joined: the unit runs again on the newcomer, with the data."""
    started, go = tmp_path / "started", tmp_path / "go"
    unit = haru.distributed.Unit("the unit", (str(started), str(go)))
    with haru.distributed.cluster(workers=1) as client, ThreadPoolExecutor(1) as pool:
        running = pool.submit(haru.distributed.run_batch, "test", runs_when_told, [unit],
                              cluster_arguments={"client": client}, shared="the deployment")
        deadline = time.monotonic() + TIMEOUT
        while not started.exists() or not started.read_text():
            assert time.monotonic() < deadline and not running.done(), "the unit did not start"
            time.sleep(0.01)
        client.cluster.scale(2)
        client.wait_for_workers(2, timeout=TIMEOUT)
        os.kill(int(started.read_text()), signal.SIGKILL)
        go.touch()
        batch = running.result(timeout=TIMEOUT)
    assert batch.results == [
        haru.distributed.UnitResult("the unit", DONE, [("shared", "the deployment")])
    ]


def test_a_batch_whose_check_cannot_run_on_a_worker(client, tmp_path):
    check = (fails_once, str(tmp_path / "marker"), None)
    with pytest.raises(haru.HaruError, match="^A worker cannot run the work: OSError: "):
        haru.distributed.run_batch("test", fails_once, [], check=check,
                                   cluster_arguments={"client": client})


def test_a_clusters_loop_drops_only_the_timeout_of_dasks_sender_that_nobody_took(caplog):
    """distributed's BatchedSend leaves its timed wait's TimeoutError("Timeout") untaken when a
    client closes; asyncio's report of it on the loop's stderr is dropped, and every other
    exception nobody took is reported as before."""

    def left_untaken(loop, error):
        future = loop.asyncio_loop.create_future()
        future.set_exception(error)
        del future
        gc.collect()

    with haru.distributed.cluster(workers=1) as connected:
        for error, reported in [
            (asyncio.TimeoutError("Timeout"), False),
            (asyncio.TimeoutError("Timed out reading"), True),
            (OSError("Timeout"), True),
        ]:
            caplog.clear()
            with caplog.at_level(logging.ERROR, logger="asyncio"):
                left_untaken(connected.loop, error)
            texts = [r.getMessage() for r in caplog.records if r.name == "asyncio"]
            assert bool(texts) == reported, (error, texts)
            if reported:
                assert texts[0].startswith("Future exception was never retrieved")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.mark.parametrize(
    "arguments, error, text",
    [
        ({"workers": 0}, ValueError, "workers must be a whole number"),
        ({"workers": 2, "scheduler": "tcp://127.0.0.1:1"}, ValueError, "not scheduler and workers"),
        ({"to": "w64", "start_time": 0}, ValueError, "A .w64 file cannot carry a start time"),
        ({"to": ""}, ValueError, "to must name a format"),
        ({"output_dir": "in/a.dat"}, haru.HaruError,
         "^in/a.dat: Cannot make the directory: a file of that name is there.$"),
        ({"start_time": 0}, ValueError, "^--start-time would give all 4 outputs the same start "
         "time; convert them one at a time, or give --allow-same-start if that is meant$"),
        ({"scheduler": "unreachable"}, ConnectionError, "Cannot reach the Dask scheduler"),
    ],
)
def test_a_batch_that_cannot_run(client, batch, arguments, error, text):
    arguments = {"output_dir": ".", "to": "wav", **arguments}
    if arguments.get("output_dir") != ".":
        arguments["client"] = client
    if arguments.get("scheduler") == "unreachable":
        arguments["scheduler"] = f"tcp://127.0.0.1:{free_port()}"
    with dask.config.set({"distributed.comm.timeouts.connect": "0.5s"}):
        with pytest.raises(error, match=text):
            haru.distributed.convert(batch, **arguments)
