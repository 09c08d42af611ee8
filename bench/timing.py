"""Timing and memory helpers shared by the Python benchmarks (run as scripts from bench/)."""

import resource
import statistics
import time


def wall_seconds(run, runs, prepare=None, warm=True):
    """The wall times of `run()` over `runs` calls, each after `prepare()` (untimed) when given,
    after one call to warm up unless not `warm`."""
    if warm:
        if prepare is not None:
            prepare()
        run()
    times = []
    for _ in range(runs):
        if prepare is not None:
            prepare()
        begin = time.perf_counter()
        run()
        times.append(time.perf_counter() - begin)
    return times


def median_seconds(run, runs, prepare=None, warm=True):
    """The median of wall_seconds."""
    return statistics.median(wall_seconds(run, runs, prepare, warm))


def best_seconds(run, runs, prepare=None, warm=True):
    """The fastest of wall_seconds: the other work on a shared machine only ever slows a run
    down."""
    return min(wall_seconds(run, runs, prepare, warm))


def peak_mib():
    """This process's peak resident memory, MiB."""
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
