"""haru serve's HTTP interface: every endpoint against what the command line gives for the same
deployment, the token and the Host check, limits and malformed requests answered with 400 and the
tool's words, paths that try to leave the page's files, and many clients at once."""

import io
import json
import struct
import subprocess
import threading
import wave
import zlib

import pytest

from conftest import T0, TOOL, start


def png_size(body):
    assert body[:8] == b"\x89PNG\r\n\x1a\n"
    return struct.unpack(">II", body[16:24])


def test_the_address_line_and_a_clean_stop(tmp_path, deployment):
    served = start(tmp_path, deployment)
    assert served.get("/api/status")[0] == 200
    assert served.stop() == 0
    assert served.process.stdout.read() == "", "the address is the only line on stdout"


def test_a_metadata_files_title_names_the_deployment(tmp_path, deployment):
    meta = tmp_path / "meta.yaml"
    meta.write_text("title: Pier 7\ncalibration: {sensitivity: -170}\n")
    served = start(tmp_path, deployment, "--metadata", str(meta))
    try:
        status = json.loads(served.get("/api/status")[2])
        assert status["name"] == "Pier 7"
        assert status["ltsa"]["unit"] == "dB re 1 µPa²/Hz"  # the file's calibration
    finally:
        assert served.stop() == 0


def test_a_file_named_as_the_catalogue_is_refused_once_and_nothing_is_kept_beside_it(
        tmp_path, deployment):
    (tmp_path / "catalog.sqlite").write_text("field notes\n")
    served = start(tmp_path, deployment, averages=False)
    try:
        status = json.loads(served.get("/api/status")[2])
        assert "members" not in status["ltsa"], "no averages are filled"
        tile = f"/api/ltsa?from={T0}&to={T0 + 240}&width=200&height=100"
        assert served.get(tile)[0] == 200, "computed for the tile alone"
    finally:
        assert served.stop() == 0
    assert served.process.stderr.read() == (
        f"haru: {tmp_path / 'catalog.sqlite'}: Not a haru catalogue (not an SQLite database): "
        "nothing was changed. Going on without the catalogue.\n")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["catalog.sqlite", "data"]  # selections
    assert (tmp_path / "catalog.sqlite").read_text() == "field notes\n"


@pytest.mark.parametrize("case", [
    # (what, headers, auth, host, status)
    ("no token", {}, False, None, 403),
    ("a wrong token", {"Authorization": "Bearer " + "0" * 64}, False, None, 403),
    ("a token one digit short", {"Authorization": "Bearer " + "0" * 63}, False, None, 403),
    ("the bearer token", {}, True, None, 200),
    ("another site's name for this address", {}, True, "evil.example:{port}", 403),
    ("another port", {}, True, "127.0.0.1:1", 403),
    ("no Host header", {}, True, "", 403),
    ("localhost", {}, True, "localhost:{port}", 200),
], ids=lambda c: c[0])
def test_every_request_needs_the_token_and_this_servers_host(server, case):
    _, headers, auth, host, expected = case
    if host == "":  # sent without one
        headers = dict(headers, Host=None)
    elif host:
        host = host.format(port=server.port)
    for path in ["/api/status", "/", "/api/selections.txt"]:
        status, _, body = server.get(path, headers=headers, auth=auth, host=host or None)
        assert status == expected, (path, body)
        if expected == 403:
            assert "error" in json.loads(body)


def test_the_token_in_the_query_becomes_a_cookie(server):
    status, headers, _ = server.get(f"/?token={server.token}", auth=False)
    assert status == 303 and headers["Location"] == "/"
    cookie = headers["Set-Cookie"]
    assert cookie.startswith(f"haru_token_{server.port}={server.token};")
    assert "HttpOnly" in cookie and "SameSite=Strict" in cookie
    status, headers, body = server.get("/", auth=False,
                                       headers={"Cookie": f"other=1; {cookie.split(';')[0]}"})
    assert status == 200 and b"<!doctype html>" in body.lower()
    assert headers["Content-Type"].startswith("text/html")
    assert "default-src 'self'" in headers["Content-Security-Policy"]
    assert server.get("/", auth=False, headers={"Cookie": "haru_token_1=" + server.token})[0] == 403


