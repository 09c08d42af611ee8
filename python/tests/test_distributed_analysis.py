"""haru.distributed.levels and ltsa_cache on a local cluster of worker processes: the day files of
`haru levels` to the byte (history included) for the same settings, days that fail reported while
the others are made, current days skipped; the LTSA averages in a catalogue the workers share, so
that `haru ltsa` then reads no samples and draws the single machine's picture; and a worker killed
in the middle of a day and of a file's averages."""

import os
import signal
import shutil
import subprocess
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import haru
from conftest import bir_date, bir_header, write_deployment
from distributed_batch import (
    TIMEOUT,
    TOOL,
    files_in,
    holder,
    messages_of,
    tool_levels,
    worker_processes,
)
from haru.distributed import DONE, FAILED, SKIPPED
from haru.distributed._levels import read_deployment

pytestmark = pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")

HOUR = 3600
RATE = 100


@pytest.fixture(scope="module")
def client():
    with haru.distributed.cluster(workers=2) as connected:
        yield connected


@pytest.fixture
def deployment(tmp_path, rng, monkeypatch):
    """Three UTC days of two channels of noise at 100 Hz, named relative to the working
    directory (which is not the workers'): a file on the first day, a continuous run of two
    files across the first midnight, a file on the third day."""
    monkeypatch.chdir(tmp_path)
    files = [
        ("A.000", 0, 2 * HOUR * RATE, RATE, 2),
        ("A.001", 22 * HOUR, 4 * HOUR * RATE, RATE, 2),
        ("A.002", 26 * HOUR, HOUR * RATE, RATE, 2),
        ("A.003", 60 * HOUR, HOUR * RATE, RATE, 2),
    ]
    write_deployment(tmp_path / "dep", files, rng)
    (tmp_path / "cal.csv").write_text("frequency_hz,sensitivity_db\n10,-175\n40,-168\n")
    return tmp_path


def statuses(report):
    return [result.status for result in report.results]


def messages(report):
    return sorted(
        [m for result in report.results for m in result.messages]
        + report.notes
        + [tuple(u) for u in report.unreadable]
    )


@pytest.mark.parametrize(
    "settings, arguments",
    [
        ({}, ["-o", "out", "--no-catalog", "dep"]),
        (
            {"calibration": {"sensitivity": -170, "gain": 6}, "percentiles": True},
            ["--gain", "6", "--sensitivity", "-170", "-o", "out", "--percentiles", "--no-catalog",
             "dep"],
        ),
        (
            {"calibration": {"sensitivity_table": "cal.csv", "full_scale": 2.5},
             "start": "2003-02-14T22:30Z", "stop": np.datetime64("2003-02-15T01:00"),
             "channel": 1, "prefix": "site"},
            ["--full-scale", "2.5", "--sensitivity-table", "cal.csv",
             "--from", "2003-02-14T22:30:00.00Z", "--to", "2003-02-15T01:00:00.00Z",
             "--channel", "2", "-o", "out", "--prefix", "site", "--no-catalog", "dep"],
        ),
        # Numbers as the shortest texts that read back as them; the flags after the options.
        (
            {"calibration": {"sensitivity": -170.3, "full_scale": 1 / 3, "gain": 0.1},
             "force": True, "recursive": True},
            ["--full-scale", "0.3333333333333333", "--gain", "0.1", "--sensitivity", "-170.3",
             "-o", "out", "-f", "-r", "--no-catalog", "dep"],
        ),
        ({"calibration": {"end_to_end": 166.1}},
         ["--end-to-end", "166.1", "-o", "out", "--no-catalog", "dep"]),
        # A window's end 4 ms into a minute takes that minute, in the history's command too.
        ({"stop": np.datetime64("2003-02-15T01:00:00.004")},
         ["--to", "2003-02-15T01:00:00.004Z", "-o", "out", "--no-catalog", "dep"]),
    ],
)
def test_the_files_are_those_of_the_tool_with_the_same_settings(
    client, deployment, settings, arguments
):
    """The files record the equivalent `haru levels` command line as their history, so that
    command makes the same bytes."""
    if "calibration" in settings:
        settings = {**settings, "calibration": haru.Calibration(**settings["calibration"])}
    status, expected, outputs, printed = tool_levels(deployment, arguments)
    report = haru.distributed.levels(["dep"], "out", client=client, catalog=False, **settings)
    assert status == 0 and report.ok
    assert set(statuses(report)) == {DONE}
    assert files_in(deployment / "out") == outputs
    assert messages(report) == sorted(expected) == []
    assert report.summary() == printed.splitlines()[0]
    assert report.files == [f"out/{name}" for name in outputs if name.endswith(".nc")]


