"""Deployment.ltsa() in Python: the long-term averages of a deployment into memory as an
xarray.DataArray, from a filled store.

    python3 python_ltsa.py DIR CATALOG RUNS     prints "SECONDS ROWS COLUMNS"

The time is the best of RUNS after one run that fills the store.
"""

import sys
import time

import haru


def main(directory, catalog, runs):
    deployment = haru.Deployment(directory, catalog=catalog)
    array = deployment.ltsa()
    best = float("inf")
    for _ in range(int(runs)):
        began = time.perf_counter()
        array = deployment.ltsa()
        best = min(best, time.perf_counter() - began)
    print(f"{best:.6f} {array.shape[0]} {array.shape[1]}")


if __name__ == "__main__":
    main(*sys.argv[1:])