def test_timeline_is_haru_timelines_records(server):
    status, _, body = server.get("/api/timeline")
    assert status == 200
    lines = subprocess.run([TOOL, "timeline", "--json", "--no-catalog", str(server.directory)],
                           check=True, capture_output=True, text=True).stdout.splitlines()
    assert json.loads(body) == [json.loads(line) for line in lines]


def test_audio_is_the_windows_samples_exactly(server, tmp_path):
    # From 100 s to 160 s: DEPLOY.002's last 20 s, the gap of 30 s, DEPLOY.003's first 10 s.
    window = f"from={T0 + 100}&to={T0 + 160}"
    status, headers, body = server.get(f"/api/audio?{window}&speed=4")
    assert status == 200 and headers["Content-Type"] == "audio/wav"
    with wave.open(io.BytesIO(body)) as w:
        assert (w.getframerate(), w.getnchannels(), w.getsampwidth()) == (8000, 1, 2)
        served = w.readframes(w.getnframes())
    extracted = tmp_path / "window.wav"
    subprocess.run([TOOL, "extract", "-q", "--no-catalog", "--gaps", "zero", "--from",
                    str(T0 + 100), "--to", str(T0 + 160), str(server.directory), "-o",
                    str(extracted)], check=True)
    with wave.open(str(extracted)) as w:
        assert w.getnframes() == 120000
        assert served == w.readframes(w.getnframes())
    assert served[40000 * 2:100000 * 2] == bytes(120000), "the gap is silence"


def test_pictures_are_the_plot_area_alone(server):
    for path in [f"/api/ltsa?from={T0}&to={T0 + 270}&width=270&height=100",
                 f"/api/spectrogram?from={T0 + 100}&to={T0 + 160}&width=300&height=128"
                 "&fmin=10&fmax=900&log_frequency=1&min_db=-90&max_db=-10"]:
        status, headers, body = server.get(path)
        assert status == 200, body
        assert headers["Content-Type"] == "image/png"
        assert png_size(body) in [(270, 100), (300, 128)]
        assert float(headers["X-Haru-Min-Db"]) < float(headers["X-Haru-Max-Db"])
    status, headers, _ = server.get(f"/api/spectrogram?from={T0 + 100}&to={T0 + 160}"
                                    "&width=300&height=128&min_db=-90&max_db=-10")
    assert (headers["X-Haru-Min-Db"], headers["X-Haru-Max-Db"]) == ("-90", "-10")
    # 20 s of 60 recorded, then 30 s of gap: columns 100 to 249 are grey.
    assert int(headers["X-Haru-Gap-Columns"]) == 150
    status, headers, _ = server.get(f"/api/ltsa?from={T0}&to={T0 + 270}&width=270&height=100")
    assert headers["X-Haru-Pending"] == "0"
    assert int(headers["X-Haru-Gap-Columns"]) == 30


