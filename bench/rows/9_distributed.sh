# Row 9: haru.distributed.convert on local clusters of 1 and 4 worker processes against the haru
# tool's batch conversion with -j 1 and -j 4; a cluster's start-up and a worker's memory. Then
# haru.distributed.levels over seven days of a 2 kHz channel (one file an hour, as row 7's) on 1
# and 4 workers against haru levels -j 4 on the same files, and the whole command with its
# cluster's start.
# Sourced by bench/run.sh, which provides the build ($build, $haru), the data directory ($data), the
# shared recordings and the helpers of bench/lib.sh.
echo "== row 9: distributed convert, 4 workers vs 1 and vs haru convert -j 4"
python=/usr/bin/python3
if on_default_build_only "the cluster's start-up, its hand-over of files and libFLAC's encoding" &&
    has_batch && cmake --build "$build" -j "$cores" --target haru_python_package \
    >"$build.python.log" 2>&1; then
    site=$(python_site)
    # Files as recorders write them: 64 of 8 MiB (4 Mi frames) each; tiny ones with BENCH_SMALL.
    units=$([[ $small == 1 ]] && echo 8 || echo 64)
    unit_frames=$([[ $small == 1 ]] && echo 4096 || echo $((4 * 1024 * 1024)))
    mkdir "$data/units"
    "$make_data" "$data/unit.dat" 1 "$unit_frames" "$rate"
    for i in $(seq -f %03g 1 "$units"); do cp "$data/unit.dat" "$data/units/DEPLOY.$i"; done
    cat "$data"/units/* >/dev/null
    size=$(size_of "$data/unit.dat")
    declare -A f=()
    for to in flac wav; do
        while read -r name value; do f[$to.$name]=$value; done < <(
            PYTHONPATH="$build/$site" PYTHONDONTWRITEBYTECODE=1 "$python" \
                "$root/bench/distributed_convert.py" "$haru" "$data/units.out" \
                "$([[ $small == 1 ]] && echo 1 || echo 3)" "$to" "$data"/units/DEPLOY.*)
    done
    w1=${f[flac.dask_w1]} w4=${f[flac.dask_w4]} j4=${f[flac.tool_j4]}
    add_row "9 distributed flac $units x $size, 4 workers vs 1" "$(secs "$w4")" "$(secs "$w1")" \
        "$(ratio "$w1" "$w4")" ">= 3.00" "r >= 3 || $cores < 4"
    add_row "9 distributed flac $units x $size, 4 workers vs haru -j 4" "$(secs "$w4")" \
        "$(secs "$j4")" "$(ratio "$j4" "$w4")" ">= 0.83 (overhead < 20 %)" "r >= 1 / 1.2"
    # WAV takes milliseconds a file: what a file costs on the cluster beyond its conversion.
    per_file=$(awk -v d="${f[wav.dask_w1]}" -v t="${f[wav.tool_j1]}" -v n="$units" \
        'BEGIN { printf "%.1f", 1000 * (d - t) / n }')
    add_row "9 distributed wav $units x $size, 1 worker vs haru -j 1: cost a file" \
        "$per_file ms" "-" "-" "< 5 ms" "h < 5"
    add_row "9 distributed local cluster of 4, start and stop" "$(secs "${f[flac.startup_w4]}")" \
        "-" "-" "< 5 s" "h < 5"
    add_row "9 distributed peak memory of a worker" "${f[flac.worker_mib]} MiB" "-" "-" \
        "< 256 MiB" "h < 256"
    rm -rf "$data/units" "$data/unit.dat" "$data/units.out"
else
    not_built "9 distributed convert" "3x for 4 workers, overhead < 20 %"
fi

if on_default_build_only "the cluster's start-up and its hand-over of days" && has_command levels &&
    cmake --build "$build" -j "$cores" --target haru_python_package make_deployment \
    >"$build.python.log" 2>&1; then
    site=$(python_site)
    # Seven days of files of an hour, one beginning every hour; a minute an hour with BENCH_SMALL.
    "$build/bin/make_deployment" "$data/week9" --files $((7 * 24)) --rate 2000 \
        --seconds "$([[ $small == 1 ]] && echo 60 || echo 3600)" --every 3600
    cat "$data"/week9/* >/dev/null
    level_runs=$([[ $small == 1 ]] && echo 1 || echo 3)
    declare -A l=()
    while read -r name value; do l[$name]=$value; done < <(
        PYTHONPATH="$build/$site" PYTHONDONTWRITEBYTECODE=1 "$python" \
            "$root/bench/distributed_levels.py" "$data/week9.out" "$level_runs" "$data/week9")
    saved_runs=$runs runs=$level_runs
    week="-q -f --no-catalog -o '$data/week9.out' '$data/week9'"
    j1=$(best_time true "'$haru' levels -j 1 $week")
    j4=$(best_time true "'$haru' levels -j 4 $week")
    whole=$(best_time true \
        "PYTHONPATH='$build/$site' '$python' -m haru.distributed levels --workers 4 $week")
    runs=$saved_runs
    w1=${l[dask_w1]} w4=${l[dask_w4]}
    add_row "9 distributed levels 7 days 2 kHz, 4 workers vs 1" "$(secs "$w4")" "$(secs "$w1")" \
        "$(ratio "$w1" "$w4")" ">= 3.00" "r >= 3 || $cores < 4"
    # Seven days are too few for four workers: each day is cut into parts of hours, computed on
    # any worker, and put together by one.
    add_row "9 distributed levels 7 days 2 kHz, 4 workers vs haru levels -j 4" "$(secs "$w4")" \
        "$(secs "$j4")" "$(ratio "$j4" "$w4")" ">= 0.87 (within 15 %)" "r >= 1 / 1.15"
    # What the cluster itself costs shows on one worker.
    add_row "9 distributed levels 7 days 2 kHz, 1 worker vs haru levels -j 1" "$(secs "$w1")" \
        "$(secs "$j1")" "$(ratio "$j1" "$w1")" - -
    add_row "9 distributed levels 7 days 2 kHz, the command (cluster start-up too) vs haru -j 4" \
        "$(secs "$whole")" "$(secs "$j4")" "$(ratio "$j4" "$whole")" - -
    add_row "9 distributed levels peak memory of a worker" "${l[worker_mib]} MiB" "-" "-" \
        "< 256 MiB" "h < 256"
    rm -rf "$data/week9" "$data/week9.out"
else
    not_built "9 distributed levels" "3x for 4 workers, within 15 % of -j 4"
fi
