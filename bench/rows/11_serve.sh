# Row 11: haru serve, measured with an HTTP client on loopback (bench/serve_requests.py): an LTSA
# tile of a year of recordings from the filled store, a 2-minute spectrogram tile at 2 kHz of
# 1200 x 400 against sox's spectrogram of the same 2 minutes, 2 minutes of audio, and the page's
# first pictures of a deployment of 10,000 files from a current catalogue. The year is a recorder
# on a duty cycle: ten minutes a day at 2 kHz (a few minutes on four days in small mode).
# Sourced by bench/run.sh, which provides the build ($build, $haru), the data directory ($data) and
# the helpers of bench/lib.sh.
echo "== row 11: serve"
if has_command serve &&
    cmake --build "$build" -j "$cores" --target make_deployment haru_web >/dev/null; then
    if [[ $small == 1 ]]; then
        year_files=4 year_seconds=200 many_files=200 serve_runs=$runs
    else
        year_files=365 year_seconds=600 many_files=10000 serve_runs=5
    fi
    year=$data/serve_year many=$data/serve_many serve_data=$data/serve
    mkdir -p "$serve_data"
    if [[ ! -d $year ]]; then
        "$build/bin/make_deployment" "$year" --files "$year_files" --rate 2000 \
            --seconds "$year_seconds" --every 86400 >/dev/null
        "$build/bin/make_deployment" "$many" --files "$many_files" --rate 2000 --seconds 2 \
            >/dev/null
    fi
    figures=$(/usr/bin/python3 "$root/bench/serve_requests.py" "$haru" "$year" "$many" \
        "$serve_data/catalog.sqlite" "$serve_runs")
    figure() { jq -r ".$1" <<<"$figures"; }
    add_row "11 serve LTSA tile of a year (store filled)" "$(secs "$(figure ltsa_year)")" "-" "-" \
        "< 0.150 s" "h < 0.150"
    sox_time=$(best_time "rm -f '$serve_data/sox.png'" "sox '$serve_data/window.wav' -n \
        spectrogram -x 1200 -y 400 -r -o '$serve_data/sox.png'")
    add_row "11 serve spectrogram tile 2 min 2 kHz 1200x400 vs sox" \
        "$(secs "$(figure spectrogram)")" "$(secs "$sox_time")" \
        "$(ratio "$sox_time" "$(figure spectrogram)")" "< 0.080 s" "h < 0.080"
    add_row "11 serve audio 2 min 2 kHz" \
        "$(awk -v v="$(figure audio)" 'BEGIN { printf "%.2f ms", v * 1000 }')" "-" "-" \
        "< 30 ms" "h < 30"
    add_row "11 serve first pictures of $many_files files (catalogue current)" \
        "$(secs "$(figure first_pictures)")" "-" "-" "< 1.500 s" "h < 1.5"
    rm -rf "$serve_data"
    if [[ $build_type == "${build_types[-1]}" ]]; then rm -rf "$year" "$many"; fi
else
    not_built "11 serve" "tiles, audio, first pictures"
fi
