#!/usr/bin/env bash
# The server reads no arguments. Given some (a model file, --help), it writes
# one line on standard error that says where its commands come from, and
# then serves standard input exactly as without them; without arguments
# standard error stays empty.
# Usage: arguments.sh <kelvor-server>
set -u
server=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
expected_output=$'ok\n.\nok\nKELVOR version 3..6 Beta 2 (rev.. 1691), Mar 2006 -- server...'

for arguments in "" "model.xml" "--help" "-h extra"; do
    # shellcheck disable=SC2086
    printf 'version\nquit\n' | timeout 20 "$server" $arguments >"$work/out" 2>"$work/err"
    status=$?
    output=$(cat "$work/out")
    lines=$(grep -c '' "$work/err")
    if [ "$status" -ne 0 ] || [ "$output" != "$expected_output" ]; then
        echo "FAIL [$arguments]: status $status, output:"
        cat "$work/out"
        failures=$((failures + 1))
    fi
    if [ -z "$arguments" ]; then
        if [ "$lines" -ne 0 ]; then
            echo "FAIL: standard error written without arguments:"
            cat "$work/err"
            failures=$((failures + 1))
        fi
    elif [ "$lines" -ne 1 ] || ! grep -q 'reads commands on standard input' "$work/err" ||
         ! grep -q 'README.md' "$work/err"; then
        echo "FAIL [$arguments]: standard error:"
        cat "$work/err"
        failures=$((failures + 1))
    fi
done
exit $((failures > 0))
