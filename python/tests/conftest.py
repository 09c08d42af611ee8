"""Recordings written byte by byte for the tests, and their samples decoded with numpy alone.

BIR files carry the magic, the date text at byte 74 and three big-endian 16-bit fields
(channels, rate, sample type) at byte 222; position-tag files begin with the tag, then the date
text, and hold one channel of 8-bit samples. Samples follow at byte 256, stored offset by 32768
(16-bit, big-endian) or by 128 (8-bit, read as the byte times 256).
"""

import datetime
import http.server
import io
import itertools
import os
import re
import threading

import numpy as np
import pytest

HEADER_SIZE = 256
BIR_DATE = b"103 045:12:34:56:78"  # 2003-02-14 12:34:56.78 UTC
BIR_START = 1045226096.78
TAG_DATE = b"99 045:12:34:56:**"  # 1999-02-14 12:34:56 UTC
TAG_START = 918995696.0
EXAMPLES = os.environ.get(
    "HARU_EXAMPLES", os.path.join(os.path.dirname(__file__), "..", "..", "examples")
)


T0 = 1045180800  # 2003-02-14 00:00:00 UTC, where the tests' deployments begin

# Day files made by the tool and by a cluster are compared to the byte: their date_created is
# the one that SOURCE_DATE_EPOCH gives, for the test process and everything it starts.
os.environ["SOURCE_DATE_EPOCH"] = "1700000000"


