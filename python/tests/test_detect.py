"""The band-limited energy detector from Python: Deployment.detect's DataFrame with the columns
and values of haru detect's table, haru.distributed.detect and its command line writing the
tool's table to the byte (one UTC day a task, a deployment across midnight), and usage errors
as the tool's."""

import math
import subprocess

import numpy as np
import pandas as pd
import pytest

import haru
from conftest import T0, bir_date, write_bir16
from distributed_batch import TIMEOUT, TOOL
from haru._detect import table_frame
from haru.distributed.__main__ import main

RATE = 1000
# Files: (name, seconds after T0, seconds): a run across midnight, then one after a gap.
FILES = [("DEP.001", -300, 300), ("DEP.002", 0, 300), ("DEP.003", 400, 300)]
# Tones of 20 dB over the noise in 100-300 Hz: (begin, end) in seconds after T0; one across
# midnight and the file boundary there, one into the end of the first run.
CALLS = [(-250.0, -249.0), (-0.5, 0.7), (120.0, 121.5), (299.4, 300.0), (450.25, 451.0)]
COLUMNS = ["Selection", "View", "Channel", "Begin Time (s)", "End Time (s)", "Low Freq (Hz)",
           "High Freq (Hz)", "Begin Date", "Begin Clock Time", "Begin File", "File Offset (s)",
           "Peak Freq (Hz)", "Peak SNR (dB)"]


@pytest.fixture(scope="module")
def calls(tmp_path_factory):
    directory = tmp_path_factory.mktemp("calls")
    rng = np.random.default_rng(28)
    sigma = 300.0
    # A tone's power A²/2 is 20 dB above the noise's in the band: σ² · 2 · 200 Hz / rate.
    amplitude = math.sqrt(2 * 100 * sigma**2 * 2 * 200 / RATE)
    for name, start, seconds in FILES:
        t = start + np.arange(seconds * RATE) / RATE
        values = rng.normal(0, sigma, t.size)
        for begin, end in CALLS:
            inside = (t >= begin) & (t < end)
            values[inside] += amplitude * np.sin(2 * np.pi * 200 * t[inside])
        stored = np.clip(np.round(values) + 32768, 0, 65535).astype(np.uint16)
        write_bir16(directory / name, stored.reshape(-1, 1), RATE, bir_date(start), T0 + start)
    return directory


def tool(*arguments):
    if TOOL is None:
        pytest.skip("the haru tool is not built")
    return subprocess.run([TOOL, *map(str, arguments)], capture_output=True, text=True,
                          timeout=TIMEOUT)


def test_deployment_detect_gives_the_tools_table_as_a_data_frame(calls):
    deployment = haru.Deployment(calls, catalog=False)
    events = deployment.detect((100, 300), threshold=6, jobs=2)
    assert list(events.columns) == COLUMNS
    assert len(events) == len(CALLS)
    clock = pd.to_datetime(events["Begin Date"] + " " + events["Begin Clock Time"],
                           format="%Y/%m/%d %H:%M:%S.%f", utc=True)
    begins = (clock - pd.Timestamp(T0, unit="s", tz="UTC")).dt.total_seconds()
    hop = 64 / RATE
    for (begin, end), found, length in zip(CALLS, begins, events["End Time (s)"] -
                                           events["Begin Time (s)"]):
        assert abs(found - begin) <= hop + 0.001
        recorded_end = 300.0 if begin < 300 < end else end  # the first run ends at 300 s
        assert abs(found + length - recorded_end) <= hop + 0.001
    # The call across midnight is one event that begins in the first file.
    assert events["Begin File"].tolist()[1] == "DEP.001"
    assert (events["Channel"] == 1).all() and events["Selection"].tolist() == [1, 2, 3, 4, 5]

    done = tool("detect", "--no-catalog", "-q", "--band", "100-300", "--threshold", "6",
                "-o", "-", calls)
    assert done.returncode == 0, done.stderr
    pd.testing.assert_frame_equal(events, table_frame(done.stdout))


@pytest.mark.parametrize(
    "arguments, error",
    [
        ({"band": "300-100"}, ValueError),
        ({"band": (100, 300), "min_duration": 3, "max_duration": 2}, ValueError),
        ({"band": (100, 300), "channel": -1}, ValueError),
        ({"band": (100, 300), "channel": 1}, haru.HaruError),
        ({"band": (100, 600)}, haru.HaruError),
    ],
)
def test_deployment_detect_refuses_what_cannot_be(calls, arguments, error):
    deployment = haru.Deployment(calls, catalog=False)
    with pytest.raises(error):
        deployment.detect(**arguments)


def test_the_distributed_command_writes_the_tools_table(calls, tmp_path):
    done = tool("detect", "--no-catalog", "-q", "--band", "100-300", "--threshold", "6",
                "--min-separation", "0.3", "-o", tmp_path / "tool.txt", calls)
    assert done.returncode == 0, done.stderr
    status = main(["detect", "--no-catalog", "-q", "--workers", "2", "--band", "100-300",
                   "--threshold", "6", "--min-separation", "0.3", "-o",
                   str(tmp_path / "cluster.txt"), str(calls)])
    assert status == 0
    assert (tmp_path / "cluster.txt").read_bytes() == (tmp_path / "tool.txt").read_bytes()
    # Two UTC days, one task each, and a table that is not replaced without -f.
    deployment = haru._haru.Deployment([str(calls)], False, b"", 0)
    settings = haru._detect.detect_settings("100-300")
    assert len(haru._haru.detect_days(deployment, settings)) == 2
    assert main(["detect", "--no-catalog", "-q", "--workers", "1", "--band", "100-300", "-o",
                 str(tmp_path / "cluster.txt"), str(calls)]) == 1


@pytest.mark.parametrize(
    "arguments",
    [
        ["--band", "300-100", "-o", "-"],
        ["--band", "a-b", "-o", "-"],
        ["--band", "100-300", "--min-duration", "3", "--max-duration", "2", "-o", "-"],
        ["--band", "100-300", "--fft", "100", "-o", "-"],
        ["--band", "100-300", "--threshold", "x", "-o", "-"],
        ["--band", "100-300", "--fft", "0", "-o", "-"],
        ["--band", "100-300", "--fft", "2097152", "-o", "-"],
        ["--band", "100-300", "--channel", "65536", "-o", "-"],
        ["--band", "100-300", "--noise-window", "1e999", "-o", "-"],
        ["--band", "100-300", "--from", "", "-o", "-"],
        ["--band", "", "-o", "-"],
        ["-o", "-"],
        ["--band", "100-300"],
        ["--band", "100-300", "-o", "-", "--no-catalog", "--catalog", "c.sqlite"],
    ],
)
def test_distributed_usage_errors_are_the_tools(capsys, calls, arguments):
    assert main(["detect", *arguments, str(calls)]) == 2
    text = capsys.readouterr().err
    done = tool("detect", *arguments, calls)
    assert done.returncode == 2
    assert text.replace("python3 -m haru.distributed detect", "haru detect") == done.stderr
