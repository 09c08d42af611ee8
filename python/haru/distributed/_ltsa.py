"""haru.distributed.ltsa_cache: the long-term spectral averages of a deployment brought up to date
in the store beside its catalogue, one member file a unit, so that `haru ltsa` (or ltsa_picture)
then draws the deployment without reading a sample."""

import os

from .. import _haru
from .._deployment import _catalog_path
from .._errors import HaruError
from .._times import to_seconds
from ._levels import channel_number, read_deployment
from ._units import DONE, FAILED, SKIPPED, Report, Unit, run_batch
from ._units import counting_progress, deployment_paths

_STATUSES = {
    _haru.MemberOutcome.computed: DONE,
    _haru.MemberOutcome.current: SKIPPED,
    _haru.MemberOutcome.failed: FAILED,
}


def ltsa_cache(
    paths,
    client=None,
    scheduler=None,
    workers=None,
    catalog=None,
    average=5.0,
    resolution=None,
    channel=0,
    start=None,
    stop=None,
    recursive=False,
    retries=0,
    progress=None,
    _deployment=None,
):
    """Brings the store's averages of every member of the deployment of `paths` that a
    picture of [start, stop) draws up to date, one member file a Dask task; gives a Report with
    a result a member (its path as named: DONE when its averages were computed and stored,
    SKIPPED when they were current, FAILED with the reason).

    Afterwards ``haru ltsa`` with the same deployment, catalogue, `average`, `resolution` and
    `channel` (and any calibration, window or look) reads no samples, and draws the picture a
    single machine draws. The averages are those haru ltsa stores, to the bit, whichever worker
    computes them; each worker writes the entries it computes as files of their own into the
    store, the directory "ltsa" beside the catalogue, and never writes the catalogue itself (the
    next drawing indexes them). Workers on any machines may do so at once, over a shared file
    system that every worker reaches under the same path; two that meet over one member compute
    it once.

    catalog: the catalogue's path (None: the tool's, $HARU_CATALOG or
    ~/.cache/haru/catalog.sqlite), whose directory holds the store. See docs/ltsa_store.md and
    docs/scale.md for an archive of many sites.
    average: seconds per average; resolution: the bins' width in Hz (None: the rate's default);
    channel: from 0. start, stop: the picture's span (seconds since 1970, a datetime with a time
    zone, a numpy.datetime64 or a time text; None for the deployment's). recursive: as
    haru.Deployment takes it. `client`, `scheduler` and `workers` choose the cluster (see
    haru.distributed.cluster). `progress(done, total, result)` is called as each member ends.

    Raises ValueError without a catalogue (catalog=False), and HaruError when the catalogue
    cannot be used (a file that is no haru catalogue), the deployment has no recordings or the
    settings do not fit its rates.
    """
    if catalog is False:
        raise ValueError("The averages are shared through the catalogue: give one, not False.")
    paths = deployment_paths(paths)
    channel = channel_number(channel)
    named = _catalog_path(catalog)
    if not named:
        raise ValueError("There is no catalogue to keep the averages in: give catalog=PATH.")
    catalog = os.path.abspath(named)  # as the workers find it
    begin = None if start is None else to_seconds(start)
    end = None if stop is None else to_seconds(stop)
    deployment = _deployment or read_deployment(paths, recursive, named)
    if deployment.catalog is None:
        why = deployment.catalog_refusal or "The deployment was read without it."
        raise HaruError(f"{why} The averages are kept beside a catalogue: give one that haru can "
                        "use.", named)
    if deployment.members == 0:
        raise HaruError(_haru.NO_RECORDINGS_TEXT)
    chosen = _haru.ltsa_members(deployment, float(average), resolution, channel + 1, begin, end)
    if chosen.refusal:
        raise HaruError(chosen.refusal)
    files = deployment.timeline()["file"]
    units = [
        Unit(files[m], (m, files[m], float(average), resolution, channel + 1, catalog))
        for m in chosen.members
    ]
    batch = run_batch(
        "ltsa cache",
        _update_member,
        units,
        cluster_arguments={"client": client, "scheduler": scheduler, "workers": workers},
        retries=retries,
        ended=counting_progress(progress, len(units)),
        shared=deployment,
    )
    report = Report("ltsa cache", results=batch.results, notes=list(batch.messages))
    if _deployment is None:
        report.notes = list(deployment.notes) + report.notes
    return report


def _update_member(deployment, member, name, average, resolution, channel, catalog):
    """One member's averages brought up to date on a worker: (status, messages about `name`)."""
    result = _haru.update_ltsa_member(deployment, member, average, resolution, channel, catalog)
    status = _STATUSES[result.outcome]
    if status != FAILED:
        return status, []
    error = result.error
    return status, [_haru.Message(name, error[len(name) + 2 :] if error.startswith(name + ": ")
                                  else error)]
