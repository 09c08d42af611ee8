"""Bench row 11: haru serve measured as the page uses it, with an HTTP client on loopback (one
kept-alive connection, as a browser's), the fastest of several runs of each request.

    serve_requests.py HARU YEAR_DEPLOYMENT MANY_FILES CATALOG RUNS

Prints one JSON object of seconds: ltsa_year (an LTSA tile of the year, its averages filled),
spectrogram (2 minutes at 2 kHz, 1200 x 400), audio (the same 2 minutes), and first_pictures (from
starting haru serve over MANY_FILES with a current catalogue to the answers of the page's first
requests: status, timeline, the LTSA and the first window's spectrogram)."""

import http.client
import json
import os
import re
import signal
import subprocess
import sys
import time

from timing import best_seconds

haru, year, many, catalog, runs = sys.argv[1:6]
runs = int(runs)
ADDRESS = re.compile(r"^http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64})$")


class Served:
    def __init__(self, deployment):
        self.process = subprocess.Popen(
            [haru, "serve", "--no-open", "-q", "--port", "0", "--catalog", catalog, deployment],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
            env=dict(os.environ, XDG_DATA_HOME=os.path.dirname(catalog)))
        match = ADDRESS.match(self.process.stdout.readline().strip())
        if not match:
            raise SystemExit("haru serve did not start")
        self.port, self.token = int(match.group(1)), match.group(2)
        self.connection = http.client.HTTPConnection("127.0.0.1", self.port)

    def get(self, path):
        self.connection.request("GET", path, headers={"Authorization": f"Bearer {self.token}"})
        response = self.connection.getresponse()
        body = response.read()
        if response.status != 200:
            raise SystemExit(f"{path}: {response.status} {body[:300]!r}")
        return body

    def status(self):
        return json.loads(self.get("/api/status"))

    def stop(self):
        self.connection.close()
        self.process.send_signal(signal.SIGINT)
        self.process.wait(timeout=60)


def filled(served):
    while not served.status()["ltsa"].get("finished", True):
        time.sleep(0.2)


figures = {}
served = Served(year)
try:
    filled(served)
    s = served.status()
    start, end = s["start_time"], s["end_time"]
    ltsa = f"/api/ltsa?from={start}&to={end}&width=1200&height=300"
    figures["ltsa_year"] = best_seconds(lambda: served.get(ltsa), runs)
    window = f"from={start + 60}&to={start + 180}"
    figures["spectrogram"] = best_seconds(
        lambda: served.get(f"/api/spectrogram?{window}&width=1200&height=400"), runs)
    figures["audio"] = best_seconds(lambda: served.get(f"/api/audio?{window}"), runs)
    with open(os.path.join(os.path.dirname(catalog), "window.wav"), "wb") as f:
        f.write(served.get(f"/api/audio?{window}"))
finally:
    served.stop()

# The many files' catalogue and averages made current once, then the page's first pictures.
first = Served(many)
filled(first)
first.stop()


def first_pictures():
    page = Served(many)
    try:
        s = page.status()
        page.get("/api/timeline")
        page.get(f"/api/ltsa?from={s['start_time']}&to={s['end_time']}&width=1200&height=300")
        page.get(f"/api/spectrogram?from={s['start_time']}&to={s['start_time'] + 600}"
                 "&width=1200&height=400")
    finally:
        page.stop()


figures["first_pictures"] = best_seconds(first_pictures, runs)
print(json.dumps(figures))
