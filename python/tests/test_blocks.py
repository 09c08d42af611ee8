"""Blocks: each block starts blocksize - overlap frames after the one before; the last is shorter
unless fill_value fills it. Checked against a plain reference, against soundfile.blocks where
soundfile gets it right, and on the edge cases where it does not."""

import os

import numpy as np
import pytest
import soundfile

import haru
from conftest import write_bir16


def expected_blocks(values, blocksize, overlap, fill_value=None):
    """The blocks of `values` by definition."""
    blocks, start = [], 0
    while start == 0 and len(values) or start + overlap < len(values):
        block = values[start : start + blocksize]
        if fill_value is not None and len(block) < blocksize:
            pad = np.full((blocksize - len(block),) + values.shape[1:], fill_value, values.dtype)
            block = np.concatenate([block, pad])
        blocks.append(block)
        start += blocksize - overlap
    return blocks


def assert_blocks_equal(ours, expected):
    assert [b.shape for b in ours] == [b.shape for b in expected]
    for a, b in zip(ours, expected):
        np.testing.assert_array_equal(a, b)


@pytest.fixture
def small(tmp_path, rng):
    """Recordings of 0 to 13 frames, one channel, with their int16 values."""
    files = {}
    for frames in range(14):
        rec = write_bir16(tmp_path / f"{frames}.dat", rng.integers(0, 65536, (frames, 1)))
        files[frames] = (rec.path, rec.values[:, 0].astype(np.int16))
    return files


@pytest.mark.parametrize("fill_value", [None, 0])
def test_every_small_layout(small, fill_value):
    for frames, (path, values) in small.items():
        for blocksize in range(1, 7):
            for overlap in range(blocksize):
                ours = list(haru.blocks(path, blocksize, overlap, dtype="int16",
                                        fill_value=fill_value))
                expected = expected_blocks(values, blocksize, overlap, fill_value)
                assert_blocks_equal(ours, expected)


SOUNDFILE_CASES = [
    {"blocksize": 10},
    {"blocksize": 30},
    {"blocksize": 30, "overlap": 10},
    {"blocksize": 30, "overlap": 10, "fill_value": 0},
    {"blocksize": 7, "overlap": 3, "dtype": "int16"},
    {"blocksize": 100, "overlap": 99},
    {"blocksize": 100},
    {"blocksize": 1},
    {"blocksize": 10, "frames": 25},
    {"blocksize": 10, "frames": 25, "fill_value": -1},
    {"blocksize": 10, "frames": 120, "fill_value": 0},
    {"blocksize": 10, "start": 13, "overlap": 4},
    {"blocksize": 10, "start": -15, "stop": -2},
    {"blocksize": 8, "always_2d": True, "dtype": "float32", "select_channels": None},
]


@pytest.mark.parametrize("kwargs", SOUNDFILE_CASES, ids=str)
def test_blocks_as_soundfile(twins, as_given, kwargs):
    dat, wav, _ = twins
    theirs_kwargs = {k: v for k, v in kwargs.items() if k != "select_channels"}
    theirs = list(soundfile.blocks(as_given(wav), **theirs_kwargs))
    assert_blocks_equal(list(haru.blocks(as_given(dat), **kwargs)), theirs)


def test_a_file_shorter_than_one_block_with_overlap(small):
    # soundfile 0.12 gives frames + overlap frames here, the last ones never read.
    path, values = small[5]
    assert_blocks_equal(list(haru.blocks(path, 10, 1, dtype="int16")), [values])
    filled = np.concatenate([values, np.zeros(5, np.int16)])
    assert_blocks_equal(list(haru.blocks(path, 10, 1, dtype="int16", fill_value=0)), [filled])


def test_the_last_short_block(small):
    path, values = small[12]
    blocks = list(haru.blocks(path, 10, 5, dtype="int16"))
    assert_blocks_equal(blocks, [values[0:10], values[5:12]])
    blocks = list(haru.blocks(path, 10, 5, dtype="int16", fill_value=7))
    assert_blocks_equal(blocks, [values[0:10], np.concatenate([values[5:12], [7, 7, 7]])])


@pytest.mark.parametrize(
    "kwargs, error",
    [
        ({"blocksize": 10, "overlap": 10}, ValueError),
        ({"blocksize": 10, "overlap": 11}, ValueError),
        ({"blocksize": 10, "overlap": -1}, ValueError),
        ({"blocksize": 0}, ValueError),
        ({}, TypeError),
        ({"blocksize": 10, "out": np.empty(10)}, TypeError),
        ({"blocksize": 10, "dtype": "uint8"}, ValueError),
    ],
    ids=str,
)
def test_refused_at_once(small, kwargs, error):
    # Checked when called, before the first block is asked for.
    with pytest.raises(error):
        haru.blocks(small[12][0], **kwargs)
    with haru.SoundFile(small[12][0]) as f, pytest.raises(error):
        f.blocks(**kwargs)


def test_blocks_into_out_are_views_of_it(small):
    path, values = small[12]
    out = np.empty(5, np.int16)
    blocks = []
    for block in haru.blocks(path, out=out, overlap=1):
        assert block.base is out or block is out
        blocks.append(block.copy())
    assert_blocks_equal(blocks, expected_blocks(values, 5, 1))


def test_blocks_from_the_current_position(small):
    path, values = small[13]
    with haru.SoundFile(path) as f:
        f.seek(4)
        blocks = list(f.blocks(4, frames=7, dtype="int16"))
    assert_blocks_equal(blocks, [values[4:8], values[8:11]])


def open_descriptors():
    return len(os.listdir("/proc/self/fd"))


def test_the_file_is_closed_when_the_blocks_end(small):
    before = open_descriptors()
    generator = haru.blocks(small[13][0], 4)
    next(generator)
    assert open_descriptors() == before + 1
    generator.close()
    assert open_descriptors() == before
    for _ in haru.blocks(small[13][0], 4):
        pass
    assert open_descriptors() == before
