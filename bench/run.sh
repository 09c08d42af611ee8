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
    batch_frames=4096 runs=3 gbench=(--benchmark_min_time=0.01 --benchmark_repetitions=3)
    spectrogram_width=200
else
    # 256 MiB of 16-bit samples each; the long file is 4 times the one-channel file.
    frames1=$((128 * 1024 * 1024)) frames4=$((32 * 1024 * 1024)) long_factor=4
    batch_frames=$((256 * 1024)) runs=7 gbench=(--benchmark_min_time=0.5 --benchmark_repetitions=9
        --benchmark_enable_random_interleaving=true)
    spectrogram_width=2000
fi
rate=20000
batch_files=500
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
has_command() { [[ -n $haru ]] && "$haru" --help 2>&1 | grep -qw "$1"; }
has_batch() { has_command convert && "$haru" convert --help 2>&1 | grep -q -- --to; }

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
mkdir "$data/batch"
"$make_data" "$data/small.dat" 1 "$batch_frames" "$rate"
for i in $(seq -w 1 "$batch_files"); do cp "$data/small.dat" "$data/batch/f$i.dat"; done
# Warm the page cache.
cat "$data"/*.dat "$data"/*.raw "$data"/batch/* >/dev/null

rows=()
met=0 missed=0
# add_row NAME HARU PEER RATIO TARGET_TEXT CONDITION: CONDITION is an awk test on r (the ratio)
# or h (the number haru's figure begins with).
add_row() {
    local verdict
    if awk -v r="$4" -v figure="$2" "BEGIN { h = figure + 0; exit !($6) }"; then
        verdict=met
        met=$((met + 1))
    else
        verdict="NOT met"
        missed=$((missed + 1))
    fi
    rows+=("$1|$2|$3|$4|$5|$verdict")
}
not_built() { rows+=("$1|not built|-|-|$2|-"); }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# Google Benchmark medians: gbench_median FILE NAME FIELD
gbench_median() {
    jq -r --arg n "$2_median" --arg f "$3" '.benchmarks[] | select(.name == $n) | .[$f]' "$1"
}
gbps() { awk -v v="$1" 'BEGIN { printf "%.1f GB/s", v / 1e9 }'; }
mfps() { awk -v v="$1" 'BEGIN { printf "%.0f Mframe/s", v / 1e6 }'; }

echo "== row 1: re-centring pass"
"$build/bin/bench_recentre" "${gbench[@]}" --benchmark_report_aggregates_only=true \
    --benchmark_format=json --benchmark_out="$data/recentre.json" >/dev/null
for size in 1024:4KiB 65536:256KiB 16777216:64MiB; do
    n=${size%%:*} label=${size#*:}
    h=$(gbench_median "$data/recentre.json" "BM_Recentre/$n" bytes_per_second)
    p=$(gbench_median "$data/recentre.json" "BM_PlainLoop/$n" bytes_per_second)
    add_row "1 recentre $label vs plain loop" "$(gbps "$h")" "$(gbps "$p")" "$(ratio "$h" "$p")" \
        ">= 1.00" "r >= 1.0"
done
h=$(gbench_median "$data/recentre.json" "BM_Recentre/16777216" bytes_per_second)
p=$(gbench_median "$data/recentre.json" "BM_Copy/16777216" bytes_per_second)
add_row "1 recentre 64MiB vs memcpy" "$(gbps "$h")" "$(gbps "$p")" "$(ratio "$h" "$p")" \
    ">= 0.80" "r >= 0.8"

echo "== row 2: reading through the host library and the module vs libsndfile"
"$build/bin/bench_read" "${gbench[@]}" --benchmark_report_aggregates_only=true \
    --benchmark_format=json --benchmark_out="$data/read.json" "$data" >/dev/null
for pair in "haru/1ch:sndfile/1ch:1 channel" "haru/2of4ch:sndfile/4ch:2 of 4 channels"; do
    IFS=: read -r ours theirs label <<<"$pair"
    h=$(gbench_median "$data/read.json" "read/$ours" frames_per_second)
    p=$(gbench_median "$data/read.json" "read/$theirs" frames_per_second)
    add_row "2 read $label vs libsndfile" "$(mfps "$h")" "$(mfps "$p")" "$(ratio "$h" "$p")" \
        ">= 2.00" "r >= 2.0"
done

# Median wall time in seconds of a command over $runs runs: median_time PREPARE COMMAND
median_time() {
    hyperfine --style none --runs "$runs" --warmup 1 --prepare "$1" \
        --export-json "$data/hyperfine.json" "$2" >/dev/null
    jq -r '.results[0].median' "$data/hyperfine.json"
}
size_of() { numfmt --to=iec-i --round=nearest --suffix=B "$(stat -c %s "$1")"; }
secs() { awk -v v="$1" 'BEGIN { printf "%.3f s", v }'; }
# Peak resident memory of a command in MiB.
peak_mib() {
    local kib
    kib=$(/usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1)
    awk -v k="$kib" 'BEGIN { printf "%.1f", k / 1024 }'
}

echo "== row 3: converting to WAV vs sox and cp"
if has_command convert; then
    convert="'$haru' convert -q -f '$data/one.dat' '$data/out.wav'"
    h=$(median_time "rm -f '$data/out.wav'" "$convert")
    c=$(median_time "rm -f '$data/copy.dat'" "cp '$data/one.dat' '$data/copy.dat'")
    s=$(median_time "rm -f '$data/sox.wav'" "sox -t raw -r $rate -e unsigned -b 16 -B -c 1 \
        '$data/one.raw' '$data/sox.wav'")
    size=$(size_of "$data/one.dat")
    add_row "3 convert $size vs cp" "$(secs "$h")" "$(secs "$c")" "$(ratio "$c" "$h")" \
        ">= 0.67 (1.5x cp)" "r >= 1 / 1.5"
    add_row "3 convert $size vs sox" "$(secs "$h")" "$(secs "$s")" "$(ratio "$s" "$h")" \
        ">= 2.50" "r >= 2.5"
    rm -f "$data/out.wav" "$data/copy.dat" "$data/sox.wav"
    for file in one long; do
        h=$(peak_mib "$haru" convert -q -f "$data/$file.dat" "$data/out.wav")
        add_row "3 convert $(size_of "$data/$file.dat") peak memory" "$h MiB" "-" "-" "< 32 MiB" "h < 32"
        rm -f "$data/out.wav"
    done
else
    not_built "3 convert vs cp and sox" "time, memory"
fi

echo "== row 4: batch conversion, -j $cores vs -j 1"
# Into the data directory, and again into a directory in memory (tmpfs), which shows how far the
# file system's locking of the one output directory holds the first back.
batch_row() { # batch_row LABEL OUTPUT_DIRECTORY
    local out=$2 reset h p target
    batch() { echo "'$haru' convert -q -f --to wav -j $1 '$data'/batch/*.dat '$out'"; }
    reset="rm -rf '$out' && mkdir '$out'"
    h=$(median_time "$reset" "$(batch "$cores")")
    p=$(median_time "$reset" "$(batch 1)")
    target=$(awk -v c="$cores" 'BEGIN { printf "%.2f", 0.7 * c }')
    add_row "4 batch $batch_files files -j $cores vs -j 1$1" "$(secs "$h")" "$(secs "$p")" \
        "$(ratio "$p" "$h")" ">= $target (0.7 x $cores)" "r >= $target || $cores < 2"
    rm -rf "$out"
}
if has_batch; then
    batch_row "" "$data/out"
    if [[ -d /dev/shm && -w /dev/shm ]]; then
        memory=$(mktemp -d /dev/shm/haru-bench.XXXXXX)
        trap 'rm -rf "$data" "$memory"' EXIT
        batch_row ", output in tmpfs" "$memory/out"
    fi
else
    not_built "4 batch -j N vs -j 1" "0.7 x cores"
fi

echo "== row 5: spectrogram vs sox"
if has_command spectrogram; then
    h=$(median_time "rm -f '$data/haru.png'" "'$haru' spectrogram -q --fft $fft_size \
        --width $spectrogram_width -o '$data/haru.png' '$data/one.dat'")
    # sox analyses with a transform of 2 * (y - 1) points.
    s=$(median_time "rm -f '$data/sox.png'" "sox -t raw -r $rate -e unsigned -b 16 -B -c 1 \
        '$data/one.raw' -n spectrogram -x $spectrogram_width -y $((fft_size / 2 + 1)) \
        -o '$data/sox.png'")
    add_row "5 spectrogram vs sox" "$(secs "$h")" "$(secs "$s")" "$(ratio "$s" "$h")" \
        "> 1.00" "r > 1.0"
else
    not_built "5 spectrogram vs sox" "> 1.00"
fi

echo
[[ $small == 1 ]] && echo "BENCH_SMALL=1: tiny data, the figures and verdicts mean nothing."
{
    echo "row|haru|peer|speed vs peer|target|verdict"
    printf '%s\n' "${rows[@]}"
} | column -t -s '|'
echo "$met targets met, $missed not met."
