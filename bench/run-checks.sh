#!/usr/bin/env bash
# Runs bench_check_models over growing sizes, one property per process (so
# the peak memory is that run's), and prints the rows of the table in
# bench/README.md.
#   bench/run-checks.sh [build directory, default build]
set -euo pipefail
build="${1:-build}"
bench="$build/bench/bench_check_models"
run() {
    local family=$1; shift
    for n in "$@"; do
        for q in 0 1 2 3; do
            timeout 60 "$bench" "$family" "$n" "$q" || echo "| $family $n | property $q | timed out | | | | |"
        done
    done
}
echo "| model | property | verdict | wall time (s) | peak memory (kB) | explored | stored |"
echo "|---|---|---|---|---|---|---|"
run fischer 4 6 8
run csmacd 4 5 6 7
run fddi 4 8 12 16
run classicfddi 4 8 13
run traingate 4 6 7 8
run dining 5 6 7
run critical 3 4 5