@pytest.mark.parametrize("part_minutes", [1440, 60, 7])
def test_days_whole_or_put_together_from_parts_of_any_size_are_the_tools_files(
    client, deployment, part_minutes
):
    """A day is one task, or parts computed on any workers and put together by one; its file is
    the tool's either way."""
    status, _, outputs, _ = tool_levels(deployment, ["-o", "out", "--no-catalog", "dep"])
    report = haru.distributed.levels("dep", "out", client=client, catalog=False,
                                     _part_minutes=part_minutes)
    assert status == 0 and report.ok
    assert statuses(report) == [DONE] * 3
    assert files_in(deployment / "out") == outputs


def test_a_part_that_cannot_be_read_fails_its_day_alone(client, deployment):
    """A file that changed after the deployment was read fails the parts that read it: their day
    is reported with the reader's text, no file is left for it, and the other days are made."""
    read = read_deployment(["dep"], False, False)
    with open(deployment / "dep" / "A.003", "ab") as f:
        f.write(b"more")
    report = haru.distributed.levels("dep", "out", client=client, catalog=False,
                                     _deployment=read, _part_minutes=60)
    assert statuses(report) == [DONE, DONE, FAILED]
    assert report.failed[0].messages == [(
        "out/dep_20030216.nc",
        "dep/A.003: The file changed after the deployment was read; read it again.",
    )]
    assert sorted(files_in(deployment / "out")) == ["dep_20030214.nc", "dep_20030215.nc"]


def test_failing_days_are_reported_and_the_others_are_made(client, deployment):
    """A day whose sample rate changes fails with the tool's text, an unreadable file is
    reported and left out, the percentiles leave the failed day out; the other days' files, the
    messages and the failure are the tool's."""
    rng = np.random.default_rng(3)
    write_deployment(deployment / "dep", [("B.000", 61 * HOUR, 1000 * 200, 200, 2)], rng)
    (deployment / "dep" / "short.dat").write_bytes(bir_header(2, 100, 2)[:100])
    arguments = ["-o", "out", "--percentiles", "--no-catalog", "dep"]
    status, expected, outputs, _ = tool_levels(deployment, arguments)
    report = haru.distributed.levels("dep", "out", client=client, catalog=False, percentiles=True)
    assert status == 1 and not report.ok
    assert statuses(report) == [DONE, DONE, FAILED]
    assert report.failed[0].name == "out/dep_20030216.nc"
    assert "The sample rate changes from 100 Hz to 200 Hz" in report.failed[0].messages[0][1]
    assert files_in(deployment / "out") == outputs
    assert messages(report) == sorted(expected)
    assert report.percentiles == ("out/dep_percentiles.csv", "out/dep_percentiles.png")


def test_current_days_are_skipped_and_changed_ones_made_again(client, deployment):
    first = haru.distributed.levels("dep", "out", client=client, catalog=False)
    written = files_in(deployment / "out")
    inodes = {name: os.stat(deployment / "out" / name).st_ino for name in written}

    again = haru.distributed.levels("dep", "out", client=client, catalog=False)
    assert statuses(first) == [DONE] * 3 and statuses(again) == [SKIPPED] * 3
    assert again.summary() == "0 day files written, 3 up to date in out"
    assert {n: os.stat(deployment / "out" / n).st_ino for n in written} == inodes

    # A member of the third day changes: that day is made again, replacing its file.
    member = deployment / "dep" / "A.003"
    os.utime(member, ns=(0, member.stat().st_mtime_ns + 1_000_000_000))
    changed = haru.distributed.levels("dep", "out", client=client, catalog=False)
    assert statuses(changed) == [SKIPPED, SKIPPED, DONE]
    assert changed.summary() == (
        "1 day file written (1 replacing a file made from other recordings or settings), 2 up to "
        "date in out"
    )
    forced = haru.distributed.levels("dep", "out", client=client, catalog=False, force=True)
    assert statuses(forced) == [DONE] * 3 and forced.replaced == 0
    assert files_in(deployment / "out").keys() == written.keys()


