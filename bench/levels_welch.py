"""The peer of the levels rows: the one-minute spectra of a day of HaruII recordings computed the
plain way, scipy.signal.welch over each minute in float64, as a monitoring script would.

Usage: levels_welch.py RATE FILE...   (consecutive 16-bit BIR files, one channel, starting on a
minute). Prints the number of minutes computed.
"""
import sys

import numpy as np
from scipy.signal import welch

HEADER_BYTES = 256
FULL_SCALE = 32768.0


def main():
    rate = int(sys.argv[1])
    minute = 60 * rate
    spectra = []
    carry = np.empty(0)
    for path in sys.argv[2:]:
        # The samples are big-endian, offset by half the range.
        counts = np.fromfile(path, dtype=">u2", offset=HEADER_BYTES)
        x = np.concatenate([carry, (counts.astype(np.float64) - FULL_SCALE) / FULL_SCALE])
        whole = len(x) // minute
        for m in range(whole):
            _, psd = welch(x[m * minute:(m + 1) * minute], fs=rate, window="hann", nperseg=rate,
                           noverlap=rate // 2, detrend=False, scaling="density")
            spectra.append(psd)
        carry = x[whole * minute:]
    print(len(spectra))


if __name__ == "__main__":
    main()
