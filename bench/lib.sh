# Helpers for the benchmark rows, sourced by bench/run.sh. Every row file in bench/rows/ uses them.
# run.sh sources each row once per build type; $build_type says which build a row measures.

rows=() build_rows=()
met=0 missed=0
declare -A default_figure=() # haru's figure of each row on the default build

# verdict CONDITION RATIO FIGURE: "met" or "NOT met".
verdict() {
    if awk -v r="$2" -v figure="$3" "BEGIN { h = figure + 0; exit !($1) }"; then
        echo met
    else
        echo "NOT met"
    fi
}
count() { if [[ $1 == met ]]; then met=$((met + 1)); else missed=$((missed + 1)); fi; }

# add_row NAME HARU PEER RATIO TARGET_TEXT CONDITION: CONDITION is an awk test on r (the ratio)
# or h (the number haru's figure begins with); TARGET_TEXT "-" shows the figures without a target. On the second build type the row instead compares
# haru's figure with the default build's.
add_row() {
    if [[ $build_type != "${build_types[0]}" ]]; then
        compare_build "$1" "$2"
        return
    fi
    local v=-
    if [[ $5 != - ]]; then # "-": a figure to show, no target
        v=$(verdict "$6" "$4" "$2")
        count "$v"
    fi
    rows+=("$1|$2|$3|$4|$5|$v")
    default_figure[$1]=$2
}
# on_default_build_only WHY: true on the default build; on the other, says why the row is left out
# there. For rows whose figures are those of other software (Python, Dask, libFLAC), which no
# build type of ours changes.
on_default_build_only() {
    [[ $build_type == "${build_types[0]}" ]] && return 0
    echo "   (left out on this build: $1)"
    return 1
}
# not_built NAME TARGET_TEXT: a row that could not run (on the default build; the other has none).
not_built() {
    if [[ $build_type == "${build_types[0]}" ]]; then rows+=("$1|not built|-|-|$2|-"); fi
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# compare_build NAME FIGURE: this build's figure against the default build's; the speed may be at
# most 15 % lower. Figures per second (rates) are better higher, the others (times, memory) lower.
compare_build() {
    local base=${default_figure[$1]:-} r v
    # Rows that share haru's measurement (against two peers) are compared once.
    [[ -n $base && "$base|$2" != "${compared:-}" ]] || return 0
    compared="$base|$2"
    r=$(awk -v a="$base" -v b="$2" 'BEGIN {
        x = a + 0; y = b + 0
        if (x <= 0 || y <= 0) exit 1
        printf "%.2f", index(a, "/s") ? y / x : x / y }') || return 0
    v=$(verdict "r >= 1 / 1.15" "$r" "$2")
    count "$v"
    build_rows+=("$1|$base|$2|$r|>= 0.87 (within 15 %)|$v")
}

# The best of Google Benchmark's repetitions of a benchmark (its highest rate): the other work on
# a shared machine only ever slows a repetition down. gbench_best FILE NAME FIELD
gbench_best() {
    jq -r --arg n "$2" --arg f "$3" '[.benchmarks[]
        | select(.run_name == $n and .run_type == "iteration") | .[$f]] | max' "$1"
}
# FFTW alone on one thread, its 2000-point transforms a second (bench_ltsa's fftw_floor), measured
# once a build for the rows that set their commands against it: sets fftw_rate.
declare -gA fftw_rates=()
measure_fftw_rate() {
    if [[ -z ${fftw_rates[$build]:-} ]]; then
        "$build/bin/bench_ltsa" "${gbench[@]}" --benchmark_filter=fftw_floor \
            --benchmark_format=json >"$data/fftw.json"
        fftw_rates[$build]=$(gbench_best "$data/fftw.json" "fftw_floor/2000" items_per_second)
        rm -f "$data/fftw.json"
    fi
    fftw_rate=${fftw_rates[$build]}
}
# The directory of the Python package built in the build tree, relative to it.
python_site() { sed -n 's/^HARU_PYTHON_BUILD_SITE:INTERNAL=//p' "$build/CMakeCache.txt"; }
gbps() { awk -v v="$1" 'BEGIN { printf "%.1f GB/s", v / 1e9 }'; }
mfps() { awk -v v="$1" 'BEGIN { printf "%.0f Mframe/s", v / 1e6 }'; }

# Wall time in seconds of a command over $runs runs, the median or the fastest (other work on a
# shared machine only ever slows a run down): median_time / best_time PREPARE COMMAND. A command
# that does not run from the build (a peer's) is measured once for both builds.
timed() {
    local cached
    cached="$data/timed.$(printf '%s\n%s\n%s' "$1" "$2" "$3" | md5sum | cut -c1-32)"
    if [[ $3 != *"$build"* && -s $cached ]]; then
        cat "$cached"
        return
    fi
    hyperfine --style none --runs "$runs" --warmup 1 --prepare "$2" \
        --export-json "$data/hyperfine.json" "$3" >/dev/null
    jq -r ".results[0].$1" "$data/hyperfine.json" | tee "$cached"
}
median_time() { timed median "$@"; }
best_time() { timed min "$@"; }
size_of() { numfmt --to=iec-i --round=nearest --suffix=B "$(stat -c %s "$1")"; }
secs() { awk -v v="$1" 'BEGIN { printf "%.3f s", v }'; }
# Peak resident memory of a command in MiB.
peak_mib() {
    local kib
    kib=$(/usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1)
    awk -v k="$kib" 'BEGIN { printf "%.1f", k / 1024 }'
}

# Whether the built tool has a command (and, for batches, convert --to).
has_command() { [[ -n $haru ]] && "$haru" --help 2>&1 | grep -qw "$1"; }
has_batch() { has_command convert && "$haru" convert --help 2>&1 | grep -q -- --to; }
