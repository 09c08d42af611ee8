"""Work split into independent units, run as coarse Dask tasks, and the report gathered from them.

A unit is a piece of work that no other unit needs: one input file converted (and, in the same
way, one UTC day of levels or one member's cache entry). Its work function runs on a worker and
calls the C++ library through the binding, which releases the GIL while it works; it writes its
outputs there, through a temporary file and a rename, and returns only its status and messages,
so that no output ever passes through the scheduler. A unit whose worker dies is run again by
Dask (up to the scheduler's allowed-failures); one that fails on its data is reported and the
others go on.
"""

import collections
import dataclasses
import itertools
import os
import uuid
import warnings
from concurrent.futures import CancelledError
from typing import NamedTuple

from distributed import as_completed
from distributed.scheduler import KilledWorker

from .. import _haru
from .._errors import HaruError
from ._cluster import cluster

DONE = "done"
SKIPPED = "skipped"
FAILED = "failed"

# Units handed to the scheduler at once: enough to keep every worker thread busy, few enough that
# a batch of a million units never sits in the scheduler's (or this process's) memory whole.
_MIN_IN_FLIGHT = 1024
_IN_FLIGHT_PER_THREAD = 4


@dataclasses.dataclass(frozen=True)
class Unit:
    """One piece of work: `name` is what reports call it (an input as it was given), `args` the
    work function's arguments (small and picklable: absolute paths, settings) and `names` the
    names that messages about absolute paths use instead (the paths as they were given).

    `parts`, when given, are (function, args) pairs that run as tasks of their own, side by side
    on any workers, before the unit's work (the parts of a day, say); the work then takes the
    list of their results after `args`. Their results pass from worker to worker, never through
    this process."""

    name: str
    args: tuple
    names: dict = dataclasses.field(default_factory=dict)
    parts: tuple = ()


@dataclasses.dataclass
class UnitResult:
    """What became of a unit: its status (DONE, SKIPPED as already current, or FAILED) and the
    messages about it, (file, text) pairs: the failures, and notes such as clipped samples.
    `detail` is what else its work told (a levels day: whether it replaced a file made
    otherwise), None when nothing."""

    name: str
    status: str
    messages: list = dataclasses.field(default_factory=list)
    detail: object = None


@dataclasses.dataclass
class Report:
    """The outcome of a batch: every unit's result in the units' order, notes about the whole
    batch (what the output format cannot keep) and how many temporary files that killed workers
    had left were removed."""

    kind: str
    results: list = dataclasses.field(default_factory=list)
    notes: list = dataclasses.field(default_factory=list)
    removed_temporaries: int = 0

    def _with(self, status):
        return [result for result in self.results if result.status == status]

    @property
    def done(self):
        return self._with(DONE)

    @property
    def skipped(self):
        return self._with(SKIPPED)

    @property
    def failed(self):
        return self._with(FAILED)

    @property
    def ok(self):
        """Whether no unit failed."""
        return not self.failed

    def __str__(self):
        counts = collections.Counter(result.status for result in self.results)
        lines = [
            f"{self.kind}: {counts[DONE]} done, {counts[SKIPPED]} skipped as already current, "
            f"{counts[FAILED]} failed"
        ]
        for result in self.failed:
            lines += [f"  {file}: {text}" for file, text in result.messages]
        return "\n".join(lines)


class Batch(NamedTuple):
    """What run_batch gives: the units' results in their order, how many temporary files that
    killed workers had left were removed, messages about that, and what `finish` gave."""

    results: list
    removed: int
    messages: list
    finished: object = None


def path_list(paths):
    """A path, or an iterable of them (str, bytes, os.PathLike), as a list of str or bytes."""
    if isinstance(paths, (str, bytes)) or hasattr(paths, "__fspath__"):
        paths = [paths]
    return [os.fspath(path) for path in paths]


def deployment_paths(paths):
    """path_list of the recordings and directories of a deployment: ValueError when there are
    none."""
    paths = path_list(paths)
    if not paths:
        raise ValueError("Name at least one recording or directory of recordings.")
    return paths


def counting_progress(progress, total):
    """What is called as each of `total` units ends (run_batch's `ended`): `progress(done, total,
    result)` with the units ended so far, or nothing when `progress` is None."""
    ended = itertools.count(1)

    def end(result):
        if progress is not None:
            progress(next(ended), total, result)

    return end