@pytest.mark.parametrize("case", [
    ("/api/spectrogram?from=yesterday&to=2&width=100&height=100",
     "from: 'yesterday' is not a time; give an ISO 8601 time"),
    ("/api/spectrogram?from=10&to=5&width=100&height=100", "The window's start"),
    ("/api/spectrogram?from=1&to=2&width=100", "The parameters width and height are needed."),
    ("/api/spectrogram?from=1&to=2&width=100000&height=100", "The width 100000 is not from 64 to 8192 pixels."),
    ("/api/spectrogram?from=1&to=2&width=12.5&height=100", "width: '12.5' is not a whole number."),
    ("/api/spectrogram?from=1&to=2&width=100&height=100&fft=1000", "The FFT size 1000"),
    ("/api/spectrogram?from=1&to=2&width=100&height=100&fmin=50&fmax=10",
     "The lowest frequency 50 Hz is not below the highest 10 Hz."),
    ("/api/spectrogram?from=1&to=2&width=100&height=100&zoom=2", "There is no parameter 'zoom'"),
    ("/api/spectrogram?from=1&from=2&to=3&width=100&height=100",
     "The parameter from is given twice."),
    (f"/api/spectrogram?from={T0 - 10**6}&to={T0 + 50}&width=100&height=100",
     "a spectrogram reads at most 67108864 samples"),
    ("/api/ltsa?from=1&to=2&width=100&height=100&log_frequency=yes",
     "log_frequency: 'yes' is neither 0 nor 1."),
    ("/api/ltsa?from=1&to=2&width=100&height=100&channel=0", "channel: channels count from 1."),
    (f"/api/audio?from={T0}&to={T0 + 10}&speed=1000", "The speed 1000 is not from 0.1 to 100."),
    (f"/api/audio?from={T0}&to={T0 + 10}&speed=nan", "speed: 'nan' is not a number."),
    (f"/api/audio?from={T0 - 10**5}&to={T0 + 10}", "its audio holds at most 33554432 samples"),
    (f"/api/audio?from={T0 + 125}&to={T0 + 130}", "No recorded sample lies in the span"),
], ids=lambda c: c[0].split("?")[0] + " " + c[1][:30])
def test_bad_parameters_are_refused_in_the_tools_words(server, case):
    path, error = case
    status, headers, body = server.get(path)
    assert status == 400, body
    assert headers["Content-Type"] == "application/json"
    assert error in json.loads(body)["error"]


@pytest.mark.parametrize("path", [
    "/../../../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "/..%2f..%2fetc%2fpasswd",
    "/web/index.html", "/%2Fetc%2Fpasswd", "/index.html%00.png", "/.hidden",
    "/api/selections/1%2f..%2f..%2fselections.txt", "/CMakeLists.txt", "/api/../index.html",
])
def test_no_request_reaches_a_file_outside_the_page(server, path):
    status, _, body = server.get(path)
    assert status in (400, 404), (status, body[:200])
    assert b"root:" not in body and b"cmake_minimum_required" not in body


def selection(**fields):
    base = {"begin": T0 + 10.5, "end": T0 + 12.25, "low_freq": 150, "high_freq": 600,
            "channel": 1, "annotation": "upsweep"}
    base.update(fields)
    return json.dumps(base)


def test_selections_are_kept_and_written_as_a_raven_table(tmp_path, deployment):
    served = start(tmp_path, deployment)
    try:
        status, _, body = served.request("POST", "/api/selections", selection())
        assert status == 201
        first = json.loads(body)
        assert first["id"] == 1 and first["begin_utc"] == "2003-02-14T00:00:10.50Z"
        # In DEPLOY.003, 5 s from its start at 150 s: 125 s over the file list without the gap.
        status, _, body = served.request("POST", "/api/selections",
                                         selection(begin=T0 + 155, end=T0 + 157,
                                                   annotation="moan\tlow"))
        second = json.loads(body)
        status, _, body = served.request("PUT", f"/api/selections/{first['id']}",
                                         selection(high_freq=700))
        assert status == 200 and json.loads(body)["high_freq"] == 700
        assert served.request("PUT", "/api/selections/99", selection())[0] == 404
        assert served.request("DELETE", "/api/selections/99")[0] == 404
        listed = json.loads(served.get("/api/selections")[2])
        assert [s["id"] for s in listed] == [first["id"], second["id"]]
        status, headers, body = served.get("/api/selections.txt")
        assert status == 200 and headers["Content-Type"].startswith("text/plain")
        lines = body.decode().splitlines()
        assert lines[0].split("\t")[:7] == ["Selection", "View", "Channel", "Begin Time (s)",
                                            "End Time (s)", "Low Freq (Hz)", "High Freq (Hz)"]
        assert lines[1].split("\t") == ["1", "Spectrogram 1", "1", "10.500000", "12.250000",
                                        "150.000", "700.000", "2003/02/14", "00:00:10.500",
                                        "DEPLOY.001", "10.500000", "upsweep"]
        assert lines[2].split("\t")[3:5] == ["125.000000", "127.000000"]
        assert lines[2].split("\t")[9:] == ["DEPLOY.003", "5.000000", "moan low"]
        assert served.request("DELETE", f"/api/selections/{second['id']}")[0] == 204
    finally:
        assert served.stop() == 0
    # Written at once: a new server over the same file has them, and imports a table once.
    table = tmp_path / "table.txt"
    table.write_text("Selection\tView\tBegin Time (s)\tEnd Time (s)\tLow Freq (Hz)\t"
                     "High Freq (Hz)\tAnnotation\tScore\n"
                     "1\tSpectrogram 1\t125\t127\t20\t30\tfrom Raven\t0.9\n")
    for _ in range(2):
        again = start(tmp_path, deployment, "--selections", str(table))
        try:
            listed = json.loads(again.get("/api/selections")[2])
        finally:
            assert again.stop() == 0
    assert [(s["annotation"], s["high_freq"]) for s in listed] == [("upsweep", 700),
                                                                  ("from Raven", 30)]
    assert listed[1]["begin"] == T0 + 155 and listed[1]["extra"] == {"Score": "0.9"}
    # A change that leaves extra out keeps the table's columns; one that gives it replaces them.
    again = start(tmp_path, deployment, "--selections", str(table))
    try:
        relabel = dict(json.loads(selection()), begin=T0 + 155, end=T0 + 157,
                       annotation="checked")
        path = f"/api/selections/{listed[1]['id']}"
        assert json.loads(again.request("PUT", path, json.dumps(relabel))[2])["extra"] == {
            "Score": "0.9"}
        relabel["extra"] = {}
        assert json.loads(again.request("PUT", path, json.dumps(relabel))[2])["extra"] == {}
    finally:
        assert again.stop() == 0


