"""Recordings given as file objects (read, seek and tell), as soundfile takes them: what their
bytes say is what the same bytes at a path say; failures of the object are reported with its
words; and fsspec's HTTP files read archives in byte ranges, without fetching whole files."""

import io
import threading

import numpy as np
import pytest

import haru
from conftest import (BIR_START, RangeHandler, bir_header, http_file_system, scaled, write_bir16,
                      write_tag)


def test_info_of_a_file_object_is_that_of_its_path(recordings):
    for rec in recordings.values():
        with open(rec.path, "rb") as f:
            ours = haru.info(f)
        theirs = haru.info(rec.path)
        assert ours.name is f
        fields = ("samplerate", "channels", "frames", "start_time", "variant", "position")
        assert [getattr(ours, n) for n in fields] == [getattr(theirs, n) for n in fields]
        assert repr(ours) == repr(theirs)  # an open file's name is its path


def test_bytes_alone_tell_the_type(tmp_path, rng):
    """A BytesIO has no name, so no extension: the bytes decide, as for a file named x.bin."""
    rec = write_tag(tmp_path / "c.dat", rng.integers(0, 256, 300))
    data, rate = haru.read(io.BytesIO(rec.path.read_bytes()), dtype="int16")
    assert rate == 100 and type(rate) is int
    np.testing.assert_array_equal(data, rec.values[:, 0])
    assert haru.info(io.BytesIO(rec.path.read_bytes())).position.tag == "H0145N125W"


def test_a_soundfile_on_a_file_object_seeks_and_reads_from_its_start(recordings):
    rec = recordings["bir16"]
    expected = scaled(rec.values, "int16")
    buffer = io.BytesIO(b"")
    buffer.write(rec.path.read_bytes())  # left at its end: reading starts at byte 0 all the same
    with haru.SoundFile(buffer) as f:
        assert (f.samplerate, f.channels, f.frames, f.name) == (1000, 3, 1000, buffer)
        assert f.seek(990) == 990
        np.testing.assert_array_equal(f.read(dtype="int16"), expected[990:])
        f.seek(-500, haru.SEEK_END)
        blocks = list(f.blocks(300, overlap=100, dtype="int16", select_channels=[2]))
        np.testing.assert_array_equal(np.concatenate([blocks[0], blocks[1][100:]]),
                                      expected[500:, 2])
        assert f.tell() == 1000


class Failing(io.BytesIO):
    """A file object whose reads from some byte on fail, as a connection that drops."""

    def __init__(self, data, fail_from):
        super().__init__(data)
        self.fail_from = fail_from

    def read(self, size=-1):
        if self.tell() >= self.fail_from:
            raise ConnectionResetError("the connection was reset")
        return super().read(size)


class Text(io.StringIO):
    def read(self, size=-1):
        return super().read(size)


@pytest.mark.parametrize(
    "make, error, text",
    [
        # The object's own exception, in the text of the failed read.
        (lambda data: Failing(data, 256), haru.HaruError,
         "Cannot read the sound file: ConnectionResetError: the connection was reset"),
        (lambda data: Failing(data, 0), haru.HaruError,
         "Cannot read the file: ConnectionResetError: the connection was reset"),
        (lambda data: io.BytesIO(data[:255]), haru.HaruError, "the header is cut short: 255 of 256"),
        (lambda data: Text("BIR" + "x" * 500), haru.HaruError, "read() gave no bytes|bytes-like"),
    ],
    ids=["fails in the samples", "fails in the header", "short header", "text"],
)
def test_what_goes_wrong_is_said(recordings, make, error, text):
    data = recordings["bir16"].path.read_bytes()
    with pytest.raises(error, match=text) as raised:
        haru.read(make(data))
    assert raised.value.filename is None  # a BytesIO has no name


class EndsEarly(io.BytesIO):
    """A file object that ends before the size its seek gives, as an object cut short while it
    is read."""

    def __init__(self, data, end):
        super().__init__(data)
        self.end = end

    def read(self, size=-1):
        return super().read(max(0, min(size, self.end - self.tell())))


def test_an_object_that_ends_before_its_size_fails_where_it_ends(tmp_path, rng):
    rec = write_bir16(tmp_path / "x.dat", rng.integers(0, 65536, (20_000, 2)))
    data = rec.path.read_bytes()
    with haru.SoundFile(EndsEarly(data, 60_000)) as f:
        assert f.frames == 20_000  # what its size says
        np.testing.assert_array_equal(f.read(1000, dtype="int16"), rec.values[:1000])
        with pytest.raises(haru.HaruError, match="ends after frame 14936, before the frames"):
            f.read()
    # Ending within the first bytes, it is as long as what it holds.
    with haru.SoundFile(EndsEarly(data, 2256)) as f:
        assert f.frames == 500


def test_objects_that_cannot_be_read_or_written_are_refused(tmp_path, recordings):
    class NoSeek:
        def read(self, size=-1):
            return b""

        def tell(self):
            return 0

    with pytest.raises(TypeError, match="read, seek and tell; NoSeek has no seek"):
        haru.info(NoSeek())
    with pytest.raises(TypeError, match="written to a path"):
        haru.SoundFile(io.BytesIO(), "w", samplerate=100, channels=1, start_time=BIR_START)


def test_a_read_and_a_tell_from_two_threads_never_wait_for_each_other(tmp_path, rng):
    """The reading thread holds the file and takes the GIL for each read of the object, while
    the other thread holds the GIL and asks for the position."""
    rec = write_bir16(tmp_path / "long.dat", rng.integers(0, 65536, (300_000, 2)))
    f = haru.SoundFile(io.BytesIO(rec.path.read_bytes()))
    results = {}

    def read():
        results["data"] = f.read(dtype="int16")

    reader = threading.Thread(target=read)
    reader.start()
    while reader.is_alive():
        f.tell()
    reader.join()
    np.testing.assert_array_equal(results["data"], rec.values)
    f.close()


def test_an_fsspec_http_file_reads_only_the_ranges_it_needs(tmp_path, rng, http_files):
    fs = http_file_system()
    files, base = http_files
    rec = write_bir16(tmp_path / "DEPLOY.001", rng.integers(0, 65536, (400_000, 2)), rate=2000)
    files["site07/DEPLOY.001"] = rec.path.read_bytes()
    with fs.open(f"{base}/site07/DEPLOY.001", "rb") as f:
        info = haru.info(f)
        assert (info.samplerate, info.channels, info.frames) == (2000, 2, 400_000)
        assert info.start_time == BIR_START
        data, rate = haru.read(f, start=300_000, frames=1000, dtype="int16")
    np.testing.assert_array_equal(data, rec.values[300_000:301_000])
    # The header and a stretch of samples: a few blocks of the 1.6 MB, not the file.
    assert RangeHandler.sent < 400_000, RangeHandler.sent

    with fs.open(f"{base}/site07/DEPLOY.001", "rb") as f:
        whole, _ = haru.read(f, dtype="int16", select_channels=[1])
    np.testing.assert_array_equal(whole, rec.values[:, 1])


def test_a_headerless_byte_string_is_not_a_recording():
    with pytest.raises(haru.HaruError, match="Not a sound file of a known type"):
        haru.info(io.BytesIO(bir_header(1, 1000, 2, magic=b"XYZ\0")))
