# Row 4: batch conversion on all cores against one.
# Sourced by bench/run.sh, which provides the build ($build, $haru), the data directory ($data), the
# shared recordings and the helpers of bench/lib.sh.
echo "== row 4: batch conversion, -j $cores vs -j 1"
batch_files=500
batch_frames=$([[ $small == 1 ]] && echo 4096 || echo $((256 * 1024)))
mkdir "$data/batch"
"$make_data" "$data/small.dat" 1 "$batch_frames" "$rate"
for i in $(seq -w 1 "$batch_files"); do cp "$data/small.dat" "$data/batch/f$i.dat"; done
cat "$data"/batch/* >/dev/null
# Into the data directory, and again into a directory in memory (tmpfs), which shows how far the
# file system's locking of the one output directory holds the first back.
batch_row() { # batch_row LABEL OUTPUT_DIRECTORY
    local out=$2 reset h p target
    batch() { echo "'$haru' convert -q -f --to wav -j $1 '$data'/batch/*.dat '$out'"; }
    reset="rm -rf '$out' && mkdir '$out'"
    h=$(median_time "$reset" "$(batch "$cores")")
    p=$(median_time "$reset" "$(batch 1)")
    target=$(awk -v c="$cores" 'BEGIN { printf "%.2f", 0.7 * c }')
    add_row "4 batch $batch_files files -j $cores vs -j 1$1" "$(secs "$h")" "$(secs "$p")" \
        "$(ratio "$p" "$h")" ">= $target (0.7 x $cores)" "r >= $target || $cores < 2"
    rm -rf "$out"
}
if has_batch; then
    batch_row "" "$data/out"
    if [[ -d /dev/shm && -w /dev/shm ]]; then
        memory=$(mktemp -d /dev/shm/haru-bench.XXXXXX)
        trap 'rm -rf "$data" "$memory"' EXIT
        batch_row ", output in tmpfs" "$memory/out"
    fi
else
    not_built "4 batch -j N vs -j 1" "0.7 x cores"
fi

