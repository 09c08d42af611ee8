"""haru.distributed.convert on a local cluster of worker processes: the same outputs and messages
as the haru tool's batch conversion, failures reported while the others go on, finished outputs
skipped, a worker killed in the middle of a file, and the clusters it starts stopped again."""

import os
import signal
import socket
import time
from concurrent.futures import ThreadPoolExecutor

import dask
import psutil
import pytest

import haru
from conftest import bir_header
from distributed_batch import TIMEOUT, files_in, reference, write_batch, write_long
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


def test_a_worker_killed_in_the_middle_of_a_file(client, tmp_path, batch):
    """The worker converting the long file is stopped while its temporary output is open, then
    killed: Dask runs the file again elsewhere, the outputs are those of the tool, and the
    temporary file the dead worker left is removed."""
    inputs = batch + [write_long(tmp_path / "in" / "long.dat", 24_000_000).relative_to(tmp_path)]
    _, _, outputs = reference(tmp_path, inputs, "out", "flac")
    workers = set(client.run(os.getpid).values())
    killed = None
    with ThreadPoolExecutor(1) as pool:
        running = pool.submit(haru.distributed.convert, inputs, "out", "flac", client=client)
        deadline = time.monotonic() + TIMEOUT
        while killed is None and not running.done() and time.monotonic() < deadline:
            for temporary in (tmp_path / "out").glob(".long.flac.*"):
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
        assert killed is not None, "no worker was caught writing the long file"
        assert killed.exists(), "the killed worker left its temporary file"
        report = running.result(timeout=TIMEOUT)
    assert report.ok
    # A file whose result died with the worker before it was gathered is run again, and finds
    # its output finished.
    assert [result.name for result in report.results] == list(map(str, inputs))
    assert statuses(report)[str(inputs[-1])] == DONE
    assert set(statuses(report).values()) <= {DONE, SKIPPED}
    assert report.removed_temporaries == 1
    assert files_in(tmp_path / "out") == outputs


def worker_processes():
    """The worker processes (and nannies) this process has started."""
    children = psutil.Process().children(recursive=True)
    return {p for p in children if any("spawn_main" in part for part in p.cmdline())}


def test_a_local_cluster_is_started_for_the_batch_and_stopped(tmp_path, batch):
    (tmp_path / "out").mkdir()
    before = worker_processes()
    during = set()

    def progress(done, total, result):
        during.update(worker_processes() - before)

    report = haru.distributed.convert(batch, "out", "wav", workers=2, progress=progress)
    assert statuses(report) == {str(path): DONE for path in batch}
    assert during, "no worker process was started"
    _, alive = psutil.wait_procs(during, timeout=TIMEOUT)
    assert not alive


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
        ({"output_dir": "missing"}, haru.HaruError, "The output directory does not exist"),
        ({"scheduler": "unreachable"}, ConnectionError, "Cannot reach the Dask scheduler"),
    ],
)
def test_a_batch_that_cannot_run(client, batch, arguments, error, text):
    arguments = {"output_dir": ".", "to": "wav", **arguments}
    if arguments.get("output_dir") == "missing":
        arguments["client"] = client
    if arguments.get("scheduler") == "unreachable":
        arguments["scheduler"] = f"tcp://127.0.0.1:{free_port()}"
    with dask.config.set({"distributed.comm.timeouts.connect": "1s"}):
        with pytest.raises(error, match=text):
            haru.distributed.convert(batch, **arguments)
