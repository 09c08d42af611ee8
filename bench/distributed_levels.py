"""haru.distributed.levels on local clusters of 1 and 4 worker processes, the days of a
deployment recomputed each time.

    python3 distributed_levels.py OUTPUT RUNS PATH...

prints lines "NAME VALUE": `dask_wW` the fastest seconds of the levels of the deployment with W
workers (of one thread each) over RUNS runs, on a cluster started beforehand and warmed with one
run (bench/rows/9_distributed.sh measures what a cluster costs to start); `worker_mib` the peak
memory of a worker (MiB) after its runs.
"""

import shutil
import sys

from timing import best_seconds, peak_mib

import haru.distributed

WORKERS = (1, 4)


def main(output, runs, *paths):
    peaks = []
    for workers in WORKERS:
        with haru.distributed.cluster(workers=workers) as client:

            def levels():
                report = haru.distributed.levels(
                    paths, output, client=client, catalog=False, force=True
                )
                assert report.ok and not report.skipped, str(report)

            print(f"dask_w{workers} {best_seconds(levels, int(runs)):.4f}")
            peaks += client.run(peak_mib).values()
    print(f"worker_mib {max(peaks):.1f}")
    shutil.rmtree(output, ignore_errors=True)


if __name__ == "__main__":
    main(*sys.argv[1:])