@pytest.mark.parametrize(
    "arguments, error, text",
    [
        ({"paths": []}, ValueError, "^Name at least one recording or directory of recordings.$"),
        ({"paths": ["missing"]}, haru.HaruError, "^No recordings found in the paths given.$"),
        ({"channel": 2}, haru.HaruError,
         r"^There is no channel 2: the recordings have 2 \(channels count from 0\).$"),
        ({"start": "2004-01-01"}, haru.HaruError, "^No recorded time from 2004-01-01 00:00:00"),
        ({"output": "dep/A.000/out"}, haru.HaruError,
         "^dep/A.000/out: Cannot make the directory: Not a directory$"),
        ({"prefix": "a/b"}, ValueError, "holds a '/'"),
        ({"start": "2003-02-15", "stop": "2003-02-14"}, ValueError, "is not before stop"),
        ({"channel": -1}, ValueError, "channel is a whole number from 0"),
    ],
)
def test_levels_that_cannot_be_made(client, deployment, arguments, error, text):
    arguments = {"paths": ["dep"], "output": "out", **arguments}
    with pytest.raises(error, match=text):
        haru.distributed.levels(client=client, catalog=False, **arguments)
    assert not (deployment / "out").exists()


def write_silent_days(directory, days):
    """One file a UTC day of silence at 2 kHz (sparse on disk): a day takes a worker about a
    second, long enough for a test to stop it in the middle."""
    directory.mkdir()
    frames = 86400 * 2000
    for day in range(days):
        with open(directory / f"S.{day:03d}", "wb") as f:
            f.write(bir_header(1, 2000, 2, bir_date(day * 86400)))
            f.truncate(256 + 2 * frames)
    return [directory / f"S.{day:03d}" for day in range(days)]


def run_killing(member, work, *arguments, **settings):
    """Runs `work` in a thread and, when a worker has `member` open, stops it, makes sure it
    still has, and kills it. Gives what `work` gave."""
    killed, workers = None, set()
    with ThreadPoolExecutor(1) as pool:
        running = pool.submit(work, *arguments, **settings)
        deadline = time.monotonic() + TIMEOUT
        while killed is None and not running.done() and time.monotonic() < deadline:
            workers |= worker_processes()
            pid = holder(workers, member)
            if pid is not None:
                os.kill(pid, signal.SIGSTOP)
                if holder([pid], member) == pid:
                    os.kill(pid, signal.SIGKILL)
                    killed = pid
                else:
                    os.kill(pid, signal.SIGCONT)
            time.sleep(0.001)
        report = running.result(timeout=TIMEOUT)
    assert killed is not None, f"no worker was caught reading {member}"
    return report


def test_a_worker_killed_in_the_middle_of_a_day(client, tmp_path, monkeypatch):
    """The worker computing the last day is killed while it reads it: Dask computes the day
    again elsewhere, and the files are the tool's, with nothing else beside them."""
    monkeypatch.chdir(tmp_path)
    members = write_silent_days(tmp_path / "quiet", 3)
    _, _, outputs, _ = tool_levels(tmp_path, ["-o", "out", "--no-catalog", "quiet"])
    report = run_killing(members[-1], haru.distributed.levels, "quiet", "out", client=client,
                         catalog=False)
    assert report.ok and set(statuses(report)) <= {DONE, SKIPPED}
    assert statuses(report)[-1] == DONE
    assert files_in(tmp_path / "out") == outputs


def tool_ltsa(cwd, catalog, *arguments):
    """`haru ltsa -v --catalog CATALOG ARGUMENTS -o pic.png` in `cwd`: (exit status, messages,
    the picture's bytes)."""
    if TOOL is None:
        pytest.skip("the haru tool is not built")
    picture = cwd / "pic.png"
    picture.unlink(missing_ok=True)
    done = subprocess.run(
        [TOOL, "ltsa", "-v", "--catalog", str(catalog), *map(str, arguments), "-o", str(picture)],
        cwd=cwd, capture_output=True, text=True, timeout=TIMEOUT,
    )
    return done.returncode, messages_of(done.stderr), picture.read_bytes()


def computed_from_samples(messages):
    """How many files' averages the drawing computed from samples, as -v says."""
    (text,) = [text for file, text in messages if file.startswith("Averages of ")]
    return int(text.split()[0])


