# Row 1: the module's re-centring pass against a plain loop and memcpy.
# Sourced by bench/run.sh, which provides the build ($build, $haru), the data directory ($data), the
# shared recordings and the helpers of bench/lib.sh.
echo "== row 1: re-centring pass"
"$build/bin/bench_recentre" "${gbench[@]}" --benchmark_format=json \
    --benchmark_out="$data/recentre.json" >/dev/null
for size in 1024:4KiB 65536:256KiB 16777216:64MiB; do
    n=${size%%:*} label=${size#*:}
    h=$(gbench_best "$data/recentre.json" "BM_Recentre/$n" bytes_per_second)
    p=$(gbench_best "$data/recentre.json" "BM_PlainLoop/$n" bytes_per_second)
    add_row "1 recentre $label vs plain loop" "$(gbps "$h")" "$(gbps "$p")" "$(ratio "$h" "$p")" \
        ">= 1.00" "r >= 1.0"
done
h=$(gbench_best "$data/recentre.json" "BM_Recentre/16777216" bytes_per_second)
p=$(gbench_best "$data/recentre.json" "BM_Copy/16777216" bytes_per_second)
add_row "1 recentre 64MiB vs memcpy" "$(gbps "$h")" "$(gbps "$p")" "$(ratio "$h" "$p")" \
    ">= 0.80" "r >= 0.8"

