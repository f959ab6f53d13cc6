#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang into build-fuzz and runs
# each for the given number of seconds (default 60), starting from its seed
# corpus in fuzz/corpus/<target>/. New inputs go to build-fuzz/corpus/<target>/
# and crashes to build-fuzz/crashes/<target>/; the script exits non-zero when
# any target found a crash.
#
#   scripts/fuzz.sh [seconds] [target...]
#
# Targets (all by default): xml_document model_text property_text
# command_loop compile_model, each with the dictionary of its language from
# fuzz/dictionaries/. Inputs are kept short (FUZZ_MAX_LEN, default 4096
# bytes), so that very deep nesting does not take over every run;
# FUZZ_OPTIONS adds libFuzzer flags.
#
# An input counts as hanging after the target's timeout, fitted to what a
# legal input may cost under the sanitizers: 10 s for the readers; 90 s for
# the command loop, whose seed of hostile uploads alone takes 13-30 s; 300 s
# for the compiler, since a short legal model may declare a million
# variables (minutes under the sanitizers). FUZZ_TIMEOUT sets one timeout
# for every target.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(xml_document model_text property_text command_loop compile_model)
max_len=${FUZZ_MAX_LEN:-4096}
jobs=${FUZZ_BUILD_JOBS:-4}

cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j "$jobs" --target "${targets[@]/#/fuzz_}"

found=0
for target in "${targets[@]}"; do
    corpus=build-fuzz/corpus/$target
    crashes=build-fuzz/crashes/$target
    mkdir -p "$corpus" "$crashes"
    echo "== $target: ${seconds}s"
    case $target in
        model_text | property_text) dictionary=fuzz/dictionaries/model.dict ;;
        *) dictionary=fuzz/dictionaries/$target.dict ;;
    esac
    case $target in
        command_loop) timeout=90 ;;
        compile_model) timeout=300 ;;
        *) timeout=10 ;;
    esac
    timeout=${FUZZ_TIMEOUT:-$timeout}
    status=0
    # FUZZ_OPTIONS passes further libFuzzer flags (e.g. -len_control=0).
    # shellcheck disable=SC2086
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "build-fuzz/fuzz_$target" "$corpus" "fuzz/corpus/$target" -dict="$dictionary" \
        -max_total_time="$seconds" -max_len="$max_len" -timeout="$timeout" -rss_limit_mb=2048 \
        -artifact_prefix="$crashes/" -print_final_stats=1 ${FUZZ_OPTIONS:-} \
        >"build-fuzz/$target.log" 2>&1 || status=$?
    tail -n 3 "build-fuzz/$target.log"
    if [ "$status" -ne 0 ]; then
        echo "== $target found a crash (status $status): see build-fuzz/$target.log and $crashes/"
        found=1
    fi
done
exit "$found"
