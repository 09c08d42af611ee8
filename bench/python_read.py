"""haru.read of a HaruII file against soundfile.read of the same samples stored as WAV.

    python3 python_read.py time DAT WAV RUNS       prints "DTYPE HARU_SECONDS SOUNDFILE_SECONDS"
    python3 python_read.py memory READER DTYPE FILE  prints the peak memory beyond the array, MiB

Times are medians over RUNS reads after one to warm up; each read makes its array, as a user's
does. Memory is measured in a process of its own, from the peak after the imports.
"""

import sys

import soundfile
from timing import median_seconds, peak_mib

import haru

DTYPES = ("int16", "float32")


def main(mode, *args):
    if mode == "time":
        dat, wav, runs = args[0], args[1], int(args[2])
        for dtype in DTYPES:
            ours = median_seconds(lambda: haru.read(dat, dtype=dtype), runs)
            theirs = median_seconds(lambda: soundfile.read(wav, dtype=dtype), runs)
            print(dtype, f"{ours:.6f}", f"{theirs:.6f}")
    elif mode == "memory":
        reader, dtype, path = args
        read = haru.read if reader == "haru" else soundfile.read
        before = peak_mib()
        data, _ = read(path, dtype=dtype)
        print(f"{max(0.0, peak_mib() - before - data.nbytes / 2**20):.1f}")
    elif mode == "wav":
        # The WAV twin of a HaruII file, written block by block.
        dat, wav = args
        info = haru.info(dat)
        with soundfile.SoundFile(wav, "w", int(info.samplerate), info.channels, "PCM_16") as out:
            for block in haru.blocks(dat, 1 << 20, dtype="int16", always_2d=True):
                out.write(block)
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(*sys.argv[1:])
