# Row 2: reading through the host library and the module against libsndfile.
# Sourced by bench/run.sh, which provides the build ($build, $haru), the data directory ($data), the
# shared recordings and the helpers of bench/lib.sh.
echo "== row 2: reading through the host library and the module vs libsndfile"
"$build/bin/bench_read" "${gbench[@]}" --benchmark_format=json \
    --benchmark_out="$data/read.json" "$data" >/dev/null
for pair in "haru/1ch:sndfile/1ch:1 channel" "haru/2of4ch:sndfile/4ch:2 of 4 channels"; do
    IFS=: read -r ours theirs label <<<"$pair"
    h=$(gbench_best "$data/read.json" "read/$ours" frames_per_second)
    p=$(gbench_best "$data/read.json" "read/$theirs" frames_per_second)
    add_row "2 read $label vs libsndfile" "$(mfps "$h")" "$(mfps "$p")" "$(ratio "$h" "$p")" \
        ">= 2.00" "r >= 2.0"
done

