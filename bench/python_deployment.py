"""haru.Deployment in Python: opening one with a current catalogue against a loop that stats its
files, and reading a stretch across files against haru.read of each file joined with numpy.

    python3 python_deployment.py open DIR CATALOG RUNS   prints "HARU_S STAT_S OPENED"
    python3 python_deployment.py read DIR RUNS           prints "HARU_S LOOP_S"

Times are medians over RUNS after one run to warm up; the first opening fills the catalogue.
"""

import os
import sys

import numpy as np
from python_read import median_seconds

import haru


def stat_all(directory):
    for entry in os.scandir(directory):
        entry.stat()


def read_each(directory):
    names = sorted(os.listdir(directory))
    return np.concatenate(
        [haru.read(os.path.join(directory, n), dtype="float32", always_2d=True)[0] for n in names]
    )


def main(mode, *args):
    if mode == "open":
        directory, catalog, runs = args[0], args[1], int(args[2])
        haru.Deployment(directory, catalog=catalog)
        ours = median_seconds(lambda: haru.Deployment(directory, catalog=catalog), runs)
        theirs = median_seconds(lambda: stat_all(directory), runs)
        opened = haru.Deployment(directory, catalog=catalog).stats["opened"]
        print(f"{ours:.6f} {theirs:.6f} {opened}")
    elif mode == "read":
        directory, runs = args[0], int(args[1])
        d = haru.Deployment(directory, catalog=False)
        ours = median_seconds(lambda: d.read(dtype="float32"), runs)
        theirs = median_seconds(lambda: read_each(directory), runs)
        print(f"{ours:.6f} {theirs:.6f}")
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(*sys.argv[1:])
