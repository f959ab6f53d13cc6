#!/usr/bin/env bash
# Deep diagram walks and the start-up under limits. The deadlock test walks
# its diagrams one frame per level of a path, and such a stack cannot grow
# once the heap has taken the address space a limit allows: two sessions of
# deep walks run under a band of address-space limits, and one under a stack
# limit smaller than its walk (its old failure: SIGSEGV). At every limit the
# server ends no session by a signal, answers the check with its verdict or
# "Out of memory", answers the next command, writes nothing on standard error
# and ends with status 0 at quit. Below the address space the server needs to
# start (but above what the loader needs) it writes one line on standard
# error and ends with status 1, never "terminate called" or a signal.
# Skipped in a sanitizer build, whose shadow memory fits under no such limit.
# Usage: deep_walk_limits.sh <kelvor-server>
set -u
server=$1
if nm -D "$server" 2>/dev/null | grep -q __asan_init || nm "$server" 2>/dev/null | grep -q __asan_init; then
    echo "skipped: address sanitizer build"
    exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The upload of the 61-clock model: clocks g and c[0..59]; the k-th edge
# resets c[k] while g is in [10k, 10k+5] (each location's invariant keeps g
# below its window's end), so that in the last location every pair of clocks
# is bounded (about 3,700 non-redundant constraints); E<> deadlock holds
# there.
upload61() {
    printf 'newXMLSystem2\n<?xml version="1.0" encoding="utf-8"?>\n'
    printf '<nta><declaration>clock g; clock c[60];</declaration><template><name>P</name>'
    for k in $(seq 0 59); do
        printf '<location id="l%d"><name>L%d</name><label kind="invariant">g &lt;= %d</label></location>' \
            "$k" "$k" $((10 * k + 5))
    done
    printf '<location id="l60"><name>L60</name></location><init ref="l0"/>'
    for k in $(seq 0 59); do
        printf '<transition><source ref="l%d"/><target ref="l%d"/>' "$k" $((k + 1))
        printf '<label kind="guard">g &gt;= %d &amp;&amp; g &lt;= %d</label>' $((10 * k)) $((10 * k + 5))
        printf '<label kind="assignment">c[%d] = 0</label></transition>' "$k"
    done
    printf '</template><system>system P;</system></nta>\n.\n'
}
check61() { printf 'modelCheck\nE<> deadlock\n.\n'; }

# The upload of a process over 40 clocks waiting for 1 <= c[0] - c[1] <= 3,
# and a forged state for getTransitions: every clock in [0, 10] and every
# pair of clocks bounded (x - y <= 5), 1,560 non-redundant constraints.
upload40() {
    printf 'newXMLSystem2\n<?xml version="1.0" encoding="utf-8"?>\n'
    printf '<nta><declaration>clock c[40];</declaration><template><name>P0</name>'
    printf '<location id="a0"><name>A</name></location><location id="b0"><name>B</name></location>'
    printf '<init ref="a0"/><transition><source ref="a0"/><target ref="b0"/>'
    printf '<label kind="guard">1 &lt;= c[0] - c[1] &amp;&amp; c[0] - c[1] &lt;= 3</label>'
    printf '</transition></template><system>system P0;</system></nta>\n.\n'
}
check40() {
    printf 'getTransitions\n0\n.\n'
    for i in $(seq 1 40); do
        printf '%d\n0\n20\n.\n0\n%d\n0\n.\n' "$i" "$i"
        for j in $(seq 1 40); do
            [ "$i" -ne "$j" ] && printf '%d\n%d\n10\n.\n' "$i" "$j"
        done
    done
    printf '.\n.\n'
}

out_of_memory='error
Out of memory. See 
https://kelvor.example/memory-exhaustion
for more information.
.'

# Runs the input file under an address limit in KB ("unlimited" for none)
# and a stack limit in KB; leaves out, err and status in $work.
run() {
    (
        ulimit -v "$2"
        ulimit -s "$3"
        timeout 120 "$server" <"$1" >"$work/out" 2>"$work/err"
        echo $? >"$work/status"
    )
}

