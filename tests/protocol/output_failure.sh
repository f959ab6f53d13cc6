#!/usr/bin/env bash
# The server stops as soon as an answer cannot be written, with status 1, and
# reads nothing more: standard output on a full device, closed, or a pipe
# whose reader has gone while the client keeps sending commands. A server
# that went on answering into the void would run until the time limit.
# Usage: output_failure.sh <kelvor-server>
set -u
server=$1
failures=0

expect_status() {
    local what=$1 expected=$2 actual=$3
    if [ "$actual" != "$expected" ]; then
        echo "FAIL: $what: status $actual, expected $expected"
        failures=$((failures + 1))
    fi
}

if [ -w /dev/full ]; then
    printf 'version\nversion\n' | timeout 20 "$server" >/dev/full
    expect_status "standard output on a full device" 1 $?
fi

printf 'version\nversion\n' | timeout 20 "$server" >&-
expect_status "standard output closed" 1 $?

# An endless stream of commands; the reader takes one byte and leaves.
yes version | timeout 20 "$server" | head -c 1 >/dev/null
statuses=("${PIPESTATUS[@]}")
expect_status "the reader of standard output gone" 1 "${statuses[1]}"

# Control: the same commands with a reader that stays end at the end of input.
printf 'version\nversion\n' | timeout 20 "$server" >/dev/null
expect_status "a reader that stays" 0 $?

exit $((failures > 0))
