#!/usr/bin/env bash
# Measures haru side by side with the tools people would use instead, on data generated here, and
# prints one table: each row's figure for haru and for the peer, haru's speed relative to the
# peer (higher is better), the target and whether it is met.
#
# BENCH_SMALL=1 runs the same steps on tiny data in seconds; its figures mean nothing, it only
# shows that every benchmark still runs. Missed targets never fail the run; a benchmark that
# cannot run does.
set -euo pipefail
shopt -s inherit_errexit

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$root/build/bench}
small=${BENCH_SMALL:-0}
cores=$(nproc)

if [[ $small == 1 ]]; then
    frames1=$((256 * 1024)) frames4=$((64 * 1024)) long_factor=4
    runs=3 gbench=(--benchmark_min_time=0.01 --benchmark_repetitions=3)
    spectrogram_width=200
else
    # 256 MiB of 16-bit samples each; the long file is 4 times the one-channel file.
    frames1=$((128 * 1024 * 1024)) frames4=$((32 * 1024 * 1024)) long_factor=4
    runs=7 gbench=(--benchmark_min_time=0.5 --benchmark_repetitions=9
        --benchmark_enable_random_interleaving=true)
    spectrogram_width=2000
fi
rate=20000
fft_size=1024

echo "== building $build"
tool=ON
if ! cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DHARU_BUILD_BENCH=ON \
    -DHARU_BUILD_TESTS=OFF -DHARU_BUILD_TOOL=ON >"$build.configure.log" 2>&1; then
    echo "The tool does not configure (see $build.configure.log); its rows are skipped."
    tool=OFF
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DHARU_BUILD_BENCH=ON \
        -DHARU_BUILD_TESTS=OFF -DHARU_BUILD_TOOL=OFF >/dev/null
fi
cmake --build "$build" -j "$cores" --target bench_recentre bench_read bench_make_data >/dev/null
haru=$build/bin/haru
if [[ $tool == OFF ]] || ! cmake --build "$build" -j "$cores" --target haru \
    >"$build.tool.log" 2>&1; then
    [[ $tool == ON ]] && echo "The tool does not build (see $build.tool.log); its rows are skipped."
    haru=""
fi

data=$(mktemp -d "${TMPDIR:-/tmp}/haru-bench.XXXXXX")
trap 'rm -rf "$data"' EXIT
echo "== generating data in $data"
make_data=$build/bin/bench_make_data
"$make_data" "$data/one.dat" 1 "$frames1" "$rate"
"$make_data" "$data/four.dat" 4 "$frames4" "$rate"
"$make_data" "$data/long.dat" 1 $((frames1 * long_factor)) "$rate"
# The samples alone, for the peers that read raw data.
tail -c +257 "$data/one.dat" >"$data/one.raw"
tail -c +257 "$data/four.dat" >"$data/four.raw"
# Warm the page cache.
cat "$data"/*.dat "$data"/*.raw >/dev/null

# shellcheck source=bench/lib.sh
source "$root/bench/lib.sh"
for row in "$root"/bench/rows/*.sh; do
    # shellcheck disable=SC1090
    source "$row"
done

echo
[[ $small == 1 ]] && echo "BENCH_SMALL=1: tiny data, the figures and verdicts mean nothing."
{
    echo "row|haru|peer|speed vs peer|target|verdict"
    printf '%s\n' "${rows[@]}"
} | column -t -s '|'
echo "$met targets met, $missed not met."
