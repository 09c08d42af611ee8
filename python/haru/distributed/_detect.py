"""haru.distributed.detect: the band-limited energy detector over a deployment with one UTC day
a task, gathered into one Raven selection table written once: the table of ``haru detect``, to
the byte."""

import dataclasses
import os
import sys

from .. import _haru
from .._detect import DEFAULTS, detect_settings
from .._errors import HaruError
from ._levels import read_deployment
from ._units import DONE, FAILED, Report, Unit, run_batch
from ._units import counting_progress, deployment_paths


@dataclasses.dataclass
class DetectReport(Report):
    """The outcome of a detection: a result for every UTC day (DONE, or FAILED with the reasons),
    the files that could not be read (`unreadable`, as (file, text)), the events found (`events`,
    how many; None when a day failed and no table was written) and the table's text (`text`)."""

    output: str = "-"
    unreadable: list = dataclasses.field(default_factory=list)
    events: int = None
    text: str = None

    @property
    def ok(self):
        return not self.failed and not self.unreadable and self.events is not None

    def summary(self):
        """The line ``haru detect`` prints: "57 events in TABLE"."""
        return _haru.detection_summary_text(self.events or 0, self.output)


def detect(
    paths,
    output,
    band,
    threshold=DEFAULTS["threshold"],
    min_duration=DEFAULTS["min_duration"],
    max_duration=DEFAULTS["max_duration"],
    min_separation=DEFAULTS["min_separation"],
    noise_window=DEFAULTS["noise_window"],
    channel=0,
    start=None,
    stop=None,
    fft=None,
    force=False,
    client=None,
    scheduler=None,
    workers=None,
    recursive=False,
    catalog=None,
    retries=0,
    progress=None,
    _deployment=None,
):
    """The events of a band-limited energy detector over the deployment of `paths`, on a Dask
    cluster with one UTC day a task, as one Raven selection table at `output` (written once, on
    this machine, through a temporary file; an existing one is replaced only when `force`; "-"
    writes it to standard output): the table of ``haru detect`` with the same settings, byte for
    byte. Gives a DetectReport; when a day fails, no table is written.

    The settings are those of haru.Deployment.detect (channel from 0); recursive and catalog as
    haru.Deployment takes them. `client`, `scheduler` and `workers` choose the cluster (see
    haru.distributed.cluster), whose workers must see the recordings under the same names.
    `progress(done, total, result)` is called as each day ends.

    Raises ValueError for settings that cannot be and HaruError when the deployment cannot give
    them.
    """
    paths = deployment_paths(paths)
    output = os.fspath(output)
    settings = detect_settings(band, threshold, min_duration, max_duration, min_separation,
                               noise_window, channel, start, stop, fft)
    deployment = _deployment or read_deployment(paths, recursive, catalog)
    report = DetectReport("detect", output=output)
    if _deployment is None:
        report.notes = list(deployment.notes)
        report.unreadable = deployment.unreadable()
    problem = _haru.detect_problem(deployment, settings)
    if problem:
        raise HaruError(problem)

    days = _haru.detect_days(deployment, settings)
    units = [Unit(_haru.format_iso_utc(day)[:10], (settings, day)) for day in days]
    batch = run_batch(
        "detect",
        _detect_day,
        units,
        cluster_arguments={"client": client, "scheduler": scheduler, "workers": workers},
        retries=retries,
        ended=counting_progress(progress, len(units)),
        shared=deployment,
    )
    report.results = batch.results
    report.notes += batch.messages
    if report.failed:
        return report
    events = [event for result in batch.results for event in result.detail]
    if output == "-":
        report.text = _haru.detection_table_text(deployment, settings, events)
        sys.stdout.write(report.text)
        sys.stdout.flush()
    else:
        _haru.write_detection_table(output, deployment, settings, events, bool(force))
    report.events = len(events)
    return report


def _detect_day(deployment, settings, day):
    """One UTC day's events, on one thread of the worker (the cluster runs days side by side)."""
    try:
        events = _haru.detect_events(deployment, settings, [day], 1)
    except HaruError as error:
        return FAILED, [(error.filename or "", error.text)], []
    return DONE, [], events
