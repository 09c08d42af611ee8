"""haru.distributed.levels: the levels of a deployment with one UTC day a unit (computed whole, or
in parts of hours on any workers and put together by one), as `haru levels` makes them on one
machine, with the same files to the byte."""

import dataclasses
import math
import os

from .. import _haru
from .._calibration import Calibration
from .._deployment import _catalog_path
from .._errors import HaruError
from .._times import to_seconds
from ._units import DONE, FAILED, SKIPPED, Report, Unit, run_batch
from ._units import counting_progress, deployment_paths

# A day's outcome in the library's terms, by the unit's status; and back.
_OUTCOMES = {
    DONE: _haru.DayOutcome.written,
    SKIPPED: _haru.DayOutcome.current,
    FAILED: _haru.DayOutcome.failed,
}
_STATUSES = {outcome: status for status, outcome in _OUTCOMES.items()}


@dataclasses.dataclass
class LevelsReport(Report):
    """The outcome of a deployment's levels: a result for every UTC day (its file's name, DONE
    when written, SKIPPED when its file was current, FAILED with the reasons), the files that
    could not be read (`unreadable`, left out of the deployment, as (file, text)), how many files
    written replaced files made from other recordings or settings, and the percentile table and
    picture (`percentiles`, their paths, with the table of every hour or day after them when
    asked for, or None when not asked for or when they failed); `prefix` is what the files' names
    begin with."""

    directory: str = "."
    prefix: str = None
    unreadable: list = dataclasses.field(default_factory=list)
    percentiles: tuple = None
    percentiles_failed: bool = False

    @property
    def replaced(self):
        return sum(1 for result in self.done if result.detail)

    @property
    def files(self):
        """The day files that hold their days' levels now (written or current), in day order."""
        return [result.name for result in self.results if result.status != FAILED]

    @property
    def ok(self):
        return not self.failed and not self.unreadable and not self.percentiles_failed

    def summary(self):
        """The line `haru levels` prints: "3 day files written, 2 up to date in DIR"."""
        return _haru.levels_summary_text(
            len(self.done), self.replaced, len(self.skipped), len(self.failed), self.directory
        )


