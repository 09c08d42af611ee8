# Row 10: ltsa. Thirty days at 2 kHz, one file a day (two minutes a day in small mode): the first
# drawing (every average computed into a new store) on every core against one, and the one-core
# drawing against FFTW alone doing its transforms (bench_ltsa); a second drawing with the store
# current against the first; the store's size a day; the peak memory of both drawings;
# Deployment.ltsa() of the thirty days into memory; tiles of 1200 × 400 of windows of a
# year-long store (filled by bench_ltsa with averages of noise, kept in the data directory).
# Sourced by bench/run.sh, which provides the build ($build, $haru), the data directory ($data) and
# the helpers of bench/lib.sh.
echo "== row 10: ltsa"
if has_command ltsa &&
    cmake --build "$build" -j "$cores" --target make_deployment bench_ltsa >/dev/null; then
    if [[ $small == 1 ]]; then
        day_seconds=120 long_runs=$runs
    else
        day_seconds=86400 long_runs=3
    fi
    month=$data/ltsa_month catalog=$data/ltsa_catalog.sqlite
    # The same files for both builds: written once, removed after the last.
    if [[ ! -d $month ]]; then
        "$build/bin/make_deployment" "$month" --files 30 --rate 2000 --seconds "$day_seconds" \
            --every 86400
    fi
    cat "$month"/* >/dev/null
    ltsa() { echo "'$haru' ltsa -q -f --catalog '$catalog' -j $1 '$month' -o '$data/ltsa.png'"; }
    store=$data/ltsa
    fresh="rm -rf '$catalog' '$catalog-wal' '$catalog-shm' '$store'"

    saved_runs=$runs runs=$long_runs
    h=$(best_time "$fresh" "$(ltsa "$cores")")
    p=$(best_time "$fresh" "$(ltsa 1)")
    runs=$saved_runs
    target=$(awk -v c="$cores" 'BEGIN { printf "%.2f", 0.7 * c }')
    add_row "10 ltsa 30 days 2 kHz first drawing -j $cores vs -j 1" "$(secs "$h")" "$(secs "$p")" \
        "$(ratio "$p" "$h")" ">= $target (0.7 x cores)" "r >= $target"

    # FFTW alone, one thread: a 2000-point transform per second of every day, as -j 1 makes them.
    measure_fftw_rate
    floor=$(awk -v n=$((30 * day_seconds)) -v r="$fftw_rate" 'BEGIN { printf "%.6f", n / r }')
    add_row "10 ltsa 30 days 2 kHz -j 1 vs FFTW alone (its transforms, one thread)" \
        "$(secs "$p")" "$(secs "$floor")" "$(ratio "$floor" "$p")" ">= 0.77 (<= 1.3 x)" \
        "r >= 1 / 1.3"

    # The store is current after the last first drawing (hyperfine prepares before a run only).
    bytes=$(find "$store" -name '*.ltsa' -printf '%s\n' | awk '{ s += $1 } END { print s }')
    averages=$((30 * day_seconds / 5))
    add_row "10 ltsa store a day, 2 kHz, 5 s x 1 Hz ($((bytes / averages)) bytes an average)" \
        "$(awk -v b="$bytes" -v d="$day_seconds" 'BEGIN { printf "%.1f MB", b / 30 * 86400 / d / 1e6 }')" \
        "-" "-" "<= 15 MB" "h <= 15"
    s=$(best_time true "$(ltsa "$cores")")
    add_row "10 ltsa 30 days second drawing vs first (-j $cores)" "$(secs "$s")" "$(secs "$h")" \
        "$(ratio "$h" "$s")" ">= 20.00" "r >= 20"

    # Deployment.ltsa() of the thirty days, from the store.
    python=/usr/bin/python3
    if on_default_build_only "Python's share of the work is numpy's and xarray's" &&
        cmake --build "$build" -j "$cores" --target haru_python_package >"$build.python.log" 2>&1
    then
        site=$(python_site)
        read -r t array_rows array_columns < <(PYTHONPATH="$build/$site" PYTHONDONTWRITEBYTECODE=1 \
            "$python" "$root/bench/python_ltsa.py" "$month" "$catalog" "$runs")
        add_row "10 ltsa Deployment.ltsa() of 30 days ($array_rows x $array_columns) into memory" \
            "$(secs "$t")" "-" "-" "< 1 s" "h < 1"
    fi

    eval "$fresh"
    for pass in "first" "second"; do
        m=$(peak_mib "$haru" ltsa -q -f --catalog "$catalog" -j "$cores" "$month" \
            -o "$data/ltsa.png")
        add_row "10 ltsa 30 days peak memory, $pass drawing -j $cores" "$m MiB" "-" "-" \
            "< 128 MiB" "h < 128"
    done
    eval "$fresh"
    rm -f "$data/ltsa.png"
    if [[ $build_type == "${build_types[-1]}" ]]; then rm -rf "$month"; fi

    # Tiles of any window of a year, the store filled: the slowest window's best time.
    year_days=$([[ $small == 1 ]] && echo 3 || echo 365)
    mkdir -p "$data/ltsa_year"
    HARU_BENCH_STORE=$data/ltsa_year HARU_BENCH_DAYS=$year_days "$build/bin/bench_ltsa" \
        "${gbench[@]}" --benchmark_filter=tile --benchmark_format=json >"$data/tiles.json"
    # Each window's fastest repetition (milliseconds), the slowest window's in seconds.
    worst=$(jq -r '[.benchmarks[] | select(.run_type == "iteration")] | group_by(.run_name)
        | map(map(.real_time) | min) | max / 1000' "$data/tiles.json")
    add_row "10 ltsa tile 1200 x 400 of the slowest window of $year_days days, store filled" \
        "$(secs "$worst")" "-" "-" "< 0.100 s" "h < 0.1"
    if [[ $build_type == "${build_types[-1]}" ]]; then rm -rf "$data/ltsa_year"; fi
else
    not_built "10 ltsa" "speed, memory"
fi
