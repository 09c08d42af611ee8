# Helpers for the benchmark rows, sourced by bench/run.sh. Every row file in bench/rows/ uses them.

rows=()
met=0 missed=0
# add_row NAME HARU PEER RATIO TARGET_TEXT CONDITION: CONDITION is an awk test on r (the ratio)
# or h (the number haru's figure begins with).
add_row() {
    local verdict
    if awk -v r="$4" -v figure="$2" "BEGIN { h = figure + 0; exit !($6) }"; then
        verdict=met
        met=$((met + 1))
    else
        verdict="NOT met"
        missed=$((missed + 1))
    fi
    rows+=("$1|$2|$3|$4|$5|$verdict")
}
not_built() { rows+=("$1|not built|-|-|$2|-"); }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# Google Benchmark medians: gbench_median FILE NAME FIELD
gbench_median() {
    jq -r --arg n "$2_median" --arg f "$3" '.benchmarks[] | select(.name == $n) | .[$f]' "$1"
}
gbps() { awk -v v="$1" 'BEGIN { printf "%.1f GB/s", v / 1e9 }'; }
mfps() { awk -v v="$1" 'BEGIN { printf "%.0f Mframe/s", v / 1e6 }'; }

# Median wall time in seconds of a command over $runs runs: median_time PREPARE COMMAND
median_time() {
    hyperfine --style none --runs "$runs" --warmup 1 --prepare "$1" \
        --export-json "$data/hyperfine.json" "$2" >/dev/null
    jq -r '.results[0].median' "$data/hyperfine.json"
}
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
