"""Deployment.ltsa() in Python: the long-term averages of a deployment into memory as an
xarray.DataArray, from a filled store.

    python3 python_ltsa.py DIR CATALOG RUNS     prints "SECONDS ROWS COLUMNS"

The time is the best of RUNS after one run that fills the store.
"""

import sys

import haru
from timing import best_seconds


def main(directory, catalog, runs):
    deployment = haru.Deployment(directory, catalog=catalog)
    array = deployment.ltsa()  # fills the store
    best = best_seconds(deployment.ltsa, int(runs), warm=False)
    print(f"{best:.6f} {array.shape[0]} {array.shape[1]}")


if __name__ == "__main__":
    main(*sys.argv[1:])