def levels(
    paths,
    output=".",
    client=None,
    scheduler=None,
    workers=None,
    calibration=None,
    metadata=None,
    channel=0,
    start=None,
    stop=None,
    prefix=None,
    percentiles=False,
    decidecades=False,
    broadband=(),
    by=None,
    force=False,
    recursive=False,
    catalog=None,
    history=None,
    retries=0,
    progress=None,
    _deployment=None,
    _tool_texts=False,
    _part_minutes=None,
):
    """The calibrated hybrid millidecade spectra of the deployment of `paths` (files and
    directories of recordings), one netCDF file per UTC day in the directory `output`, on a Dask
    cluster; gives a LevelsReport.

    A day is a task when the days are enough to keep every worker thread busy; otherwise each
    day is cut into parts of whole hours computed side by side, and one task puts the day
    together and writes its file.

    The files are those of ``haru levels`` with the same settings, byte for byte: OUTPUT/
    PREFIX_YYYYMMDD.nc (PREFIX: `prefix`, else the name of the first path). Each is written by
    the worker that computes it, through a temporary file and a rename; a day whose file exists
    and was made from the same recordings with the same settings is left as it is (SKIPPED)
    unless `force`, so a rerun of a half-done deployment computes only what is missing. A day
    that fails is reported (FAILED, with the texts) and the others go on. `percentiles` also
    writes OUTPUT/PREFIX_percentiles.csv and .png over the days' files, on one worker once the
    days are done, and with `by` ("hour" or "day") the table of every hour or day too.
    `decidecades` and `broadband` ((low, high) pairs in Hz) add the decidecade band levels and
    the bands' sound pressure levels, as --decidecades and --broadband do.

    calibration: a haru.Calibration (default: the metadata file's, else levels re full scale).
    metadata: the deployment's metadata file (a path, as `haru levels --metadata` takes it),
    whose attributes go into every day's file. channel: from 0. start,
    stop: only the minutes that end after `start` and begin before `stop` (seconds since 1970, a
    datetime with a time zone, a numpy.datetime64 or a time text). recursive, catalog: as
    haru.Deployment takes them; the deployment is read here, once, and sent to every worker.
    history: the text the files keep as their history (default: the equivalent `haru levels`
    command line). `client`, `scheduler` and `workers` choose the cluster (see
    haru.distributed.cluster); its workers must see the recordings and `output` under the same
    names. `progress(done, total, result)` is called as each day ends.

    Raises HaruError when there is nothing to do (no recording, no such channel, no recorded time
    between start and stop, an output directory that cannot be made) and ValueError for settings
    that cannot be.
    """
    paths = deployment_paths(paths)
    output = os.fspath(output)
    if prefix is None:
        prefix = _haru.levels_prefix_for(os.fsencode(paths[0]))
    problem = _haru.levels_prefix_problem(prefix)
    if problem:
        raise ValueError(f"prefix: {problem}")
    metadata_path = None
    if metadata is not None and not isinstance(metadata, _haru.Metadata):
        metadata_path = os.fspath(metadata)
        metadata = _haru.Metadata(metadata_path)
    if calibration is None:
        calibration = Calibration() if metadata is None else Calibration._of(
            metadata.calibration())
    if not isinstance(calibration, Calibration):
        raise TypeError(f"calibration is a haru.Calibration, not {type(calibration).__name__}")
    channel = channel_number(channel)
    begin = -math.inf if start is None else to_seconds(start)
    end = math.inf if stop is None else to_seconds(stop)
    if not begin < end:
        raise ValueError(f"start {start} is not before stop {stop}")
    broadband = [(float(low), float(high)) for low, high in broadband]
    problem = None if by is None else _haru.percentile_period_problem(str(by))
    if problem:
        raise ValueError(f"by: {problem}")
    if by is not None and not percentiles:
        raise ValueError("by needs percentiles")
    if history is None:
        history = _equivalent_command(paths, output, calibration, channel, start, stop, prefix,
                                      percentiles, force, recursive, catalog, metadata_path,
                                      decidecades, broadband, by)

    deployment = _deployment or read_deployment(paths, recursive, catalog)
    report = LevelsReport("levels", directory=output, prefix=prefix)
    if _deployment is None:
        report.notes = list(deployment.notes)
        report.unreadable = deployment.unreadable()
    # The library counts channels from 1, as the tool does.
    planned = _haru.levels_days(deployment, output, prefix, channel + 1, begin, end,
                                not _tool_texts)
    if planned.refusal:
        raise HaruError(planned.refusal)
    days = planned.days

    settings = (calibration._calibration, channel + 1, begin, end, prefix, history, bool(force),
                metadata, bool(decidecades), broadband)
    whole_days = []
    for day in days:
        absolute = os.path.abspath(day.path)
        whole_days.append(Unit(day.path, (day.day_start, absolute, *settings),
                               {absolute: day.path}))

    def units(client):
        minutes = _part_minutes
        if minutes is None:
            threads = sum(client.nthreads().values())
            minutes = _haru.levels_part_minutes(len(days), threads)
        if minutes >= _DAY_MINUTES:
            return whole_days
        return _parted_days(whole_days, minutes)

    outputs = [unit.args[1] for unit in whole_days]
    table = picture = None
    if percentiles:
        files = _haru.percentile_files(output, prefix, by or "")
        tables = [files.table, files.picture] + ([files.periods] if by is not None else [])
        table, picture = tables[:2]
        outputs += [os.path.abspath(name) for name in tables]
    def finish(client, results):
        if not percentiles:
            return None
        names = {os.path.abspath(name): name for name in tables}
        future = client.submit(
            _percentiles,
            [(day.day_start, os.path.abspath(day.path)) for day in days],
            [_OUTCOMES[result.status] for result in results],
            prefix,
            os.path.abspath(output),
            by or "",
            pure=False,
        )
        result = future.result()
        return result.written, [_named(m.file, m.text, names) for m in result.messages]

    batch = run_batch(
        "levels",
        _level_day,
        units,
        outputs=outputs,
        directory=(os.path.abspath(output), output),
        cluster_arguments={"client": client, "scheduler": scheduler, "workers": workers},
        retries=retries,
        ended=counting_progress(progress, len(whole_days)),
        shared=deployment,
        finish=finish,
    )
    report.results = batch.results
    report.removed_temporaries = batch.removed
    report.notes += batch.messages
    if percentiles:
        written, messages = batch.finished
        report.notes += messages
        report.percentiles = tuple(tables) if written else None
        report.percentiles_failed = not written
    return report