def run_batch(kind, work, units, outputs=(), check=None, cluster_arguments=None, retries=0,
              ended=None, shared=None, finish=None, one_machine=False, directory=None):
    """Runs the units of a batch on the cluster that `cluster_arguments` (client, scheduler,
    workers) choose, see cluster; gives a Batch.

    `units` is a list of Units, or a function `units(client)` that gives them once the cluster is
    there (for units cut to the cluster's size).

    `directory` is (absolute path, name) of the directory the outputs go into: made first, on a
    worker, with its parents where missing, as the haru tool makes it (HaruError(reason, name)
    when it cannot be), and the directories made removed again at the end when nothing was
    written into them. `check` is (function, argument, name): run on a worker first,
    `function(argument)` gives why the batch cannot run at all, or "", and a reason raises
    HaruError(reason, name). `shared`, when not None, is what every unit needs (a deployment):
    sent to the cluster once, kept there for as long as any worker lives (see _shared_future),
    and given to `work` before the unit's own arguments. `finish(client, results)` runs once the
    units are over, on the same cluster (work that needs them all, such as percentiles over the
    days).
    `outputs` are the absolute paths that the units and `finish` write through temporary files;
    those that killed workers left are removed at the end, and, when a local cluster was stopped
    in the middle (an interrupt), those its workers left. `one_machine` runs the units on the
    workers of one machine alone (the one with the most), for work that writes a file only
    processes of one machine may share; a note says so when the cluster has more machines.
    """
    cluster_arguments = cluster_arguments or {}
    local = all(cluster_arguments.get(name) is None for name in ("client", "scheduler"))
    made = []
    try:
        with cluster(**cluster_arguments) as client:
            if directory is not None:
                absolute, name = directory
                prepared = _on_a_worker(client, _make_directory, absolute)
                if prepared.problem:
                    raise HaruError(prepared.problem, name)
                made = prepared.made
            if check is not None:
                function, argument, name = check
                reason = _on_a_worker(client, function, argument)
                if reason:
                    raise HaruError(reason, name)
            where, notes = _one_machine(client) if one_machine else (None, [])
            first = () if shared is None else (_shared_future(client, shared, where),)
            if callable(units):
                units = units(client)
            results = run_units(client, kind, work, units, retries, ended, first, where)
            finished = finish(client, results) if finish is not None else None
            removal = remove_abandoned_temporaries(client, outputs)
            removed, messages = removal.removed, notes + removal.messages
            if made:
                _on_a_worker(client, _remove_unused_directories, made)
    except BaseException:
        if local:
            remove_abandoned_temporaries(None, outputs)
            _remove_unused_directories(made)
        raise
    return Batch(results, removed, messages, finished)


def _on_a_worker(client, function, argument):
    """What `function(argument)` gives on a worker; a HaruError when no worker can run it."""
    try:
        return client.submit(function, argument, pure=False).result()
    except Exception as error:  # a worker without the package, most often
        raise HaruError(
            f"A worker cannot run the work: {type(error).__name__}: {error}"
        ) from error


def _shared_future(client, shared, workers):
    """A future of `shared` on the cluster, for the units to take: the result of a task that
    holds it, which Dask computes again should every worker that has a copy die. (Scattered
    data has no task behind it: when the workers that hold it die, as workers that joined after
    the scatter have no copy, Dask forgets it and cancels every unit that needs it.) Workers
    fetch it from one another as their units need it."""
    with warnings.catch_warnings():
        # The data belongs in the task, so that it survives its workers; Dask's advice to
        # scatter large objects does not fit.
        warnings.filterwarnings("ignore", "Large object of size", UserWarning)
        return client.submit(_given, shared, pure=False, workers=workers)


def _given(shared):
    return shared


def run_units(client, kind, work, units, retries=0, ended=None, first=(), workers=None):
    """Runs ``work(*first, *unit.args)`` for every unit as a Dask task (after its parts, see Unit)
    and gives their UnitResults in the units' order. `work` is a module-level function (workers
    import it by name) that returns (status, messages) or (status, messages, detail); `first` are
    arguments every unit takes (Dask futures of data already on the workers, say). `retries`
    reruns a unit whose work raised; a unit whose workers died more often than the scheduler
    allows, or whose work raised every time, is FAILED with the reason. `ended(result)` is called
    as each unit ends. `workers` (addresses) restricts the units to those workers."""
    units = list(units)
    results = [None] * len(units)
    if not units:
        return results
    token = uuid.uuid4().hex
    pending = iter(enumerate(units))
    in_flight = {}  # key: (index, future, the futures of its parts)
    finished = as_completed(loop=client.loop, with_results=True, raise_errors=False)

    def submit(count):
        for index, unit in _take(pending, count):
            key = f"haru-{kind}-{token}-{index}"
            parts = [
                client.submit(function, *first, *args, key=f"{key}-part-{p}", pure=False,
                              retries=retries, workers=workers)
                for p, (function, args) in enumerate(unit.parts)
            ]
            future = client.submit(
                work, *first, *unit.args, *((parts,) if unit.parts else ()), key=key, pure=False,
                retries=retries, workers=workers
            )
            in_flight[key] = index, future, parts
            finished.add(future)

    try:
        threads = sum(client.nthreads().values())
        submit(max(_MIN_IN_FLIGHT, _IN_FLIGHT_PER_THREAD * threads))
        for future, outcome in finished:
            index, _, parts = in_flight.pop(future.key)
            results[index] = _result(units[index], future, outcome)
            future.release()
            for part in parts:
                part.release()
            submit(1)
            if ended is not None:
                ended(results[index])
    except BaseException:
        # Interrupted: what has not run yet never will (a given client lives on).
        client.cancel([f for _, future, parts in in_flight.values() for f in [future, *parts]])
        raise
    return results


