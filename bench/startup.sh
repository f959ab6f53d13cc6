#!/usr/bin/env bash
# Times whole server processes on a short session: start, upload of Fischer's
# protocol with two processes, one safety check, quit. Prints the median,
# lowest and highest wall time of each server in milliseconds, and the page
# faults of one more run (a count that load on the machine does not change;
# on a virtual machine each fault is costly). With several servers the runs
# alternate, so that a changing load on the machine weighs on each alike.
#   bench/startup.sh [build directory, default build] [runs, default 51]
#                    [more servers to compare...]
# The model comes from the build's bench_check_models; the first server is
# the build's kelvor-server.
set -euo pipefail
build="${1:-build}"
runs="${2:-51}"
shift $(($# < 2 ? $# : 2))
servers=("$build/src/server/kelvor-server" "$@")
session=$(mktemp)
times=$(mktemp)
trap 'rm -f "$session" "$times"' EXIT
{
    echo newXMLSystem2
    "$build/bench/bench_check_models" xml fischer 2
    echo .
    printf 'modelCheck\nA[] not (P1.cs && P2.cs)\n.\n'
    echo quit
} >"$session"

# Each server must answer the check (the letter after the last "ok").
for server in "${servers[@]}"; do
    verdict=$("$server" <"$session" | awk 'prev == "ok" && /^[TFM]$/ {v = $0} {prev = $0} END {print v}')
    if [ "$verdict" != T ]; then
        echo "$server: no verdict T on the session" >&2
        exit 1
    fi
done

for ((run = 0; run < runs; ++run)); do
    for index in "${!servers[@]}"; do
        start=$EPOCHREALTIME
        "${servers[$index]}" <"$session" >/dev/null
        stop=$EPOCHREALTIME
        echo "$index $start $stop" >>"$times"
    done
done

for index in "${!servers[@]}"; do
    faults=""
    if [ -x /usr/bin/time ]; then
        faults=", $(/usr/bin/time -f %R "${servers[$index]}" <"$session" 2>&1 >/dev/null | tail -n 1) page faults"
    fi
    awk -v i="$index" '$1 == i {printf "%.3f\n", ($3 - $2) * 1000}' "$times" | sort -n |
        awk -v name="${servers[$index]}" -v faults="$faults" '{t[NR] = $1}
            END {printf "%s: median %.1f ms, min %.1f, max %.1f (%d runs)%s\n",
                        name, t[int((NR + 1) / 2)], t[1], t[NR], NR, faults}'
done
