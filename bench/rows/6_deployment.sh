# Row 6: deployments. The timeline against plain loops over the same files (opening each and
# reading its first 256 bytes without a catalogue; a stat of each with a current one), the same
# files as FLAC from a current catalogue against the HaruII files, an extract
# of 24 hours across 24 files against cat, the spectrogram of those 24 hours across the files
# against the same samples in one file, dump with times against dump, and the timeline's peak
# memory over many files.
# Sourced by bench/run.sh, which provides the build ($build, $haru), the data directory ($data), the
# shared recordings and the helpers of bench/lib.sh.
echo "== row 6: deployments"
if has_command timeline && has_command extract &&
    cmake --build "$build" -j "$cores" --target bench_file_loop make_deployment >/dev/null; then
    make_deployment=$build/bin/make_deployment
    loop=$build/bin/bench_file_loop
    catalog=$data/catalog.sqlite
    if [[ $small == 1 ]]; then
        timeline_files=1000 memory_files=5000 hour=60 day_rate=1000
    else
        timeline_files=10000 memory_files=100000 hour=3600 day_rate=2000
    fi

    # Small files, one second each.
    "$make_deployment" "$data/deployment" --files "$timeline_files" --seconds 1 --rate 100
    cat "$data"/deployment/* >/dev/null
    h=$(best_time true "'$haru' timeline -q --no-catalog '$data/deployment'")
    p=$(best_time true "'$loop' read '$data/deployment'")
    add_row "6 timeline $timeline_files files, no catalogue vs open+read loop" "$(secs "$h")" \
        "$(secs "$p")" "$(ratio "$p" "$h")" ">= 0.50 (2x loop)" "r >= 0.5"
    "$haru" timeline -q --catalog "$catalog" "$data/deployment" >/dev/null
    h=$(best_time true "'$haru' timeline -q --catalog '$catalog' '$data/deployment'")
    p=$(best_time true "'$loop' stat '$data/deployment'")
    add_row "6 timeline $timeline_files files, current catalogue vs stat loop" "$(secs "$h")" \
        "$(secs "$p")" "$(ratio "$p" "$h")" ">= 0.67 (1.5x stat)" "r >= 1 / 1.5"
    # The same deployment as FLAC files, from a current catalogue, against the HaruII files: the
    # catalogue makes the format no matter.
    haru_files=$h
    mkdir -p "$data/flac"
    "$haru" convert -q --to flac -j "$cores" "$data"/deployment/* "$data/flac"
    "$haru" timeline -q --catalog "$catalog" "$data/flac" >/dev/null
    h=$(best_time true "'$haru' timeline -q --catalog '$catalog' '$data/flac'")
    add_row "6 timeline $timeline_files FLAC files, current catalogue vs HaruII files" \
        "$(secs "$h")" "$(secs "$haru_files")" "$(ratio "$haru_files" "$h")" \
        ">= 0.67 (1.5x HaruII)" "r >= 1 / 1.5"
    rm -rf "$data/flac"

    # A day of 24 recordings (of an hour each, or of a minute in small mode), all of it into WAV.
    "$make_deployment" "$data/day" --files 24 --seconds "$hour" --rate "$day_rate"
    cat "$data"/day/* >/dev/null
    # The recordings' span: from 2003-02-14T00:00:00Z (make_deployment's first start), 24 files long.
    span="--from 1045180800 --to $((1045180800 + 24 * hour))"
    h=$(best_time "rm -f '$data/day.wav'" "'$haru' extract -q --no-catalog $span \
        '$data/day' -o '$data/day.wav'")
    p=$(best_time "rm -f '$data/day.raw'" "cat '$data'/day/* >'$data/day.raw'")
    add_row "6 extract 24 files ($(du -sh --apparent-size "$data/day" | cut -f1)) vs cat" \
        "$(secs "$h")" "$(secs "$p")" "$(ratio "$p" "$h")" ">= 0.67 (1.5x cat)" "r >= 1 / 1.5"

    # The day drawn as a span across its files, against the one file extract makes of it.
    "$haru" extract -q --no-catalog $span "$data/day" -o "$data/day.dat"
    picture="-q --fft $fft_size --width $spectrogram_width"
    h=$(best_time "rm -f '$data/span.png'" "'$haru' spectrogram $picture --no-catalog $span \
        '$data/day' -o '$data/span.png'")
    p=$(best_time "rm -f '$data/one.png'" "'$haru' spectrogram $picture '$data/day.dat' \
        -o '$data/one.png'")
    add_row "6 spectrogram of the day, 24 files vs one file" "$(secs "$h")" "$(secs "$p")" \
        "$(ratio "$p" "$h")" ">= 0.90" "r >= 0.9"
    # Each frame's time in front of its values, against the values alone.
    first=$(ls "$data/day" | head -1)
    h=$(best_time true "'$haru' dump --time '$data/day/$first' >/dev/null")
    p=$(best_time true "'$haru' dump '$data/day/$first' >/dev/null")
    add_row "6 dump --time of one file vs dump" "$(secs "$h")" "$(secs "$p")" \
        "$(ratio "$p" "$h")" ">= 0.67 (1.5x dump)" "r >= 1 / 1.5"
    rm -rf "$data/day" "$data/day.wav" "$data/day.raw" "$data/day.dat" "$data"/span.png \
        "$data"/one.png

    # Peak memory over many files: reading every header into a new catalogue, then from it.
    "$make_deployment" "$data/many" --files "$memory_files" --seconds 1 --rate 100
    rm -f "$catalog"*
    for pass in "new catalogue" "current catalogue" "no catalogue"; do
        options=(--catalog "$catalog")
        [[ $pass == "no catalogue" ]] && options=(--no-catalog)
        m=$(peak_mib "$haru" timeline -q "${options[@]}" "$data/many")
        add_row "6 timeline $memory_files files peak memory, $pass" "$m MiB" "-" "-" "< 64 MiB" \
            "h < 64"
    done
    rm -rf "$data/many" "$data/deployment" "$catalog"*
else
    not_built "6 deployments" "timeline, extract"
fi
