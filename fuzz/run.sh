#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan), seeds each target's corpus from the
# example recordings and generated fixtures, runs each for FUZZ_SECONDS (default 300) and prints
# executions and findings per target, side by side as many at once as there are cores. Exits
# non-zero when any target found a crash, leak or hang.
set -euo pipefail
cd "$(dirname "$0")/.."

# Run from make, the inner build would otherwise announce every directory it enters.
unset MAKEFLAGS MAKELEVEL MFLAGS
FUZZ_SECONDS=${FUZZ_SECONDS:-300}
BUILD=${FUZZ_BUILD:-build/fuzz}
TARGETS=(recognition_fuzzer open_read_fuzzer write_fuzzer date_fuzzer time_text_fuzzer
    metadata_fuzzer sensitivity_table_fuzzer query_fuzzer deployment_metadata_fuzzer
    ltsa_entry_fuzzer name_time_fuzzer vorbis_comments_fuzzer)
# Longest input per target: a flag, an extension and a header; a header and a few thousand
# samples (longer example recordings are cut to this); a writer's fields and samples; a date text
# or six fields with their layout; a time text
# as an option or a comment gives it; a bext chunk's fields, a comment and a date string; a
# sensitivity table; a deployment's metadata file; an LTSA store's header or piece; a name-time
# pattern and a file name; the start of a FLAC or Ogg stream.
declare -A MAX_LEN=([recognition_fuzzer]=300 [open_read_fuzzer]=8192 [write_fuzzer]=4096 [date_fuzzer]=64
    [time_text_fuzzer]=128 [metadata_fuzzer]=1536 [sensitivity_table_fuzzer]=2048 [query_fuzzer]=512
    [deployment_metadata_fuzzer]=2048 [ltsa_entry_fuzzer]=4096 [name_time_fuzzer]=512
    [vorbis_comments_fuzzer]=16384)

cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g" -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
    -DHARU_SANITIZE=address -DHARU_BUILD_FUZZ=ON -DHARU_BUILD_TESTS=OFF -DHARU_BUILD_TOOL=OFF \
    >/dev/null
cmake --build "$BUILD" --target haru_fuzz -j "$(nproc)"

seeds="$BUILD/seeds"
rm -rf "$seeds"
"$BUILD/bin/haru_fuzz_seeds" "$seeds"
# The example recordings are whole files; they also seed the recognition target.
for f in examples/*; do
    case "$f" in *.dat | *.[0-9][0-9][0-9])
        for t in open_read_fuzzer recognition_fuzzer; do cp "$f" "$seeds/$t/example-$(basename "$f")"; done ;;
    esac
done

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# fuzz_target TARGET: runs one target for FUZZ_SECONDS; its summary line goes to $BUILD/TARGET.summary
# and its exit status is the target's.
fuzz_target() {
    local t=$1 rc=0
    local corpus="$BUILD/corpus/$t" artifacts="$BUILD/findings/$t" log="$BUILD/$t.log"
    mkdir -p "$corpus" "$artifacts"
    touch "$log.start"
    "$BUILD/bin/$t" -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=2048 -max_len="${MAX_LEN[$t]}" \
        -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "$seeds/$t" >"$log" 2>&1 ||
        rc=$?
    local execs findings
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    findings=$(find "$artifacts" -type f -newer "$log.start" 2>/dev/null | wc -l)
    [[ $rc -ne 0 && $findings -eq 0 ]] && findings=1
    printf '%-26s %12s executions %4d findings  (corpus %d files)\n' "$t" "${execs:-?}" \
        "$findings" "$(find "$corpus" -type f | wc -l)" >"$BUILD/$t.summary"
    if [[ $rc -ne 0 ]]; then
        echo "$t failed (exit $rc); the log is $log, the inputs are in $artifacts:"
        grep -m 20 -E 'ERROR|runtime error|check failed|SUMMARY' "$log" || tail -20 "$log"
    fi
    return $rc
}

# The targets run side by side, one per core; each leaves its exit status in $BUILD/TARGET.rc.
for t in "${TARGETS[@]}"; do
    while (($(jobs -rp | wc -l) >= $(nproc))); do wait -n || true; done
    echo "== $t: ${FUZZ_SECONDS}s"
    rm -f "$BUILD/$t.rc"
    (
        rc=0
        fuzz_target "$t" || rc=$?
        echo "$rc" >"$BUILD/$t.rc"
    ) &
done
wait
status=0
for t in "${TARGETS[@]}"; do [[ $(cat "$BUILD/$t.rc" 2>/dev/null) == 0 ]] || status=1; done

echo "== fuzz summary (${FUZZ_SECONDS}s per target)"
for t in "${TARGETS[@]}"; do cat "$BUILD/$t.summary"; done
exit $status
