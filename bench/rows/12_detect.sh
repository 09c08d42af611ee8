# Row 12: detect and clips. Thirty days at 2 kHz (one file a day; two minutes a day in small mode)
# and a day at 64 kHz (an hour a file; two minutes in all in small mode): detect on every core against one, and its
# speed against real time on one core; clips of 1,000 selections (30 in small mode) on every core
# against haru extract run once for each of them.
# Sourced by bench/run.sh, which provides the build ($build, $haru), the data directory ($data) and
# the helpers of bench/lib.sh.
echo "== row 12: detect and clips"
if has_command detect && has_command clips &&
    cmake --build "$build" -j "$cores" --target make_deployment >/dev/null; then
    if [[ $small == 1 ]]; then
        day_seconds=120 long_runs=$runs selections=30
    else
        day_seconds=86400 long_runs=1 selections=1000
    fi
    month=$data/detect_month fast=$data/detect_fast
    # The same files for both builds: written once, removed after the last.
    if [[ ! -d $month ]]; then
        "$build/bin/make_deployment" "$month" --files 30 --rate 2000 --seconds "$day_seconds" \
            --every 86400
        # A day at 64 kHz holds more frames than one HaruII file can count: 24 files of an hour.
        "$build/bin/make_deployment" "$fast" --files 24 --rate 64000 \
            --seconds "$((day_seconds / 24))"
    fi
    detect() { echo "'$haru' detect -q -f --no-catalog --band 100-400 -j $1 -o '$data/events.txt' '$2'"; }

    saved_runs=$runs runs=$long_runs
    for set in "month 30 days 2 kHz" "fast 1 day 64 kHz"; do
        read -r name label <<<"$set"
        dir=$data/detect_$name
        h=$(best_time true "$(detect "$cores" "$dir")")
        p=$(best_time true "$(detect 1 "$dir")")
        target=$(awk -v c="$cores" 'BEGIN { printf "%.2f", 0.6 * c }')
        add_row "12 detect $label -j $cores vs -j 1" "$(secs "$h")" "$(secs "$p")" \
            "$(ratio "$p" "$h")" ">= $target (0.6 x cores)" "r >= $target"
        days=$([[ $name == month ]] && echo 30 || echo 1)
        speed=$(awk -v s="$((days * day_seconds))" -v t="$p" 'BEGIN { printf "%.0f", s / t }')
        target=$([[ $name == month ]] && echo ">= 20000 x real time" || echo -)
        add_row "12 detect $label speed on one core (recorded s / s)" "${speed} x" "-" "-" \
            "$target" "h >= 20000"
    done
    runs=$saved_runs

    # Selections of 1 s spread over the month's recorded seconds, by Begin Time (s) alone.
    table=$data/selections.txt
    awk -v n="$selections" -v total="$((30 * day_seconds))" 'BEGIN {
        print "Selection\tView\tChannel\tBegin Time (s)\tEnd Time (s)\tLow Freq (Hz)\tHigh Freq (Hz)"
        for (i = 0; i < n; i++) {
            b = (i + 0.25) * total / n
            printf "%d\tSpectrogram 1\t1\t%.6f\t%.6f\t100\t400\n", i + 1, b, b + 1
        }
    }' >"$table"
    clips="'$haru' clips -q -f --no-catalog --selections '$table' -j $cores -o '$data/clips' '$month'"
    c=$(best_time "rm -rf '$data/clips'" "$clips")
    # The same spans, one haru extract each, from the manifest the last timed run left.
    tail -n +2 "$data/clips/clips.csv" | cut -d, -f3,4 | tr , ' ' >"$data/spans.txt"
    cat >"$data/extracts.sh" <<SCRIPT
while read -r from to; do
    '$haru' extract -q -f --no-catalog --from "\$from" --to "\$to" '$month' -o '$data/extract.wav'
done <'$data/spans.txt'
SCRIPT
    saved_runs=$runs runs=$long_runs
    e=$(best_time true "bash '$data/extracts.sh'")
    runs=$saved_runs
    add_row "12 clips of $selections selections -j $cores vs extract $selections times" \
        "$(secs "$c")" "$(secs "$e")" "$(ratio "$e" "$c")" ">= 2.00" "r >= 2"

    rm -rf "$data/clips" "$data/events.txt" "$data/extract.wav" "$table" "$data/spans.txt" \
        "$data/extracts.sh"
    if [[ $build_type == "${build_types[-1]}" ]]; then rm -rf "$month" "$fast"; fi
else
    not_built "12 detect and clips" "speed"
fi