def bir_date(seconds):
    """The BIR date text of T0 + seconds (to the hundredth): years since 1900, day of the year,
    hours, minutes, seconds and hundredths."""
    centis = round(seconds * 100)
    t = datetime.datetime.fromtimestamp(T0 + centis // 100, datetime.timezone.utc)
    day = t.timetuple().tm_yday
    return b"%d %03d:%02d:%02d:%02d:%02d" % (
        t.year - 1900, day, t.hour, t.minute, t.second, centis % 100
    )


def bir_header(channels, rate, sample_type, date=BIR_DATE, magic=b"BIR\0"):
    header = bytearray(HEADER_SIZE)
    header[0:4] = magic
    header[74 : 74 + len(date)] = date
    header[222:228] = np.array([channels, rate, sample_type], ">u2").tobytes()
    return bytes(header)


def tag_header(tag=b"H0145N125W", date=TAG_DATE):
    header = bytearray(HEADER_SIZE)
    header[0:10] = tag
    header[10 : 10 + len(date)] = date
    return bytes(header)


def decode16(stored):
    return stored.astype(np.int32) - 32768


def decode8(stored):
    return (stored.astype(np.int32) - 128) * 256


class Recording:
    """A file written by a test: its path, rate, start time and re-centred values (frames,
    channels) as int32, decoded from the stored bytes with numpy."""

    def __init__(self, path, samplerate, start_time, values):
        self.path, self.samplerate, self.start_time, self.values = (
            path,
            samplerate,
            start_time,
            values,
        )

    @property
    def frames(self):
        return self.values.shape[0]

    @property
    def channels(self):
        return self.values.shape[1]


def write_bir16(path, stored, rate=1000, date=BIR_DATE, start=BIR_START):
    """stored: (frames, channels) uint16 as they go into the file; `start` is what `date` says."""
    stored = np.asarray(stored, np.uint16)
    path.write_bytes(bir_header(stored.shape[1], rate, 2, date) + stored.astype(">u2").tobytes())
    return Recording(path, float(rate), start, decode16(stored))


def write_deployment(directory, files, rng):
    """BIR files of 16-bit samples: (name, seconds after T0, frames, rate, channels) each; gives
    their Recordings by name."""
    directory.mkdir(exist_ok=True)
    return {
        name: write_bir16(
            directory / name,
            rng.integers(0, 65536, (frames, channels)),
            rate,
            bir_date(start),
            T0 + start,
        )
        for name, start, frames, rate, channels in files
    }


def write_bir8(path, stored, rate=1000):
    stored = np.asarray(stored, np.uint8)
    path.write_bytes(bir_header(stored.shape[1], rate, 0) + stored.tobytes())
    return Recording(path, float(rate), BIR_START, decode8(stored))


def write_tag(path, stored, tag=b"H0145N125W", rate=100.0):
    """A position-tag file; `rate` is what its tag gives: 100 samples a second at or west of 80
    degrees west, else 112."""
    stored = np.asarray(stored, np.uint8).reshape(-1, 1)
    path.write_bytes(tag_header(tag) + stored.tobytes())
    return Recording(path, rate, TAG_START, decode8(stored))


@pytest.fixture
def rng():
    return np.random.default_rng(15)


@pytest.fixture
def recordings(tmp_path, rng):
    """One recording of each kind: BIR with 16-bit samples (3 channels), BIR with 8-bit samples
    (2 channels), a position-tag file (8-bit, 1 channel) and a one-channel 16-bit BIR file."""
    return {
        "bir16": write_bir16(tmp_path / "a.dat", rng.integers(0, 65536, (1000, 3))),
        "bir8": write_bir8(tmp_path / "b.001", rng.integers(0, 256, (777, 2)), rate=500),
        "tag": write_tag(tmp_path / "c.dat", rng.integers(0, 256, 555)),
        "mono16": write_bir16(tmp_path / "d.002", rng.integers(0, 65536, (901, 1)), rate=8000),
    }


def scaled(values, dtype):
    """Re-centred values as haru.read (and soundfile) gives them in `dtype`."""
    dtype = np.dtype(dtype)
    if dtype == np.int16:
        return values.astype(np.int16)
    if dtype == np.int32:
        return values.astype(np.int32) << 16
    return (values / 32768).astype(dtype)


class RangeHandler(http.server.BaseHTTPRequestHandler):
    """Serves the files of `files` (name: bytes), whole or in the byte ranges asked for, and
    counts the bytes it sends."""

    files = {}
    sent = 0

    def do_HEAD(self):
        self.answer(body=False)

    def do_GET(self):
        self.answer(body=True)

    def answer(self, body):
        data = self.files.get(self.path.lstrip("/"))
        if data is None:
            self.send_error(404)
            return
        first, last = 0, len(data) - 1
        wanted = re.fullmatch(r"bytes=(\d+)-(\d*)", self.headers.get("Range", ""))
        if wanted:
            first = int(wanted.group(1))
            last = min(last, int(wanted.group(2))) if wanted.group(2) else last
            self.send_response(206)
            self.send_header("Content-Range", f"bytes {first}-{last}/{len(data)}")
        else:
            self.send_response(200)
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Length", str(last - first + 1))
        self.end_headers()
        if body:
            RangeHandler.sent += last - first + 1
            self.wfile.write(data[first : last + 1])

    def log_message(self, *args):
        pass


@pytest.fixture(scope="session")
def http_server():
    """A loopback HTTP server on a free port that serves byte ranges of RangeHandler.files,
    stopped after the tests: its base URL."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), RangeHandler)
    server.timeout = 10
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield f"http://127.0.0.1:{server.server_address[1]}"
    finally:
        server.shutdown()
        server.server_close()
        thread.join(timeout=10)


@pytest.fixture
def http_files(http_server):
    """The server's files to fill, emptied for the test, and its base URL."""
    RangeHandler.files, RangeHandler.sent = {}, 0
    yield RangeHandler.files, http_server
    RangeHandler.files = {}


def http_file_system():
    """fsspec's HTTP file system with small blocks, or a skip where fsspec or aiohttp is missing."""
    fsspec = pytest.importorskip("fsspec")
    pytest.importorskip("aiohttp")
    return fsspec.filesystem("http", block_size=64 * 1024)


# How a test hands a recording over: as its path, or as a file object, as soundfile takes them
# (an fsspec file reads it from a loopback HTTP server in byte ranges).
GIVEN = ["path", "BytesIO", "open file", "fsspec HTTP"]
_served = itertools.count()


@pytest.fixture(params=GIVEN)
def as_given(request):
    """A function of a path that gives the recording as the parameter says (the same for haru and
    for soundfile); the files it opened are closed after the test."""
    opened = []
    if request.param == "fsspec HTTP":
        fs = http_file_system()
        files, base = request.getfixturevalue("http_files")

    def give(path):
        if request.param == "path":
            return path
        if request.param == "BytesIO":
            return io.BytesIO(path.read_bytes())
        if request.param == "open file":
            f = open(path, "rb")
        else:
            # A name of its own each time, ending as the file's does (its extension counts).
            name = f"{next(_served)}/{path.name}"
            files[name] = path.read_bytes()
            f = fs.open(f"{base}/{name}", "rb")
        opened.append(f)
        return f

    yield give
    for f in opened:
        f.close()


# The same samples in the formats the package reads: HaruII (beside a 16-bit WAV file of its
# values for soundfile), and a WAV and a FLAC file that both read. The FLAC file holds 24-bit
# samples, which libsndfile scales to every type asked for.
TWINS = [("HaruII", 1), ("HaruII", 2), ("WAV", 2), ("FLAC 24-bit", 1)]


@pytest.fixture(params=TWINS, ids=[f"{kind}, {n} ch" for kind, n in TWINS])
def twins(request, tmp_path, rng):
    """(what haru reads, what soundfile reads, channels): 200 frames at 8000 Hz."""
    import soundfile

    kind, channels = request.param
    rec = write_bir16(tmp_path / "x.dat", rng.integers(0, 65536, (200, channels)), rate=8000)
    values = rec.values.astype(np.int16)
    values = values[:, 0] if channels == 1 else values
    if kind == "HaruII":
        wav = tmp_path / "x.wav"
        soundfile.write(wav, values, 8000, "PCM_16")
        return rec.path, wav, channels
    if kind == "WAV":
        path = tmp_path / "y.wav"
        soundfile.write(path, values, 8000, "PCM_16")
    else:
        path = tmp_path / "y.flac"
        low = rng.integers(0, 256, values.shape, dtype=np.int32)
        soundfile.write(path, (values.astype(np.int32) * 256 + low) << 8, 8000, "PCM_24")
    return path, path, channels
