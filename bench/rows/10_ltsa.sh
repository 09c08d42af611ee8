# Row 10: ltsa. Thirty days at 2 kHz, one file a day (two minutes a day in small mode): the first
# drawing (every average computed into a new catalogue) on every core against one; a second
# drawing with the catalogue current against the first; the peak memory of both.
# Sourced by bench/run.sh, which provides the build ($build, $haru), the data directory ($data) and
# the helpers of bench/lib.sh.
echo "== row 10: ltsa"
if has_command ltsa &&
    cmake --build "$build" -j "$cores" --target make_deployment >/dev/null; then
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
    fresh="rm -f '$catalog' '$catalog-wal' '$catalog-shm'"

    saved_runs=$runs runs=$long_runs
    h=$(best_time "$fresh" "$(ltsa "$cores")")
    p=$(best_time "$fresh" "$(ltsa 1)")
    runs=$saved_runs
    target=$(awk -v c="$cores" 'BEGIN { printf "%.2f", 0.7 * c }')
    add_row "10 ltsa 30 days 2 kHz first drawing -j $cores vs -j 1" "$(secs "$h")" "$(secs "$p")" \
        "$(ratio "$p" "$h")" ">= $target (0.7 x cores)" "r >= $target"

    # The catalogue is current after the last first drawing.
    s=$(best_time true "$(ltsa "$cores")")
    add_row "10 ltsa 30 days second drawing vs first (-j $cores)" "$(secs "$s")" "$(secs "$h")" \
        "$(ratio "$h" "$s")" ">= 20.00" "r >= 20"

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
else
    not_built "10 ltsa" "speed, memory"
fi
