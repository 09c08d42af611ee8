#!/usr/bin/env bash
# Runs the built tool on the example recordings: `make demo` passes the build directory.
set -euo pipefail
build=${1:-build/g++}
haru="$build/bin/haru"
out="$build/demo"
mkdir -p "$out"

echo "== haru info examples/sweeps.dat examples/pulses.dat"
"$haru" info examples/sweeps.dat examples/pulses.dat

echo
echo "== haru convert examples/sweeps.dat $out/sweeps.wav"
"$haru" convert -f examples/sweeps.dat "$out/sweeps.wav"
"$haru" convert -f examples/pulses.dat "$out/pulses.wav"
if command -v soxi >/dev/null; then soxi "$out/sweeps.wav"; fi

echo
echo "== haru spectrogram examples/sweeps.dat -o $out/sweeps.png"
"$haru" spectrogram -f -q examples/sweeps.dat -o "$out/sweeps.png"
"$haru" spectrogram -f -q examples/pulses.dat -o "$out/pulses.png"

echo
echo "== a deployment of eight recordings: a gap, an overlap, a damaged file, a change of rate"
rm -rf "$out/deployment" "$out"/catalog.sqlite*
mkdir -p "$out/deployment"
"$build/bin/make_deployment" "$out/deployment" --files 8 --seconds 600 --rate 2000 --gap 4:6.5 \
    --gap 5:-0.3 --damaged 6 --rate-from 7:4000
# The catalogue of headers stays in the demo's folder rather than in ~/.cache.
export HARU_CATALOG=$PWD/$out/catalog.sqlite
haru=$PWD/$haru
cd "$out"
echo "\$ haru timeline deployment"
"$haru" timeline deployment || true
echo "\$ haru timeline --json deployment | head -4"
("$haru" timeline --json deployment 2>/dev/null || true) | head -4
echo "\$ haru extract --from 2003-02-14T00:20:00Z --to 2003-02-14T00:40:00Z deployment -o span.wav"
"$haru" extract -q -f --from 2003-02-14T00:20:00Z --to 2003-02-14T00:40:00Z deployment -o span.wav \
    2>&1 | grep -v DEPLOY.006 || true
echo "\$ haru extract --gaps zero --from 2003-02-14T00:20:00Z --to 2003-02-14T00:40:00Z deployment -o span.wav"
"$haru" extract -q -f --gaps zero --from 2003-02-14T00:20:00Z --to 2003-02-14T00:40:00Z \
    deployment -o span.wav 2>&1 | grep -v DEPLOY.006 || true
if command -v soxi >/dev/null; then soxi span.wav | grep -E 'Channels|Rate|Duration'; fi
echo "\$ haru dump --time --gaps zero --from 2003-02-14T00:29:59.99Z --to 2003-02-14T00:30:00.02Z deployment | sed -n 17,24p"
("$haru" dump --time --gaps zero --from 2003-02-14T00:29:59.99Z --to 2003-02-14T00:30:00.02Z \
    deployment 2>/dev/null || true) | sed -n 17,24p
echo "\$ haru spectrogram --from 2003-02-14T00:25:00Z --to 2003-02-14T00:45:00Z deployment -o span.png"
"$haru" spectrogram -q -f --from 2003-02-14T00:25:00Z --to 2003-02-14T00:45:00Z deployment \
    -o span.png 2>&1 | grep -v DEPLOY.006 || true
echo "\$ haru levels --to 2003-02-14T00:55Z deployment"
"$haru" levels -f --to 2003-02-14T00:55Z deployment 2>&1 | grep -v DEPLOY.006 || true
cd - >/dev/null

echo
echo "== levels of three days of a recorder that wakes for two minutes every hour"
rm -rf "$out/days" "$out/levels"
"$build/bin/make_deployment" "$out/days" --files 72 --seconds 120 --every 3600 --rate 2000
cd "$out"
echo "\$ haru levels --sensitivity -170 --percentiles -o levels days"
"$haru" levels --sensitivity -170 --percentiles -o levels days
echo "\$ haru levels --sensitivity -170 -o levels days"
"$haru" levels --sensitivity -170 -o levels days
cd - >/dev/null

echo
echo "== the long-term spectral average of a week at 100 Hz, one file a day, a day missing"
rm -rf "$out/week"
"$build/bin/make_deployment" "$out/week" --files 6 --seconds 86400 --rate 100 --gap 4:86400
cd "$out"
echo "\$ haru ltsa -v week -o week.png"
"$haru" ltsa -v -f week -o week.png
echo "\$ haru ltsa -v --from 2003-02-15T00:00Z --to 2003-02-15T06:00Z --log-frequency week -o morning.png"
"$haru" ltsa -v -f --from 2003-02-15T00:00Z --to 2003-02-15T06:00Z --log-frequency week \
    -o morning.png
cd - >/dev/null

echo
echo "Outputs are in $out/:"
ls -l "$out"
