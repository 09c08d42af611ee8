"""haru.distributed.convert: a batch conversion with one input file a unit, as `haru convert --to
FORMAT IN... DIRECTORY` does it on one machine, with the same output bytes."""

import os
import stat

from .. import _haru
from .._times import to_seconds
from ._units import (
    DONE,
    FAILED,
    SKIPPED,
    Report,
    Unit,
    UnitResult,
    counting_progress,
    path_list,
    run_batch,
)


def convert(
    paths,
    output_dir,
    to,
    client=None,
    scheduler=None,
    workers=None,
    force=False,
    start_time=None,
    allow_same_start=False,
    retries=0,
    progress=None,
):
    """Converts every file of `paths` into `output_dir` as format `to` (an extension: "wav",
    "flac", "dat", ...) on a Dask cluster; gives a Report.

    Outputs are named as ``haru convert --to`` names them (rec.dat becomes rec.wav, DEPLOY.001
    becomes DEPLOY.001.wav) and hold the same bytes. Each is written by the worker that converts
    it, through a temporary file and a rename, so an output that exists is complete: it is
    skipped (SKIPPED) unless `force`, which makes a rerun of a half-done batch convert only what
    is missing. An input that fails is reported (FAILED, with the texts) and the others go on.
    `start_time` (seconds since 1970, a datetime with a time zone, a numpy.datetime64 or a text)
    replaces the input's start time; given for several inputs, it would give every output the
    same start time, which is refused unless `allow_same_start` says that is meant. `output_dir`
    is made with its parents where missing, and removed again when nothing could be written into
    it, as the haru tool does. `client`, `scheduler` and `workers` choose the cluster (see
    haru.distributed.cluster); its workers must see `paths` and `output_dir` under the same
    names. `progress(done, total, result)` is called as each file ends.

    Raises ValueError for a start time that the format cannot carry or that several inputs would
    share unasked, and HaruError when the output directory cannot be made.
    """
    paths = path_list(paths)
    output_dir = os.fspath(output_dir)
    to = to[1:] if to.startswith(".") else to
    if not to:
        raise ValueError("to must name a format, such as wav, flac or dat")
    sample = f"x.{to}"
    if start_time is not None:
        start_time = to_seconds(start_time)
        refusal = _haru.start_time_refusal(sample) or _haru.same_start_refusal(
            len(paths), bool(allow_same_start)
        )
        if refusal:
            raise ValueError(refusal)
    results, units = _plan(paths, output_dir, to, force, start_time)
    end = counting_progress(progress, len(paths))
    for result in results:
        if result is not None:
            end(result)
    batch = run_batch(
        "convert",
        _convert_unit,
        units.values(),
        outputs=[unit.args[1] for unit in units.values()],
        directory=(os.path.abspath(output_dir), output_dir),
        cluster_arguments={"client": client, "scheduler": scheduler, "workers": workers},
        retries=retries,
        ended=end,
    )
    for index, result in zip(units, batch.results):
        results[index] = result
    report = Report("convert", results=results, notes=list(batch.messages),
                    removed_temporaries=batch.removed)
    if report.done:
        report.notes += [(output_dir, note) for note in _haru.loss_notes(sample)]
    return report


def _plan(paths, output_dir, to, force, start_time):
    """(results, units): the result of each input that is refused at once (two inputs that give
    the same output), None for the others; and the units of the others by the input's index."""
    planned = _haru.batch_outputs(paths, output_dir, to)
    refusals = iter(planned.refusals)  # one for each input without an output, in their order
    results, units = [None] * len(paths), {}
    for index, (path, output) in enumerate(zip(paths, planned.outputs)):
        if output is None:
            results[index] = UnitResult(path, FAILED, [next(refusals)])
            continue
        absolute_in, absolute_out = os.path.abspath(path), os.path.abspath(output)
        names = {absolute_in: path, absolute_out: output}
        units[index] = Unit(path, (absolute_in, absolute_out, force, start_time), names)
    return results, units


def _finished(input_path, output):
    """Whether `output` is a finished output of `input_path`: a regular file other than the input
    (any file at an output's name is complete, since outputs are moved there only once written)."""
    try:
        found = os.stat(output)
    except FileNotFoundError:
        return False
    if not stat.S_ISREG(found.st_mode):
        return False
    try:
        return not os.path.samestat(found, os.stat(input_path))
    except OSError:
        return True


def _convert_unit(input_path, output, force, start_time):
    """One input converted on a worker: (status, messages)."""
    if not force and _finished(input_path, output):
        return SKIPPED, []
    conversion = _haru.convert_one(input_path, output, force, start_time)
    return (DONE if conversion.converted else FAILED), conversion.messages
