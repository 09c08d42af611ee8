"""A detector's table reviewed in haru serve and cut into clips: haru detect's events imported
with --selections, labelled over HTTP, written back as the page's Raven table and given to haru
clips, whose manifest holds the labels at the events' times."""

import csv
import json
import subprocess
import wave

import numpy as np

from conftest import T0, TOOL, start

RATE = 2000
CALLS = [(10.0, 11.0), (30.0, 31.5), (70.0, 70.8)]  # seconds after T0; the last in the 2nd file


def write_calls(directory):
    """Two files of 60 s at 2 kHz: noise and tones of 500 Hz some 25 dB above it in 400-600 Hz."""
    directory.mkdir()
    rng = np.random.default_rng(23)
    for number, start_seconds in enumerate((0, 60), 1):
        t = start_seconds + np.arange(60 * RATE) / RATE
        values = rng.normal(0, 300, t.size)
        for begin, end in CALLS:
            inside = (t >= begin) & (t < end)
            values[inside] += 3000 * np.sin(2 * np.pi * 500 * t[inside])
        source = directory / f"call{number}.wav"
        with wave.open(str(source), "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes(np.round(values).astype("<i2").tobytes())
        subprocess.run([TOOL, "convert", "-q", "--start-time", str(T0 + start_seconds), str(source),
                        str(directory / f"CALLS.00{number}")], check=True)
        source.unlink()


def tool(*arguments):
    done = subprocess.run([TOOL, *map(str, arguments)], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    return done


def test_review_labels_reach_the_clips(tmp_path):
    deployment = tmp_path / "calls"
    write_calls(deployment)
    detected = tmp_path / "events.txt"
    tool("detect", "-q", "--no-catalog", "--band", "400-600", "-o", detected, deployment)
    served = start(tmp_path, deployment, "--selections", str(detected))
    try:
        listed = json.loads(served.get("/api/selections")[2])
        assert len(listed) == len(CALLS)
        for found, (begin, end) in zip(listed, CALLS):
            assert abs(found["begin"] - (T0 + begin)) < 0.07
            assert abs(found["end"] - (T0 + end)) < 0.07
            assert "Peak SNR (dB)" in found["extra"]
            found["annotation"] = f"call at {begin:g} s"
            # As the page sends it: the whole selection, its extra columns too.
            fields = {k: found[k] for k in ("begin", "end", "low_freq", "high_freq", "channel",
                                            "annotation", "extra")}
            status, _, _ = served.request("PUT", f"/api/selections/{found['id']}",
                                          json.dumps(fields))
            assert status == 200
        status, _, reviewed = served.get("/api/selections.txt")
        assert status == 200
    finally:
        assert served.stop() == 0
    table = tmp_path / "reviewed.txt"
    table.write_bytes(reviewed)
    # The reviewed table holds the detector's times and peaks beside the labels.
    before = [line.split("\t") for line in detected.read_text().splitlines()]
    after = [line.split("\t") for line in table.read_text().splitlines()]
    for old, new in zip(before[1:], after[1:]):
        assert new[after[0].index("Begin Time (s)")] == old[before[0].index("Begin Time (s)")]
        assert new[after[0].index("End Time (s)")] == old[before[0].index("End Time (s)")]
        assert new[after[0].index("Peak Freq (Hz)")] == old[before[0].index("Peak Freq (Hz)")]

    clips = tmp_path / "clips"
    tool("clips", "-q", "--no-catalog", "--selections", table, "--pad", "0.5", "-o", clips,
         deployment)
    with open(clips / "clips.csv", newline="") as manifest:
        rows = list(csv.DictReader(manifest))
    assert [row["annotation"] for row in rows] == [f"call at {b:g} s" for b, _ in CALLS]
    assert rows[2]["source_files"].endswith("CALLS.002")
