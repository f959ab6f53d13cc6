#!/usr/bin/env bash
# The protocol reference shows a recorded session verbatim: what the client
# sends and what the server answers, each in the fenced block that follows
# its marker line in the document. This test fails when either block differs
# from the session file that the protocol tests replay, so the reference
# cannot drift from what the server does.
# Usage: doc_session.sh <document> <session file> <name>
set -u
document=$1
session=$2
name=$3

# The lines of the section opened by "=== $1" in the session file.
section() {
    awk -v open="=== $1" '
        /^=== / { inside = ($0 == open); next }
        inside { print }' "$session"
}

# The lines of the fenced block after the marker line "<!-- $name $1 -->".
block() {
    awk -v marker="<!-- $name $1 -->" '
        $0 == marker { found = 1; next }
        found == 1 && /^```/ { found = 2; next }
        found == 2 && /^```/ { exit }
        found == 2 { print }' "$document"
}

failures=0
for part in input output; do
    if [ -z "$(block "$part")" ]; then
        echo "FAIL: no block after <!-- $name $part --> in $document"
        failures=$((failures + 1))
    elif ! diff <(section "$part") <(block "$part") >/dev/null; then
        echo "FAIL: the $part block of $document differs from $session:"
        diff <(section "$part") <(block "$part")
        failures=$((failures + 1))
    fi
done
exit $((failures > 0))
