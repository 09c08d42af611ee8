# Row 5: the spectrogram against sox's.
# Sourced by bench/run.sh, which provides the build ($build, $haru), the data directory ($data), the
# shared recordings and the helpers of bench/lib.sh.
echo "== row 5: spectrogram vs sox"
if has_command spectrogram; then
    h=$(best_time "rm -f '$data/haru.png'" "'$haru' spectrogram -q --fft $fft_size \
        --width $spectrogram_width -o '$data/haru.png' '$data/one.dat'")
    # sox analyses with a transform of 2 * (y - 1) points.
    s=$(best_time "rm -f '$data/sox.png'" "sox -t raw -r $rate -e unsigned -b 16 -B -c 1 \
        '$data/one.raw' -n spectrogram -x $spectrogram_width -y $((fft_size / 2 + 1)) \
        -o '$data/sox.png'")
    add_row "5 spectrogram vs sox" "$(secs "$h")" "$(secs "$s")" "$(ratio "$s" "$h")" \
        "> 1.00" "r > 1.0"
else
    not_built "5 spectrogram vs sox" "> 1.00"
fi

