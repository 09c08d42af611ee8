# Row 4: a deployment's batch, 48 recordings of an hour at 2 kHz (16 bits, one channel), into
# FLAC and into WAV on all cores, against one core and against the peers run on all cores: sox
# (one process a file, through xargs -P) for FLAC, cp for WAV.
# Sourced by bench/run.sh, which provides the build ($build, $haru), the data directory ($data), the
# shared recordings and the helpers of bench/lib.sh.
deploy_files=48 deploy_rate=2000
deploy_seconds=$([[ $small == 1 ]] && echo 2 || echo 3600)
deploy_label="$deploy_files x $([[ $small == 1 ]] && echo "2 s" || echo "1 h")"
echo "== row 4: a deployment's batch ($deploy_label), -j $cores vs -j 1, parallel sox and cp"
deploy=$data/deploy
if [[ ! -d $deploy ]]; then
    mkdir "$deploy"
    "$make_data" "$deploy/rec01.dat" 1 $((deploy_seconds * deploy_rate)) "$deploy_rate"
    for i in $(seq -w 2 "$deploy_files"); do cp "$deploy/rec01.dat" "$deploy/rec$i.dat"; done
    # The same samples without the header, for sox.
    for f in "$deploy"/*.dat; do tail -c +257 "$f" >"${f%.dat}.raw"; done
    # sox_one.sh DIRECTORY FILE.raw: one file into FLAC, as xargs runs it.
    cat >"$data/sox_one.sh" <<EOF
#!/bin/sh
exec sox -t raw -r $deploy_rate -e unsigned -b 16 -B -c 1 "\$2" "\$1/\$(basename "\$2" .raw).flac"
EOF
    chmod +x "$data/sox_one.sh"
    cat "$deploy"/* >/dev/null
fi
# batch_rows FORMAT SPEEDUP_TARGET SPEEDUP_CONDITION PEER PEER_COMMAND PEER_TARGET PEER_CONDITION
batch_rows() {
    local out=$data/deploy-out reset h p s
    reset="rm -rf '$out' && mkdir '$out'"
    batch() { echo "'$haru' convert -q -f --to $1 -j $2 '$deploy'/*.dat '$out'"; }
    h=$(best_time "$reset" "$(batch "$1" "$cores")")
    p=$(best_time "$reset" "$(batch "$1" 1)")
    s=$(best_time "$reset" "$5")
    add_row "4 batch $deploy_label ${1^^} -j $cores vs -j 1" "$(secs "$h")" "$(secs "$p")" \
        "$(ratio "$p" "$h")" "$2" "$3"
    add_row "4 batch $deploy_label ${1^^} -j $cores vs $4" "$(secs "$h")" "$(secs "$s")" \
        "$(ratio "$s" "$h")" "$6" "$7"
    rm -rf "$out"
}
if has_batch; then
    speedup=$(awk -v c="$cores" 'BEGIN { printf "%.2f", 0.7 * c }')
    batch_rows flac ">= $speedup (0.7 x $cores)" "r >= $speedup || $cores < 2" "parallel sox" \
        "printf '%s\n' '$deploy'/*.raw | xargs -P $cores -n 1 '$data/sox_one.sh' '$data/deploy-out'" \
        "> 1.00" "r > 1.0"
    # Writing WAV is the kernel's copying: the figure for all cores against one has no target.
    batch_rows wav "-" "" "parallel cp" \
        "printf '%s\n' '$deploy'/*.dat | xargs -P $cores -n 1 cp -t '$data/deploy-out'" \
        ">= 0.67 (1.5x cp)" "r >= 1 / 1.5"
else
    not_built "4 batch $deploy_label -j N vs -j 1, sox, cp" "0.7 x cores, > sox, 1.5x cp"
fi