def read_deployment(paths, recursive, catalog):
    """The deployment of the paths as the haru tool reads it (a haru._haru.Deployment), with the
    catalogue that `catalog` names (None: the tool's, False: none)."""
    catalog = _catalog_path(catalog)
    return _haru.Deployment(paths, bool(recursive), os.fsencode(catalog or ""))


def channel_number(channel):
    """A channel argument: a whole number from 0, as everywhere in the package."""
    if isinstance(channel, bool) or not isinstance(channel, int) or channel < 0:
        raise ValueError(f"channel is a whole number from 0, not {channel!r}")
    return channel


def _named(file, text, names):
    """A message about absolute paths told with the names they were given."""
    for absolute, name in names.items():
        if text.startswith(absolute + ": "):
            text = name + text[len(absolute) :]
    return names.get(file, file), text


def _equivalent_command(paths, output, calibration, channel, start, stop, prefix, percentiles,
                        force, recursive, catalog, metadata=None, decidecades=False, broadband=(),
                        by=None):
    """The `haru levels` command line that makes the same files, as they record it (the
    calibration written out whole, which wins over the metadata file's)."""
    times = [None if time is None else to_seconds(time) for time in (start, stop)]
    arguments = _haru.levels_command_arguments(
        paths, calibration._calibration, metadata=metadata, start=times[0], stop=times[1],
        channel=channel + 1, directory=output, prefix=prefix, decidecades=decidecades,
        broadband=list(broadband), percentiles=percentiles, by=by or "", force=force,
        recursive=recursive, catalog=None if catalog in (None, True, False) else catalog,
        no_catalog=catalog is False,
    )
    return command_text(arguments)


def command_text(arguments, leave_out=()):
    """`haru ARGUMENTS...` as the haru tool records its command line, quoted for a shell, with
    the options of `leave_out` and their values left out."""
    return _haru.command_text("haru", [os.fsencode(a) for a in arguments], list(leave_out))


_DAY_MINUTES = 1440


def _parted_days(whole_days, minutes):
    """The days' units with their parts of `minutes` minutes. Each part tells, on its worker,
    whether its day is to be made at all (its file current, or the day one that cannot be made)
    before it computes, and the day's task goes by what its parts tell."""
    units = []
    for unit in whole_days:
        day_start, _, *settings = unit.args
        start, stop = settings[2:4]
        parts = tuple((_level_part, (*unit.args, first, count))
                      for first, count in _haru.levels_day_parts(day_start, start, stop, minutes))
        units.append(dataclasses.replace(unit, parts=parts))
    return units


def _level_part(deployment, *arguments):
    """A part of a UTC day's levels computed on a worker: a PartResult."""
    return _haru.levels_day_part(deployment, *arguments)


def _level_day(deployment, day_start, path, calibration, channel, start, stop, name, history,
               force, metadata, decidecades, broadband, parts=None):
    """One UTC day's file made on a worker, whole or from the PartResults of its parts: (status,
    messages, whether it replaced a file)."""
    settings = (calibration, channel, start, stop, name, history, force, metadata, decidecades,
                broadband)
    if parts is None:
        result = _haru.levels_for_day(deployment, day_start, path, *settings)
    else:
        result = _haru.levels_day_from_parts(deployment, day_start, path, *settings, parts)
    status = _STATUSES[result.outcome]
    return status, ([_haru.Message(path, result.error)] if status == FAILED else []), result.replaced


def _percentiles(days, outcomes, prefix, directory, by):
    return _haru.write_level_percentiles(days, outcomes, prefix, directory, prefix, by)
