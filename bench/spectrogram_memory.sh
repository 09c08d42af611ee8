#!/usr/bin/env bash
# Peak memory of `haru spectrogram` on a short and on a long recording at a low rate: the long one
# must stay within a fixed budget, as the spectrogram keeps only the picture's columns and never
# the recording's samples or transforms.
#
# SPECTROGRAM_DAYS sets the long recording's length (default 28 days at 100 Hz, 460 MiB).
set -euo pipefail
shopt -s inherit_errexit

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$root/build/bench}
days=${SPECTROGRAM_DAYS:-28}
rate=100
budget_kib=$((64 * 1024))

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DHARU_BUILD_BENCH=ON \
    -DHARU_BUILD_TOOL=ON >"$build.configure.log"
cmake --build "$build" -j "$(nproc)" --target haru bench_make_data >/dev/null
haru=$build/bin/haru
if ! "$haru" --help 2>&1 | grep -qw spectrogram; then
    echo "haru has no spectrogram command yet; nothing measured."
    exit 0
fi

data=$(mktemp -d "${TMPDIR:-/tmp}/haru-spectrogram.XXXXXX")
trap 'rm -rf "$data"' EXIT
"$build/bin/bench_make_data" "$data/short.dat" 1 $((rate * 3600)) "$rate"
"$build/bin/bench_make_data" "$data/long.dat" 1 $((rate * 86400 * days)) "$rate"

peak_kib() {
    /usr/bin/time -f "%M" -o "$data/time.txt" "$haru" spectrogram -q -f -o "$data/out.png" "$1" \
        >/dev/null
    cat "$data/time.txt"
}
short=$(peak_kib "$data/short.dat")
long=$(peak_kib "$data/long.dat")
printf "peak RSS: 1 hour %d KiB, %d days %d KiB (budget %d KiB)\n" "$short" "$days" "$long" \
    "$budget_kib"
if ((long > budget_kib)); then
    echo "The long recording needs more memory than the budget."
    exit 1
fi
