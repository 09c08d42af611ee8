"""Failures as Python exceptions: the system's errors as OSError subclasses, the module's and
the host's texts in haru.HaruError."""

import os
import pickle
import subprocess
import sys
import threading

import pytest

import haru
from conftest import BIR_DATE, bir_header, tag_header

OPENERS = [
    lambda path: haru.info(path),
    lambda path: haru.read(path),
    lambda path: haru.SoundFile(path),
    lambda path: haru.blocks(path, 10),
]


@pytest.mark.parametrize("open_", OPENERS)
def test_missing_file(tmp_path, open_):
    path = tmp_path / "missing.dat"
    with pytest.raises(FileNotFoundError) as caught:
        open_(path)
    assert caught.value.filename == str(path)


@pytest.mark.parametrize("open_", OPENERS)
def test_directory(tmp_path, open_):
    with pytest.raises(IsADirectoryError):
        open_(tmp_path)


@pytest.mark.parametrize("open_", OPENERS)
def test_a_named_pipe_is_refused_without_waiting_for_a_writer(tmp_path, open_):
    path = tmp_path / "fifo.dat"
    os.mkfifo(path)
    caught = []

    def attempt():
        try:
            open_(path)
        except haru.HaruError as error:
            caught.append(error)

    thread = threading.Thread(target=attempt, daemon=True)
    thread.start()
    thread.join(20)
    assert not thread.is_alive(), "the opening waits for a writer"
    assert caught and caught[0].text == "not a regular file"
    assert caught[0].filename == str(path)


CONTENTS = [
    ("x.dat", b"RIFF" + bytes(300), "Not a sound file of a known type"),
    ("x.dat", bir_header(1, 1000, 2)[:100], "the header is cut short: 100 of 256 bytes"),
    ("x.dat", b"", "the file is empty"),
    ("x.dat", bir_header(1, 1000, 1) + bytes(10), "Unknown sample format in HaruII file"),
    ("x.dat", bir_header(1, 1000, 2, b"99/045:12:34:56:78"), "I cannot read the date string"),
    ("x.dat", tag_header(date=b"99Y045:12:34:56:**"), "I cannot read the date string"),
    ("x.dat", bir_header(0, 1000, 2) + bytes(10), "0 channels"),
    ("x.dat", bir_header(1, 0, 2) + bytes(10), "sample rate of 0 Hz"),
    ("x.bin", b"\x01\x02" * 200, "Not a sound file of a known type"),
]


@pytest.mark.parametrize("name, content, text", CONTENTS, ids=lambda v: str(v)[:30])
def test_the_modules_text(tmp_path, name, content, text):
    path = tmp_path / name
    path.write_bytes(content)
    with pytest.raises(haru.HaruError) as caught:
        haru.read(path)
    error = caught.value
    assert isinstance(error, RuntimeError)
    assert text in error.text
    assert error.filename == str(path)
    assert str(error) == f"{path}: {error.text}"
    copy = pickle.loads(pickle.dumps(error))
    assert (type(copy), copy.text, copy.filename) == (haru.HaruError, error.text, error.filename)


def test_a_truncated_file_reads_what_it_holds(tmp_path):
    # The frame count comes from the file's size: a cut file is shorter, not an error.
    path = tmp_path / "x.dat"
    path.write_bytes(bir_header(2, 1000, 2, BIR_DATE) + bytes(4 * 10 + 3))
    assert haru.read(path, dtype="int16")[0].shape == (10, 2)


def test_a_named_pipe_with_a_writer_is_refused_not_blamed(tmp_path):
    # A writer holds the pipe open and has written a whole recording into it: the pipe is still
    # no file to read, and the text says so rather than blaming its bytes.
    pipe = tmp_path / "pipe.dat"
    os.mkfifo(pipe)
    writer = os.open(pipe, os.O_RDWR | os.O_NONBLOCK)
    try:
        os.write(writer, bir_header(1, 1000, 2) + bytes(2000))
        with pytest.raises(haru.HaruError) as caught:
            haru.read(pipe)
        assert caught.value.text == "not a regular file"
    finally:
        os.close(writer)


def test_closed_files(recordings):
    f = haru.SoundFile(recordings["bir16"].path)
    f.close()
    f.close()
    assert f.closed
    for use in (f.read, f.tell, lambda: f.seek(0), lambda: f.blocks(10)):
        with pytest.raises(ValueError, match="closed"):
            use()


def test_load_module_failures(tmp_path):
    with pytest.raises(haru.HaruError) as caught:
        haru.load_module(tmp_path / "missing.so")
    assert caught.value.filename == str(tmp_path / "missing.so")
    not_a_module = tmp_path / "text.so"
    not_a_module.write_text("not a shared library")
    with pytest.raises(haru.HaruError):
        haru.load_module(not_a_module)


def test_loading_the_same_module_again_does_nothing():
    (path, version), = haru.modules()
    haru.load_module(path)
    assert haru.modules() == [(path, version)]


def run_python(code, **environment):
    env = {k: v for k, v in os.environ.items() if k != "HARU_MODULE_PATH"}
    env.update(environment)
    return subprocess.run(
        [sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=60
    )


def test_a_module_path_that_fails_warns_on_import(tmp_path):
    result = run_python("import haru", HARU_MODULE_PATH=str(tmp_path / "nothing.so"))
    assert result.returncode == 0, result.stderr
    assert "HaruWarning" in result.stderr and "nothing.so" in result.stderr


def test_modules_come_from_the_module_path_too(tmp_path):
    # The directory beside the library is mapped first; HARU_MODULE_PATH's entries after it.
    (module, _), = haru.modules()
    result = run_python(
        "import haru; print(len(haru.modules()))", HARU_MODULE_PATH=os.path.dirname(module)
    )
    assert result.returncode == 0 and result.stdout.strip() == "1", result.stderr
