#!/usr/bin/env bash
# Checks every property of the generated benchmark models at small sizes both
# through the model checker (bench_check_models) and through the server's
# line protocol (kelvor-server), and fails when a verdict differs.
#   bench/check-through-server.sh [build directory, default build]
set -euo pipefail
build="${1:-build}"
bench="$build/bench/bench_check_models"
server="$build/src/server/kelvor-server"
status=0
for family in fischer csmacd fddi classicfddi traingate; do
    for n in 2 3 4; do
        direct=$("$bench" "$family" "$n" | awk -F'|' '{gsub(/ /, "", $4); print substr($4, 1, 1)}')
        queries=$("$bench" "$family" "$n" | awk -F'`' '{print $2}')
        session=$(mktemp)
        {
            echo newXMLSystem2
            "$bench" xml "$family" "$n"
            echo .
            while IFS= read -r query; do
                printf 'modelCheck\n%s\n.\n' "$query"
            done <<<"$queries"
            echo quit
        } >"$session"
        # The letter follows each "ok" of a check: the upload's "ok" is
        # followed by the description, whose lines are never one letter.
        served=$("$server" <"$session" | awk 'prev == "ok" && /^[TFM]$/ {print} {prev = $0}')
        rm -f "$session"
        if [ "$direct" != "$served" ]; then
            echo "$family $n: model checker $(echo $direct) server $(echo $served)"
            status=1
        else
            echo "$family $n: $(echo $served)"
        fi
    done
done
exit $status
