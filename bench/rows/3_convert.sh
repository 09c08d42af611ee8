# Row 3: converting one long recording to WAV against cp and sox; peak memory.
# Sourced by bench/run.sh, which provides the build ($build, $haru), the data directory ($data), the
# shared recordings and the helpers of bench/lib.sh.
echo "== row 3: converting to WAV vs sox and cp"
if has_command convert; then
    convert="'$haru' convert -q -f '$data/one.dat' '$data/out.wav'"
    h=$(best_time "rm -f '$data/out.wav'" "$convert")
    c=$(best_time "rm -f '$data/copy.dat'" "cp '$data/one.dat' '$data/copy.dat'")
    s=$(best_time "rm -f '$data/sox.wav'" "sox -t raw -r $rate -e unsigned -b 16 -B -c 1 \
        '$data/one.raw' '$data/sox.wav'")
    size=$(size_of "$data/one.dat")
    add_row "3 convert $size vs cp" "$(secs "$h")" "$(secs "$c")" "$(ratio "$c" "$h")" \
        ">= 0.77 (1.3x cp)" "r >= 1 / 1.3"
    add_row "3 convert $size vs sox" "$(secs "$h")" "$(secs "$s")" "$(ratio "$s" "$h")" \
        ">= 2.50" "r >= 2.5"
    rm -f "$data/out.wav" "$data/copy.dat" "$data/sox.wav"
    for file in one long; do
        h=$(peak_mib "$haru" convert -q -f "$data/$file.dat" "$data/out.wav")
        add_row "3 convert $(size_of "$data/$file.dat") peak memory" "$h MiB" "-" "-" "< 32 MiB" "h < 32"
        rm -f "$data/out.wav"
    done
else
    not_built "3 convert vs cp and sox" "time, memory"
fi

