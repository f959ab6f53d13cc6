#!/usr/bin/env bash
# The server under an address-space limit that a search exhausts: under the
# under-approximating representation an A[] check of two counters (3,001 x
# 3,001 states) answers "Out of memory", and the server goes on: the next
# commands are answered and it ends with status 0 at quit. At these limits a
# failed growth of the interned edge arrays once left the server to die with
# SIGSEGV after its answer. Skipped in a sanitizer build, whose shadow memory
# fits under no such limit.
# Usage: address_limit.sh <kelvor-server>
set -u
server=$1
if nm -D "$server" 2>/dev/null | grep -q __asan_init || nm "$server" 2>/dev/null | grep -q __asan_init; then
    echo "skipped: address sanitizer build"
    exit 0
fi

model='<?xml version="1.0" encoding="utf-8"?>
<nta><declaration>int[0,3000] a, b; clock x;</declaration><template><name>P</name><location id="l"><name>L</name></location><init ref="l"/><transition><source ref="l"/><target ref="l"/><label kind="guard">a &lt; 3000</label><label kind="assignment">a++</label></transition><transition><source ref="l"/><target ref="l"/><label kind="guard">b &lt; 3000</label><label kind="assignment">b++</label></transition></template><system>system P;</system></nta>
.'
input=$(printf 'setOptions\nrepresentation 2\n.\nnewXMLSystem2\n%s\nmodelCheck\nA[] a <= 3000\n.\nversion\ngetInitialState\nquit\n' "$model")
out_of_memory='error
Out of memory. See 
https://kelvor.example/memory-exhaustion
for more information.
.'

failures=0
for limit in ${ADDRESS_LIMITS:-83000 90000}; do
    output=$( (ulimit -v "$limit"; printf '%s\n' "$input" | timeout 120 "$server") )
    status=$?
    if [ $status -ne 0 ]; then
        echo "FAIL: limit $limit KB: status $status"
        failures=$((failures + 1))
    fi
    case $output in
    *"$out_of_memory"*"-- server..."*"ok"*) ;;
    *)
        echo "FAIL: limit $limit KB: the check is not answered \"Out of memory\" and followed by the next answers:"
        printf '%s\n' "$output" | tail -n 20
        failures=$((failures + 1))
        ;;
    esac
done
exit $((failures > 0))
