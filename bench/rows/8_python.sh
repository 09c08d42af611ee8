# Row 8: haru.read in Python against soundfile.read of the same samples as WAV; peak memory; a
# deployment opened with a current catalogue, and read across files.
# Sourced by bench/run.sh, which provides the build ($build), the data directory ($data), the
# shared recordings and the helpers of bench/lib.sh.
echo "== row 8: haru.read vs soundfile.read of WAV"
python=/usr/bin/python3
if cmake --build "$build" -j "$cores" --target haru_python_package >"$build.python.log" 2>&1; then
    site=$(python_site)
    py() { PYTHONPATH="$build/$site" PYTHONDONTWRITEBYTECODE=1 "$python" "$root/bench/python_read.py" "$@"; }
    py wav "$data/one.dat" "$data/one_twin.wav"
    size=$(size_of "$data/one.dat")
    while read -r dtype h p; do
        add_row "8 python read $size $dtype vs soundfile WAV" "$(secs "$h")" "$(secs "$p")" \
            "$(ratio "$p" "$h")" ">= 1.00" "r >= 1.0"
    done < <(py time "$data/one.dat" "$data/one_twin.wav" "$runs")
    for dtype in int16 float32; do
        h=$(py memory haru "$dtype" "$data/one.dat")
        p=$(py memory soundfile "$dtype" "$data/one_twin.wav")
        add_row "8 python read $size $dtype peak memory beyond the array" "$h MiB" "$p MiB" "-" \
            "<= 16 MiB" "h <= 16"
    done
    rm -f "$data/one_twin.wav"

    if cmake --build "$build" -j "$cores" --target make_deployment >/dev/null; then
        if [[ $small == 1 ]]; then
            open_files=1000 read_seconds=10
        else
            open_files=10000 read_seconds=600
        fi
        pyd() { PYTHONPATH="$build/$site" PYTHONDONTWRITEBYTECODE=1 "$python" "$root/bench/python_deployment.py" "$@"; }
        "$build/bin/make_deployment" "$data/py_open" --files "$open_files" --seconds 1 --rate 100
        read -r h p opened < <(pyd open "$data/py_open" "$data/py_catalog.sqlite" "$runs")
        add_row "8 python Deployment of $open_files files, current catalogue vs stat loop" \
            "$(secs "$h") ($opened opened)" "$(secs "$p")" "$(ratio "$p" "$h")" "< 1 s, none opened" \
            "h < 1 && $opened == 0"
        "$build/bin/make_deployment" "$data/py_day" --files 24 --seconds "$read_seconds" --rate 2000
        read -r h p < <(pyd read "$data/py_day" "$runs")
        add_row "8 python Deployment.read 24 files float32 vs haru.read each + concatenate" \
            "$(secs "$h")" "$(secs "$p")" "$(ratio "$p" "$h")" ">= 1.00" "r >= 1.0"
        rm -rf "$data/py_open" "$data/py_day" "$data/py_catalog.sqlite"*
    else
        not_built "8 python Deployment" "open, read"
    fi
else
    echo "The Python package does not build (see $build.python.log); its rows are skipped."
    not_built "8 python read vs soundfile" "time, memory"
fi
