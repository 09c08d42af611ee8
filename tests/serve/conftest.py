"""haru serve started as a user starts it, over a small generated deployment: one server for a
test module, on a free port of 127.0.0.1, stopped with SIGINT (as Ctrl-C stops it) at the end,
which must end it cleanly. Its stdout's first line is the address."""

import http.client
import os
import re
import signal
import subprocess
import time

import pytest

TOOL = os.environ["HARU_TOOL"]
MAKE_DEPLOYMENT = os.environ["HARU_MAKE_DEPLOYMENT"]
T0 = 1045180800  # 2003-02-14 00:00:00 UTC, the generated deployments' start
ADDRESS = re.compile(r"^http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64})$")


class Served:
    """A running haru serve and an HTTP client for it."""

    def __init__(self, process, port, token, directory):
        self.process = process
        self.port = port
        self.token = token
        self.directory = directory

    def request(self, method, path, body=None, headers=None, auth=True, host=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        all_headers = {"Host": host or f"127.0.0.1:{self.port}"}
        if auth:
            all_headers["Authorization"] = f"Bearer {self.token}"
        all_headers.update(headers or {})
        connection.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
        for name, value in all_headers.items():
            if value is not None:
                connection.putheader(name, value)
        data = body.encode() if isinstance(body, str) else body
        if data is not None:
            connection.putheader("Content-Length", str(len(data)))
        connection.endheaders(data)
        response = connection.getresponse()
        content = response.read()
        connection.close()
        return response.status, dict(response.getheaders()), content

    def get(self, path, **kwargs):
        return self.request("GET", path, **kwargs)

    def stop(self):
        self.process.send_signal(signal.SIGINT)
        try:
            return self.process.wait(timeout=20)
        finally:
            if self.process.poll() is None:
                self.process.kill()


def make_deployment(directory, *args):
    subprocess.run([MAKE_DEPLOYMENT, str(directory), *args], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def start(tmp, deployment, *options, averages=True):
    """haru serve of the deployment with the catalogue tmp/catalog.sqlite; with `averages`, once
    it has filled the store of long-term averages beside it."""
    env = dict(os.environ, XDG_DATA_HOME=str(tmp / "data"), HOME=str(tmp / "home"))
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    process = subprocess.Popen(
        [TOOL, "serve", "--port", "0", "-q", "--catalog", str(tmp / "catalog.sqlite"), *options,
         str(deployment)],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
    line = process.stdout.readline().strip()
    match = ADDRESS.match(line)
    if not match:
        process.kill()
        raise AssertionError(f"first line {line!r}; stderr: {process.stderr.read()}")
    served = Served(process, int(match.group(1)), match.group(2), deployment)
    # The averages are filled in the background; tests that draw the LTSA wait for them.
    deadline = time.monotonic() + 30
    while averages and time.monotonic() < deadline:
        status, _, body = served.get("/api/status")
        if status == 200 and b'"finished":true' in body:
            break
        time.sleep(0.05)
    return served


@pytest.fixture(scope="module")
def deployment(tmp_path_factory):
    """Four files of 60 s at 2000 Hz, a gap of 30 s before the third."""
    directory = tmp_path_factory.mktemp("deployment") / "site07"
    make_deployment(directory, "--files", "4", "--seconds", "60", "--rate", "2000",
                    "--gap", "3:30")
    return directory


@pytest.fixture(scope="module")
def server(tmp_path_factory, deployment):
    tmp = tmp_path_factory.mktemp("serve")
    served = start(tmp, deployment)
    yield served
    assert served.stop() == 0, served.process.stderr.read()