@pytest.mark.parametrize("case", [
    ("not json", "The body is not a JSON object."),
    ("[1, 2]", "The body is not a JSON object."),
    (selection(begin="soon"), "The field begin is neither seconds since 1970 nor a time text."),
    (selection(low_freq="low"), "The field low_freq is not a number."),
    (selection(end=T0), "is not before its end"),
    (selection(channel=0), "The field channel is not a channel number from 1 to 65535."),
    (selection(colour="red"), "There is no field 'colour' in a selection"),
    (selection(annotation="x" * 5000), "The selection's label is 5000 bytes long"),
], ids=lambda c: c[1][:40])
def test_bad_selections_are_refused(server, case):
    body, error = case
    status, _, answer = server.request("POST", "/api/selections", body)
    assert status == 400 and error in json.loads(answer)["error"]


def test_bodies_beyond_the_limit_are_refused(server):
    status, _, body = server.request("POST", "/api/selections", "x" * (64 * 1024 + 1))
    assert status == 413


def test_many_clients_at_once_get_the_same_answers(server):
    paths = [f"/api/spectrogram?from={T0 + 30}&to={T0 + 90}&width=200&height=100",
             f"/api/audio?from={T0 + 50}&to={T0 + 70}",
             f"/api/ltsa?from={T0}&to={T0 + 270}&width=200&height=64", "/api/timeline"]
    expected = {path: server.get(path)[2] for path in paths}
    failures = []

    def client(k):
        for i in range(8):
            path = paths[(k + i) % len(paths)]
            status, _, body = server.get(path)
            if status != 200 or zlib.crc32(body) != zlib.crc32(expected[path]):
                failures.append((path, status))

    threads = [threading.Thread(target=client, args=(k,)) for k in range(16)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []


def test_selections_from_many_clients_at_once_are_all_kept(tmp_path, deployment):
    served = start(tmp_path, deployment)
    try:
        ids, failures = [], []

        def client(k):
            for i in range(5):
                status, _, body = served.request(
                    "POST", "/api/selections",
                    selection(begin=T0 + k * 10 + i, end=T0 + k * 10 + i + 0.5,
                              annotation=f"client {k} call {i}"))
                if status == 201:
                    ids.append(json.loads(body)["id"])
                else:
                    failures.append(body)

        threads = [threading.Thread(target=client, args=(k,)) for k in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        assert failures == []
        assert sorted(ids) == list(range(1, 41))
        listed = json.loads(served.get("/api/selections")[2])
        assert len(listed) == 40
        assert [s["begin"] for s in listed] == sorted(s["begin"] for s in listed)
    finally:
        assert served.stop() == 0
