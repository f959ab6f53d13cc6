#!/usr/bin/env bash
# A check that fails leaves nothing of its search to later checks, also under
# `reuse 1`: on one server, a check answered with an error followed by three
# more checks answers those three exactly as a fresh server does (the
# protocol reference: "the next modelCheck is answered as if the failed one
# had not been sent"). Played under every representation (the
# under-approximation, which never reuses, in one order only), trace 0 and
# 1, and the reductions and search orders named with each case (in a
# sanitizer build the first of each). A case whose failing check is not
# refused on a fresh server under some setting fails the test too, so that
# every fixture keeps failing the way it is meant to; so does a server that
# ends with a status other than 0.
#
# The models, in failed_checks/ beside this script, have one shape: P counts
# i from 0 to 6 in A (invariant x <= 2, a self-loop guarded x >= 1 && i < 6
# with i = i + 1, x = 0), and at i == 4 more edges leave A:
#   index_out_of_range.xml      to B with the update a[i] = 1 (int a[3]: an
#                               index out of range) and to D;
#   broadcast_combinations.xml  to B sending on a broadcast channel that 17
#                               receivers with two edges each take (2^17
#                               combinations, over the limit of 65536), and
#                               to D;
#   deadlock_zones.xml          to W (y = 0), from which E and the committed
#                               C are reached; C leaves to D at the odd
#                               points y == 1, 3, .., 2047 only, so its
#                               deadlocked part is 1025 zones, over the
#                               limit of 1024 that the deadlock test cuts a
#                               state into.
# A search cut short at such a state had taken it from the waiting list
# without making all its successors; a later check that replayed the kept
# states answered from a state space that lacked them (E<> P.D "F", where a
# fresh server answers the error), and a trace replayed through them met the
# broadcast limit outside the search and ended the server ("CAUGHT
# EXCEPTION", status 1).
#
# Out of memory is covered by the allocation-failure sweep, whose sessions
# check under `reuse 1` and compare every later answer with a fresh session
# (its session failed-check-reuse plays the first model's failed check).
#
# Usage: reuse_after_failure.sh <kelvor-server> <directory of the models>
set -u
server=$1
models=$2

# One case a line: model|failing check|three checks|reductions|search
# orders, separated by |. Checks with the deadlock predicate and leads-to
# checks keep the LU flag off, so that they reuse the build of a failed
# check of that kind. The liveness checks (E[], A<>) keep no states of
# their own; the checks after them are compared all the same. The deadlock
# test that meets its limit costs most: each of its cases is played in one
# order.
cases=(
    "index_out_of_range|E<> i == 6|E<> P.D|A[] not P.D|E<> i == 5|0 1 2|0 1"
    "index_out_of_range|A[] i < 6|E<> P.D|E<> P.D|E<> i == 5|0|0 1"
    "index_out_of_range|E<> P.B|E<> i == 6|A[] not P.D|E<> i == 3|1|0 1"
    "index_out_of_range|P.B --> P.D|P.D --> P.A|E<> deadlock && P.D|P.D --> i == 6|0 1|0 1"
    "index_out_of_range|E[] P.A|E<> P.D|A<> i == 6|E<> deadlock && P.D|1|0"
    "broadcast_combinations|E<> i == 6|E<> P.D|A[] not P.D|E<> i == 5|0 1 2|0 1"
    "broadcast_combinations|A[] i < 6|E<> i == 3|E<> P.D|E<> i == 5|0|0 1"
    "broadcast_combinations|A<> P.D|E<> P.D|E<> i == 3|E<> i == 5|1|0"
    "deadlock_zones|E<> deadlock && P.C|E<> P.E && deadlock|A[] not (P.E && deadlock)|E<> i == 6 && deadlock|1|0"
    "deadlock_zones|A[] not (P.C && deadlock)|E<> P.E && deadlock|E<> i == 6 && deadlock|E<> P.E && deadlock|1|1"
)

# The version answer separates the failed check's answer from the others.
separator='-- server...'

# Plays the model, the options and the checks (each a property, or the word
# version) on a new server; prints its output and then its exit status on a
# line of its own.
play() {
    local model=$1 options=$2
    shift 2
    {
        printf 'newXMLSystem2\n'
        cat "$models/$model.xml"
        printf '.\nsetOptions\nreuse 1\n%s.\n' "$options"
        local property
        for property in "$@"; do
            if [ "$property" = version ]; then
                printf 'version\n'
            else
                printf 'modelCheck\n%s\n.\n' "$property"
            fi
        done
        printf 'quit\n'
    } | timeout 120 "$server"
    printf '\nstatus %d\n' "$?"
}

# Under a sanitizer every server run costs several times more: each case is
# played under its first reduction and its first search order only.
sanitized=false
if nm -D "$server" 2>/dev/null | grep -q __asan_init || nm "$server" 2>/dev/null | grep -q __asan_init; then
    sanitized=true
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failures=0
runs=0
for entry in "${cases[@]}"; do
    IFS='|' read -r model failing first second third reductions case_orders <<<"$entry"
    if $sanitized; then
        reductions=${reductions%% *}
        case_orders=${case_orders%% *}
    fi
    for reduction in $reductions; do
        for representation in 0 1 2 3; do
            # Under-approximation never reuses a search: one order will do.
            orders=$case_orders
            [ $representation -eq 2 ] && orders=${orders%% *}
            for order in $orders; do
                for trace in 0 1; do
                    options="reduction $reduction
representation $representation
order $order
trace $trace
"
                    setting="$model: reduction $reduction representation $representation order $order trace $trace"
                    # The two servers at once.
                    play "$model" "$options" "$failing" version "$first" "$second" "$third" \
                        >"$scratch/one" &
                    play "$model" "$options" version "$first" "$second" "$third" >"$scratch/fresh"
                    wait
                    one=$(<"$scratch/one")
                    fresh=$(<"$scratch/fresh")
                    runs=$((runs + 1))
                    # The failing check is the first of its server: it must
                    # be refused there.
                    refused=${one%%"$separator"*}
                    refused=${refused%$'\n'ok}
                    case $refused in
                    *$'\nerror\n'*) ;;
                    *)
                        echo "FAIL: $setting: \"$failing\" is not refused:"
                        printf '%s\n' "$refused" | tail -n 4
                        failures=$((failures + 1))
                        continue
                        ;;
                    esac
                    if [ "${one##*$'\n'}" != "status 0" ] || [ "${fresh##*$'\n'}" != "status 0" ]; then
                        echo "FAIL: $setting: a server ended with ${one##*$'\n'} and ${fresh##*$'\n'}"
                        failures=$((failures + 1))
                        continue
                    fi
                    if [ "${one#*"$separator"}" != "${fresh#*"$separator"}" ]; then
                        echo "FAIL: $setting: after \"$failing\", \"$first\", \"$second\", \"$third\" are answered:"
                        diff <(printf '%s\n' "${one#*"$separator"}") \
                             <(printf '%s\n' "${fresh#*"$separator"}") | head -n 20
                        echo "(< after the failed check, > on a fresh server)"
                        failures=$((failures + 1))
                    fi
                done
            done
        done
    done
done

if [ $failures -ne 0 ]; then
    echo "$failures of $runs settings failed"
    exit 1
fi
echo "all $runs settings answered as a fresh server"