def _take(iterator, count):
    for _ in range(count):
        item = next(iterator, None)
        if item is None:
            return
        yield item


def _result(unit, future, outcome):
    if future.status == "finished":
        status, messages, *detail = outcome
        messages = [(unit.names.get(f, f), t) for f, t in messages]
        return UnitResult(unit.name, status, messages, detail[0] if detail else None)
    if isinstance(outcome, CancelledError):
        text = "The Dask scheduler cancelled it."
    else:
        error = outcome[1]
        if isinstance(error, KilledWorker):
            text = (
                "Every worker that ran it died while running it, as often as the Dask scheduler "
                "allows (distributed.scheduler.allowed-failures); see the workers' logs."
            )
        else:
            text = f"It raised {type(error).__name__}: {error}"
    return UnitResult(unit.name, FAILED, [(unit.name, text)])


def _one_machine(client):
    """(the addresses of the workers of the machine with the most of them, notes): None and no
    note when the cluster is on one machine."""
    machines = collections.defaultdict(list)
    for worker, tag in client.run(_machine_tag, on_error="ignore").items():
        machines[tag].append(worker)
    if len(machines) <= 1:
        return None, []
    chosen = max(machines.values(), key=len)
    total = sum(len(workers) for workers in machines.values())
    note = (
        f"The work ran on the {len(chosen)} workers of one machine of the cluster's "
        f"{len(machines)} ({total} workers): the processes that share an SQLite catalogue must "
        "be on one machine."
    )
    return sorted(chosen), [("", note)]


def remove_abandoned_temporaries(client, outputs):
    """Removes the temporary files of these outputs (absolute paths) that their writers left when
    they were killed; gives a Removal (how many were removed, messages). Only a process on the writer's
    machine can tell that the writer has ended, so this runs on one worker of each machine of
    `client`'s cluster, or in this process when `client` is None (after a local cluster was
    stopped). Run once all of a batch's units are over."""
    outputs = set(outputs)
    directories = sorted({os.path.dirname(output) for output in outputs})
    if client is None:
        return _remove_ours(_find_abandoned(directories), outputs, lambda f, *args: f(*args))
    machines = {}  # one worker of each machine that can tell its writers apart
    for worker, tag in client.run(_machine_tag, on_error="ignore").items():
        if tag:
            machines.setdefault(tag, worker)
    removed, messages = 0, []
    for worker in machines.values():

        def on_worker(function, *args, worker=worker):
            # Elsewhere, should the worker be gone, it finds nothing of this machine's.
            future = client.submit(
                function, *args, workers=[worker], allow_other_workers=True, pure=False
            )
            return future.result()

        removal = _remove_ours(on_worker(_find_abandoned, directories), outputs, on_worker)
        removed += removal.removed
        messages += removal.messages
    return _haru.Removal(removed, messages)


def _remove_ours(found, outputs, call):
    """Removes, through `call`, the temporary files `found` (AbandonedTemporaries) that belong to
    `outputs`; a Removal."""
    ours = [t.path for t in found.found if t.output in outputs]
    if not ours:
        return _haru.Removal(0, found.messages)
    removal = call(_remove_abandoned, ours)
    return _haru.Removal(removal.removed, found.messages + removal.messages)


def _machine_tag():
    return _haru.machine_tag()


def _make_directory(directory):
    return _haru.make_output_directory(directory)


def _remove_unused_directories(made):
    _haru.remove_unused_directories(made)


def _find_abandoned(directories):
    found, messages = [], []
    for directory in directories:
        abandoned = _haru.abandoned_temporaries(directory)
        found += abandoned.found
        messages += abandoned.messages
    return _haru.AbandonedTemporaries(found, messages)


def _remove_abandoned(paths):
    return _haru.remove_abandoned_temporaries(paths)
