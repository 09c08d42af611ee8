# Row 7: levels. One day of a 2 kHz channel on one thread against scipy.signal.welch of the same
# 1440 minute spectra in float64 (bench/levels_welch.py), and the same day as FLAC files (what
# decoding costs a core); seven days on every core against one;
# the peak memory of a day at 64 kHz. Every run recomputes (--force).
# Sourced by bench/run.sh, which provides the build ($build, $haru), the data directory ($data) and
# the helpers of bench/lib.sh.
echo "== row 7: levels"
python=/usr/bin/python3
if has_command levels &&
    cmake --build "$build" -j "$cores" --target make_deployment bench_ltsa >/dev/null; then
    make_deployment=$build/bin/make_deployment
    if [[ $small == 1 ]]; then
        # A minute in every hour: the days' files have all their minutes, few of them recorded.
        file_seconds=60 long_runs=$runs memory_seconds=6
    else
        file_seconds=3600 long_runs=3 memory_seconds=300
    fi
    # Files of an hour or less, one beginning every hour from midnight.
    hours() { "$make_deployment" "$1" --files "$2" --rate "$3" --seconds "$4" --every 3600; }
    levels() { echo "'$haru' levels -q -f --no-catalog $1 -o '$data/levels' '$2'"; }

    hours "$data/day" 24 2000 "$file_seconds"
    cat "$data"/day/* >/dev/null
    h=$(best_time true "$(levels "-j 1" "$data/day")")
    if "$python" -c "import scipy.signal" 2>/dev/null; then
        p=$(best_time true "'$python' '$root/bench/levels_welch.py' 2000 '$data'/day/*")
        add_row "7 levels 1 day 2 kHz -j 1 vs scipy welch float64" "$(secs "$h")" "$(secs "$p")" \
            "$(ratio "$p" "$h")" ">= 4.00" "r >= 4"
    else
        not_built "7 levels 1 day 2 kHz -j 1 vs scipy welch (no scipy in $python)" ">= 4.00"
    fi
    # FFTW alone, one thread: a 2000-point transform per segment, 119 in each recorded minute (the
    # files begin on the hour), as -j 1 makes them.
    measure_fftw_rate
    floor=$(awk -v n=$((24 * file_seconds / 60 * 119)) -v r="$fftw_rate" \
        'BEGIN { printf "%.6f", n / r }')
    add_row "7 levels 1 day 2 kHz -j 1 vs FFTW alone (its transforms, one thread)" \
        "$(secs "$h")" "$(secs "$floor")" "$(ratio "$floor" "$h")" ">= 0.77 (<= 1.3 x)" \
        "r >= 1 / 1.3"
    # The same day as FLAC files: what decoding them costs a core, per hour of recording.
    haru_day=$h
    mkdir -p "$data/flac"
    "$haru" convert -q --to flac -j "$cores" "$data"/day/* "$data/flac"
    cat "$data"/flac/* >/dev/null
    h=$(best_time true "$(levels "-j 1" "$data/flac")")
    add_row "7 levels 1 day 2 kHz -j 1, FLAC vs HaruII files" "$(secs "$h")" "$(secs "$haru_day")" \
        "$(ratio "$haru_day" "$h")" "-" "-"
    cost=$(awk -v f="$h" -v d="$haru_day" -v s="$file_seconds" \
        'BEGIN { printf "%.0f ms", 1000 * (f - d) / (24 * s / 3600) }')
    add_row "7 FLAC decoding in levels, per recorded hour on one core" "$cost" "-" "-" "-" "-"
    rm -rf "$data/day" "$data/flac" "$data/levels"

    hours "$data/week" $((7 * 24)) 2000 "$file_seconds"
    cat "$data"/week/* >/dev/null
    saved_runs=$runs runs=$long_runs
    h=$(best_time true "$(levels "-j $cores" "$data/week")")
    p=$(best_time true "$(levels "-j 1" "$data/week")")
    runs=$saved_runs
    target=$(awk -v c="$cores" 'BEGIN { printf "%.2f", 0.7 * c }')
    add_row "7 levels 7 days 2 kHz -j $cores vs -j 1" "$(secs "$h")" "$(secs "$p")" \
        "$(ratio "$p" "$h")" ">= $target (0.7 x cores)" "r >= $target"
    rm -rf "$data/week" "$data/levels"

    # A day at 64 kHz, recorded five minutes in every hour (six seconds in small mode):
    # what a day holds in memory does not grow with what was recorded.
    hours "$data/fast" 24 64000 "$memory_seconds"
    for jobs in "$cores" 1; do
        m=$(peak_mib "$haru" levels -q -f --no-catalog -j "$jobs" -o "$data/levels" "$data/fast")
        add_row "7 levels 64 kHz day ($memory_seconds s an hour) peak memory, -j $jobs" "$m MiB" \
            "-" "-" "< 128 MiB" "h < 128"
    done
    rm -rf "$data/fast" "$data/levels"
else
    not_built "7 levels" "speed, memory"
fi