# The least address space (KB) between lo and hi under which a session that
# only quits ends with a status other than 127 (the loader could map the
# libraries: "loads"), or with status 0 ("starts"), by bisection.
printf 'quit\n' >"$work/quit.in"
least() {
    local lo=$1 hi=$2 mid status
    while [ $((hi - lo)) -gt 256 ]; do
        mid=$(((lo + hi) / 2))
        run "$work/quit.in" "$mid" unlimited
        status=$(cat "$work/status")
        if { [ "$3" = loads ] && [ "$status" -ne 127 ]; } || { [ "$3" = starts ] && [ "$status" -eq 0 ]; }; then
            hi=$mid
        else
            lo=$mid
        fi
    done
    echo "$hi"
}
loaded=$(least 16384 131072 loads)
started=$(least "$loaded" $((loaded + 16384)) starts)
if [ "$loaded" -ge "$started" ]; then
    fail "no limit between the loader's need ($loaded KB) and the start ($started KB)"
fi

# Start-up between the loader's need and the server's: one line, status 1.
for limit in "$loaded" $(((loaded + started) / 2)) $((started - 256)); do
    run "$work/quit.in" "$limit" unlimited
    status=$(cat "$work/status")
    if [ "$status" -ne 1 ] || [ -s "$work/out" ] ||
        [ "$(cat "$work/err")" != "kelvor-server: not enough memory to start" ]; then
        fail "start under $limit KB: status $status, standard error:"
        head -c 300 "$work/err"
    fi
done

# One session under each pair of limits ADDRESS:STACK (KB): the answers of
# an unlimited run, or with "Out of memory" for the check (after the upload)
# or for the upload (then the check's answer without a model); always the
# version answer after it.
session() {
    local name=$1 limits address stack
    shift
    "upload$name" >"$work/upload.in"
    "check$name" >"$work/check.in"
    printf 'version\nquit\n' >"$work/version.in"
    cat "$work/upload.in" "$work/check.in" "$work/version.in" >"$work/session.in"
    run "$work/session.in" unlimited unlimited
    cp "$work/out" "$work/whole"
    if ! grep -q -- '-- server' "$work/whole" || grep -q 'Out of memory' "$work/whole"; then
        fail "$name: the unlimited session is not answered:"
        tail -n 5 "$work/whole"
        return
    fi
    cat "$work/upload.in" "$work/version.in" >"$work/a.in"
    run "$work/a.in" unlimited unlimited
    local version
    version=$(tail -n 1 "$work/out")
    head -n -2 "$work/out" >"$work/uploaded"  # greeting and upload answer
    cat "$work/check.in" "$work/version.in" >"$work/b.in"
    run "$work/b.in" unlimited unlimited
    { cat "$work/uploaded"; printf '%s\nok\n%s\n' "$out_of_memory" "$version"; } >"$work/check_failed"
    { printf 'ok\n.\n%s\n' "$out_of_memory"; tail -n +3 "$work/out"; } >"$work/upload_failed"
    for limits in "$@"; do
        address=${limits%:*}
        stack=${limits#*:}
        run "$work/session.in" "$address" "$stack"
        status=$(cat "$work/status")
        if [ "$status" -ne 0 ]; then
            fail "$name under $limits KB: status $status"
        elif [ -s "$work/err" ]; then
            fail "$name under $limits KB: standard error written:"
            head -c 300 "$work/err"
        elif ! cmp -s "$work/out" "$work/whole" && ! cmp -s "$work/out" "$work/check_failed" &&
            ! cmp -s "$work/out" "$work/upload_failed"; then
            fail "$name under $limits KB: unexpected answers:"
            tail -n 12 "$work/out"
        fi
    done
}

# Address limits from the start's need up: "Out of memory" in the check,
# then (40 clocks from about 9 MB more, 61 clocks from about 27 MB more) the
# verdict. The 40-clock walk needs about 170 KB of stack: more than a stack
# limit of 160 KB lets a stack that grows on demand take.
mb=1024
session 40 $((started + 2 * mb)):unlimited $((started + 6 * mb)):unlimited \
    $((started + 11 * mb)):unlimited unlimited:160
session 61 $((started + 20 * mb)):unlimited $((started + 30 * mb)):unlimited
exit $((failures > 0))
