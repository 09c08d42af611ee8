"""Recordings of other formats through haru.read, haru.blocks, haru.SoundFile and haru.info: the
values and dtypes soundfile.read gives for the same WAV and FLAC files, whatever their sample
format, given as paths or as file objects; the start time where the metadata holds one; and a
deployment of WAV files named by their start times."""

import os

import numpy as np
import pytest
import soundfile

import haru
from conftest import GIVEN  # noqa: F401  (the as_given fixture's parameters)

RATE = 8000
FRAMES = 3001
SUBTYPES = [
    ("x16.wav", "PCM_16"),
    ("x24.wav", "PCM_24"),
    ("x32.wav", "PCM_32"),
    ("xf.wav", "FLOAT"),
    ("xu8.wav", "PCM_U8"),
    ("x16.flac", "PCM_16"),
    ("x24.flac", "PCM_24"),
]
DTYPES = ["float64", "float32", "int32", "int16"]


@pytest.fixture(params=SUBTYPES, ids=[name for name, _ in SUBTYPES])
def sound(request, tmp_path):
    """Three channels of noise over the whole range, full scale included, in the subtype."""
    name, subtype = request.param
    rng = np.random.default_rng(7)
    data = rng.uniform(-1, 1, (FRAMES, 3))
    data[0] = [-1.0, 1.0 - 2**-23, 0.0]
    path = tmp_path / name
    soundfile.write(path, data, RATE, subtype=subtype)
    return path


@pytest.mark.parametrize("dtype", DTYPES)
def test_read_gives_what_soundfile_gives(sound, dtype, as_given):
    theirs, their_rate = soundfile.read(sound, dtype=dtype)
    ours, rate = haru.read(as_given(sound), dtype=dtype)
    assert rate == their_rate and type(rate) is type(their_rate)
    assert ours.dtype == theirs.dtype
    np.testing.assert_array_equal(ours, theirs)
    # A stretch, one channel of it, and channels picked out in another order.
    kwargs = dict(start=1000, stop=2500, dtype=dtype)
    theirs = soundfile.read(sound, **kwargs)[0]
    np.testing.assert_array_equal(haru.read(as_given(sound), **kwargs)[0], theirs)
    picked = haru.read(as_given(sound), select_channels=[2, 0], **kwargs)[0]
    np.testing.assert_array_equal(picked, theirs[:, [2, 0]])


def test_blocks_and_soundfile_objects_agree(sound):
    ours = list(haru.blocks(sound, blocksize=1024, overlap=24, dtype="float32"))
    theirs = list(soundfile.blocks(sound, blocksize=1024, overlap=24, dtype="float32"))
    assert len(ours) == len(theirs)
    for a, b in zip(ours, theirs):
        np.testing.assert_array_equal(a, b)
    with haru.SoundFile(sound) as ours, soundfile.SoundFile(sound) as theirs:
        assert (ours.samplerate, ours.channels, ours.frames) == (
            theirs.samplerate,
            theirs.channels,
            theirs.frames,
        )
        ours.seek(-10, haru.SEEK_END)
        theirs.seek(-10, soundfile.SEEK_END)
        np.testing.assert_array_equal(ours.read(dtype="int32"), theirs.read(dtype="int32"))


def test_info_of_other_formats(tmp_path):
    plain = tmp_path / "plain.wav"
    soundfile.write(plain, np.zeros(100), RATE, subtype="PCM_24")
    info = haru.info(plain)
    assert info.start_time is None and info.start_datetime is None
    assert (info.samplerate, info.frames, info.sample_size) == (RATE, 100, 3)
    assert info.format == "WAV (Microsoft), Signed 24 bit PCM"
    assert "start time:  none" in repr(info)
    with haru.SoundFile(plain) as f:
        assert f.start_time is None and f.start_datetime is None
    # A FLAC made by haru convert carries the HaruII file's start time.
    flac = tmp_path / "sweeps.flac"
    tool = os.environ.get("HARU_TOOL")
    if tool is None:
        pytest.skip("the haru tool is not built")
    assert os.system(f"{tool} convert -q {haru_examples('sweeps.dat')} {flac}") == 0
    assert haru.info(flac).start_time == haru.info(haru_examples("sweeps.dat")).start_time
    np.testing.assert_array_equal(
        haru.read(flac, dtype="int16")[0], haru.read(haru_examples("sweeps.dat"), dtype="int16")[0]
    )


def haru_examples(name):
    return os.path.join(os.environ.get("HARU_EXAMPLES", "examples"), name)


def test_a_deployment_of_files_named_by_their_start_times(tmp_path):
    for i, stamp in enumerate(["20210620_120000", "20210620_120010", "20210620_120030"]):
        soundfile.write(tmp_path / f"AM_{stamp}.WAV", np.full(10 * RATE, i / 8), RATE)
    soundfile.write(tmp_path / "calibration.wav", np.zeros(RATE), RATE)
    with pytest.warns(haru.HaruWarning, match="no start time"):
        d = haru.Deployment(tmp_path, catalog=False, name_time="AM_%Y%m%d_%H%M%S")
    assert [os.path.basename(f) for f in d.timeline["file"]] == [
        "AM_20210620_120000.WAV",
        "AM_20210620_120010.WAV",
        "AM_20210620_120030.WAV",
    ]
    assert list(d.runs["files"]) == [2, 1]
    assert [u.file for u in d.unreadable] == [str(tmp_path / "calibration.wav")]
    assert d.unreadable[0].error.startswith("no start time: its metadata gives none")
    samples = d.read("2021-06-20T12:00:05Z", "2021-06-20T12:00:15Z", dtype="float64")
    np.testing.assert_array_equal(samples.values[:, 0], np.repeat([0.0, 1 / 8], 5 * RATE))
    with pytest.raises(ValueError, match="is no name-time pattern"):
        haru.Deployment(tmp_path, catalog=False, name_time="%Y%m")