@pytest.mark.parametrize("settings, arguments", [
    ({}, []),
    ({"average": 60, "channel": 1, "resolution": 2}, ["--average", "60", "--channel", "2",
                                                      "--resolution", "2"]),
])
def test_the_ltsa_cache_filled_on_workers_is_the_one_haru_ltsa_reads(
    client, deployment, settings, arguments
):
    """Two workers write the members' averages into the store beside one catalogue; haru ltsa
    then reads no samples and draws the picture of a single machine's run with a catalogue (and
    store) of its own."""
    shared = deployment / "shared" / "catalog.sqlite"
    report = haru.distributed.ltsa_cache("dep", client=client, catalog=shared, **settings)
    assert report.ok and statuses(report) == [DONE] * 4
    assert [result.name for result in report.results] == [f"dep/A.00{i}" for i in range(4)]
    again = haru.distributed.ltsa_cache("dep", client=client, catalog=shared, **settings)
    assert statuses(again) == [SKIPPED] * 4
    # The catalogue removed: the store's files are found without it.
    for name in ("catalog.sqlite", "catalog.sqlite-wal", "catalog.sqlite-shm"):
        (shared.parent / name).unlink(missing_ok=True)
    kept = haru.distributed.ltsa_cache("dep", client=client, catalog=shared, **settings)
    assert statuses(kept) == [SKIPPED] * 4
    # The store removed: the workers write it anew.
    shutil.rmtree(shared.parent / "ltsa")
    anew = haru.distributed.ltsa_cache("dep", client=client, catalog=shared, **settings)
    assert statuses(anew) == [DONE] * 4

    alone = tool_ltsa(deployment, deployment / "alone" / "catalog.sqlite", *arguments, "dep")
    drawn = tool_ltsa(deployment, shared, *arguments, "dep")
    assert alone[0] == drawn[0] == 0
    assert computed_from_samples(alone[1]) == 4 and computed_from_samples(drawn[1]) == 0
    assert drawn[2] == alone[2]


def test_the_ltsa_cache_is_refused_beside_a_file_that_is_no_catalogue(client, deployment):
    notes = deployment / "notes" / "notes.txt"
    notes.parent.mkdir()
    notes.write_text("field notes\n")
    with pytest.raises(haru.HaruError) as refused:
        haru.distributed.ltsa_cache("dep", client=client, catalog=notes)
    assert str(refused.value) == (
        f"{notes}: Not a haru catalogue (not an SQLite database): nothing was changed. The "
        "averages are kept beside a catalogue: give one that haru can use.")
    assert os.listdir(notes.parent) == ["notes.txt"]


def test_an_ltsa_member_that_fails_is_reported_and_the_others_are_kept(client, deployment):
    from haru.distributed._levels import read_deployment

    shared = deployment / "shared.sqlite"
    read = read_deployment(["dep"], False, shared)
    with open(deployment / "dep" / "A.001", "r+b") as f:
        f.truncate(1000)
    report = haru.distributed.ltsa_cache("dep", client=client, catalog=shared, _deployment=read)
    assert statuses(report) == [DONE, FAILED, DONE, DONE]
    assert report.failed[0].messages == [
        ("dep/A.001", "The file changed after the deployment was read; read it again.")
    ]


def test_a_worker_killed_in_the_middle_of_a_files_averages(client, tmp_path, monkeypatch):
    """No partial entry is left in the catalogue: the member is computed again elsewhere, and
    haru ltsa then reads no samples and draws a single machine's picture."""
    monkeypatch.chdir(tmp_path)
    members = write_silent_days(tmp_path / "quiet", 3)
    shared = tmp_path / "shared.sqlite"
    report = run_killing(members[-1], haru.distributed.ltsa_cache, "quiet", client=client,
                         catalog=shared, average=1)
    assert report.ok and statuses(report)[-1] == DONE
    alone = tool_ltsa(tmp_path, tmp_path / "alone" / "catalog.sqlite", "--average", "1", "quiet")
    drawn = tool_ltsa(tmp_path, shared, "--average", "1", "quiet")
    assert computed_from_samples(drawn[1]) == 0 and drawn[2] == alone[2]


class Machines:
    """A client whose workers stand on the machines given, as (address, machine tag)."""

    def __init__(self, workers):
        self.workers = dict(workers)

    def run(self, function, on_error):
        return self.workers


@pytest.mark.parametrize(
    "workers, chosen, note",
    [
        ([("w1", "a"), ("w2", "a")], None, None),
        ([("w1", "a"), ("w2", "b"), ("w3", "b")], ["w2", "w3"],
         "The work ran on the 2 workers of one machine of the cluster's 2 (3 workers): the "
         "processes that share an SQLite catalogue must be on one machine."),
    ],
)
def test_work_on_one_machine_takes_the_machine_with_the_most_workers(workers, chosen, note):
    from haru.distributed._units import _one_machine

    assert _one_machine(Machines(workers)) == (chosen, [("", note)] if note else [])
