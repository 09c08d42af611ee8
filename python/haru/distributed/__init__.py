"""haru on a Dask cluster: the haru tool's batch work split into independent units, run as coarse
Dask tasks, with the same outputs as on one machine.

``haru.distributed.convert(paths, output_dir, to)`` converts every file into a directory, one
file a task, as ``haru convert --to`` does. The work runs on a local cluster of worker processes
started for it (the default), on the cluster of a running scheduler
(``scheduler="tcp://host:8786"``) or through an existing ``distributed.Client`` (``client=``);
every worker must see the inputs and outputs under the same paths (a shared file system).
Workers write the outputs themselves, through a temporary file and a rename, and send back only a
small report: the units done, skipped as already current and failed, with their texts.

``haru.distributed.levels(paths, output)`` makes the levels of a deployment, one UTC day a task
(or, when the days are too few for the cluster's threads, parts of hours of them, each day put
together and written by one task), the same files to the byte as ``haru levels``; the deployment
is read once, on the client, and sent to every worker.

``haru.distributed.ltsa_cache(paths)`` brings the long-term spectral averages of a deployment up
to date in its catalogue, one member file a task, so that ``haru ltsa`` then reads no samples.

``haru.distributed.detect(paths, output, band)`` runs the band-limited energy detector of
``haru detect``, one UTC day a task, and writes its Raven selection table once, the same bytes.

``python3 -m haru.distributed levels|ltsa|convert|detect ...`` is the command line.
"""

from ._cluster import cluster, default_workers
from ._convert import convert
from ._detect import DetectReport, detect
from ._levels import LevelsReport, levels
from ._ltsa import ltsa_cache
from ._units import DONE, FAILED, SKIPPED, Report, Unit, UnitResult, run_batch, run_units

__all__ = [
    "DONE",
    "DetectReport",
    "FAILED",
    "LevelsReport",
    "SKIPPED",
    "Report",
    "Unit",
    "UnitResult",
    "cluster",
    "convert",
    "default_workers",
    "detect",
    "levels",
    "ltsa_cache",
    "run_batch",
    "run_units",
]
