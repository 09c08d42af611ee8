"""haru.distributed.convert on local clusters of worker processes against the haru tool's batch
conversion of the same files, and what a cluster costs to start and to keep.

    python3 distributed_convert.py TOOL OUTPUT RUNS FORMAT INPUT...

prints lines "NAME VALUE": `tool_jJ` and `dask_wW` the median seconds of a batch with the tool's
-j J and with W workers (1 and 4), `startup_w4` the seconds to start and stop a cluster of four
workers, `worker_mib` the peak memory of a worker (MiB) after its batches. Cluster runs use a
cluster started beforehand (that cost is `startup_w4`), with one batch to warm its workers.
"""

import os
import shutil
import subprocess
import sys
import time

from timing import median_seconds, peak_mib

import haru.distributed

WORKERS = (1, 4)


def fresh(output):
    shutil.rmtree(output, ignore_errors=True)
    os.mkdir(output)


def main(tool, output, runs, to, *inputs):
    runs = int(runs)
    for jobs in WORKERS:
        command = [tool, "convert", "-q", "-f", "--to", to, "-j", str(jobs), *inputs, output]
        seconds = median_seconds(
            lambda: subprocess.run(command, check=True), runs, lambda: fresh(output), warm=False
        )
        print(f"tool_j{jobs} {seconds:.4f}")
    peaks = []
    for workers in WORKERS:
        with haru.distributed.cluster(workers=workers) as client:

            def batch():
                report = haru.distributed.convert(inputs, output, to, client=client)
                assert len(report.done) == len(inputs), str(report)

            seconds = median_seconds(batch, runs, lambda: fresh(output))
            print(f"dask_w{workers} {seconds:.4f}")
            peaks += client.run(peak_mib).values()
    print(f"worker_mib {max(peaks):.1f}")
    begin = time.perf_counter()
    with haru.distributed.cluster(workers=4):
        pass
    print(f"startup_w4 {time.perf_counter() - begin:.3f}")
    shutil.rmtree(output, ignore_errors=True)


if __name__ == "__main__":
    main(*sys.argv[1:])
