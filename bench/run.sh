#!/usr/bin/env bash
# Measures haru side by side with the tools people would use instead, on data generated here, and
# prints one table: each row's figure for haru and for the peer, haru's speed relative to the
# peer (higher is better), the target and whether it is met. Times and rates are the best of
# several runs: the other work on a shared machine only ever slows a run down.
#
# Every row runs twice: on the project's default build (Release, -O3) and on the build type
# distributions use (RelWithDebInfo, -O2 -g), one right after the other. A second table compares
# haru's figures between the two; the speed must not hang on the optimiser's flags. (A row whose
# figures are other software's, such as the Dask cluster's, runs on the default build alone and
# says so: on_default_build_only in lib.sh.) A row file is therefore sourced once per build, with
# $build and $haru set for it: it measures into $data and leaves nothing behind that its second
# run would trip over. The peers' timings are measured once.
#
# BENCH_SMALL=1 runs the same steps on tiny data in seconds; its figures mean nothing, it only
# shows that every benchmark still runs. Missed targets never fail the run; a benchmark that
# cannot run does. BENCH_ROWS="3 7" runs those rows alone.
set -euo pipefail
shopt -s inherit_errexit

root=$(cd "$(dirname "$0")/.." && pwd)
default_build=${BENCH_BUILD:-$root/build/bench}
build_types=(Release RelWithDebInfo)
build_dirs=("$default_build" "$default_build-relwithdebinfo")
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

# build_tree TYPE DIR: configures and builds the benchmarks (and the tool, when it builds) of one
# build type; prints the tool's path, or nothing when the tool cannot be had.
build_tree() {
    local type=$1 dir=$2 tool=ON
    echo "== building $dir ($type)" >&2
    mkdir -p "$(dirname "$dir")"
    if ! cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE="$type" -DHARU_BUILD_BENCH=ON \
        -DHARU_BUILD_TESTS=OFF -DHARU_BUILD_TOOL=ON >"$dir.configure.log" 2>&1; then
        echo "The tool does not configure (see $dir.configure.log); its rows are skipped." >&2
        tool=OFF
        cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE="$type" -DHARU_BUILD_BENCH=ON \
            -DHARU_BUILD_TESTS=OFF -DHARU_BUILD_TOOL=OFF >/dev/null
    fi
    cmake --build "$dir" -j "$cores" --target bench_recentre bench_read bench_make_data >/dev/null
    if [[ $tool == OFF ]] || ! cmake --build "$dir" -j "$cores" --target haru \
        >"$dir.tool.log" 2>&1; then
        [[ $tool == ON ]] &&
            echo "The tool does not build (see $dir.tool.log); its rows are skipped." >&2
        return 0
    fi
    echo "$dir/bin/haru"
}
tools=()
for i in "${!build_types[@]}"; do
    tools+=("$(build_tree "${build_types[$i]}" "${build_dirs[$i]}")")
done

data=$(mktemp -d "${TMPDIR:-/tmp}/haru-bench.XXXXXX")
trap 'rm -rf "$data"' EXIT
echo "== generating data in $data"
make_data=$default_build/bin/bench_make_data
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
# In the order of the rows' numbers.
mapfile -t row_files < <(printf '%s\n' "$root"/bench/rows/*.sh | sort -V)
for row in "${row_files[@]}"; do
    number=$(basename "$row") number=${number%%_*}
    [[ -n ${BENCH_ROWS:-} && " $BENCH_ROWS " != *" $number "* ]] && continue
    for i in "${!build_types[@]}"; do
        build=${build_dirs[$i]} haru=${tools[$i]} build_type=${build_types[$i]}
        echo "   ($build_type build)"
        # shellcheck disable=SC1090
        source "$row"
    done
done

echo
[[ $small == 1 ]] && echo "BENCH_SMALL=1: tiny data, the figures and verdicts mean nothing."
echo "${build_types[0]} build (the default):"
{
    echo "row|haru|peer|speed vs peer|target|verdict"
    printf '%s\n' "${rows[@]}"
} | column -t -s '|'
echo
echo "${build_types[1]} build (-O2 -g) against the default:"
{
    echo "row|${build_types[0]}|${build_types[1]}|speed vs ${build_types[0]}|target|verdict"
    printf '%s\n' "${build_rows[@]}"
} | column -t -s '|'
echo "$met targets met, $missed not met."
