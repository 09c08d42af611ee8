"""The Dask client that a batch runs on: one given, one connected to a scheduler's address, or a
local cluster of worker processes on this machine, started for the batch and stopped after it."""

import asyncio
import contextlib
import logging
import os

from distributed import Client, LocalCluster

# Local clusters serve on the loopback interface only, on ports the system chooses.
_LOOPBACK = "127.0.0.1"


def default_workers():
    """The worker processes of a local cluster when none are asked for: the cores this process
    may run on."""
    return len(os.sched_getaffinity(0))


@contextlib.contextmanager
def cluster(client=None, scheduler=None, workers=None):
    """The distributed.Client to run a batch on, as a context manager.

    `client`: an existing distributed.Client, used as it is (and left open). `scheduler`: the
    address of a running Dask scheduler ("tcp://host:8786"), connected to for the batch. Neither:
    a local cluster of `workers` worker processes (default: the cores) with one thread each, on
    127.0.0.1, stopped when the batch ends. Every worker must see the inputs and the outputs
    under the same paths (on a cluster, a shared file system).
    """
    given = {"client": client, "scheduler": scheduler, "workers": workers}
    given = [name for name, value in given.items() if value is not None]
    if len(given) > 1:
        raise ValueError(
            f"Give one of client, scheduler and workers, not {' and '.join(given)}: the cluster "
            "behind a client or a scheduler has workers of its own."
        )
    if client is not None:
        yield client
        return
    if scheduler is not None:
        try:
            connected = Client(scheduler, set_as_default=False)
        except OSError as error:
            text = f"Cannot reach the Dask scheduler at {scheduler}: {error}"
            raise ConnectionError(text) from error
        _quiet_shutdown(connected.loop)
        with connected:
            yield connected
        return
    workers = default_workers() if workers is None else workers
    if isinstance(workers, bool) or not isinstance(workers, int) or workers < 1:
        raise ValueError(f"workers must be a whole number of at least 1, not {workers!r}")
    with LocalCluster(
        n_workers=workers,
        threads_per_worker=1,
        processes=True,
        host=_LOOPBACK,
        dashboard_address=None,
        scheduler_kwargs={"dashboard_address": f"{_LOOPBACK}:0"},
        silence_logs=logging.ERROR,
    ) as local, Client(local, set_as_default=False) as connected:
        _quiet_shutdown(local.loop)
        yield connected


def _quiet_shutdown(loop):
    """Keeps the event loop of a client (or local cluster) this module made from saying, as it
    is stopped, "Future exception was never retrieved" about the TimeoutError("Timeout") of the
    timed wait in distributed's BatchedSend. The scheduler closes the stream when the client says
    it is leaving, so Client.close() never stops that sender; its wait times out as the loop
    stops, before the sender can take the error, and asyncio reports the future when it is
    collected. Everything else the loop reports is reported as before."""

    def handler(asyncio_loop, context):
        error = context.get("exception")
        if not (
            context.get("message") == "Future exception was never retrieved"
            and type(error) is asyncio.TimeoutError  # tornado's gen.with_timeout sets it
            and error.args == ("Timeout",)
        ):
            asyncio_loop.default_exception_handler(context)

    loop.asyncio_loop.set_exception_handler(handler)
