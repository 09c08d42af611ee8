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
echo "Outputs are in $out/:"
ls -l "$out"
