#!/usr/bin/env bash
# Checks that every include between the folders of src/ goes down the
# layering, and names each one that does not (file:line and the include).
#
#   scripts/check-layering.sh [source-root]     check src/ (or the given tree)
#   scripts/check-layering.sh --self-test       check the checker on fake trees
#
# The layers, each folder above those it may use:
#   base <- pipeline <- zones <- cdd
#   base <- modellib/model <- modellib/readers <- modellib/typecheck
#   states <- compiler <- storage <- exploration <- checker, above all of those
#   server, on top of everything
# A folder may include its own headers and those of the folders below it. An
# include without a folder ("parser.hpp", the generated scanner and grammar)
# is the folder's own; a relative one ("../x/y.h") counts as the folder it
# reaches. A file in a folder that the layering does not name fails too, so a
# new folder has to be given its place here.
set -euo pipefail

declare -A below
below[base]=""
below[pipeline]="base"
below[zones]="base pipeline"
below[cdd]="base pipeline zones"
below[modellib/model]="base"
below[modellib/readers]="base modellib/model"
below[modellib/typecheck]="base modellib/model modellib/readers"
libraries="base pipeline zones cdd modellib/model modellib/readers modellib/typecheck"
below[states]="$libraries"
below[compiler]="$libraries states"
below[storage]="$libraries states compiler"
below[exploration]="$libraries states compiler storage"
below[checker]="$libraries states compiler storage exploration"
below[server]="$libraries states compiler storage exploration checker"

# The folder of a path relative to the source root: the first component, or
# the first two under modellib.
folder_of() {
    local path=$1
    local first=${path%%/*}
    if [ "$first" = modellib ]; then
        local rest=${path#modellib/}
        if [ "$rest" != "$path" ] && [ "${rest#*/}" != "$rest" ]; then
            echo "modellib/${rest%%/*}"
            return
        fi
    fi
    echo "$first"
}

is_known() {
    [ -n "${below[$1]+set}" ]
}

# check <root>: prints every violation; status 1 when there is any.
check() {
    local root
    root=$(cd "$1" && pwd)
    local violations=0 file relative folder number line target resolved to
    while IFS= read -r -d '' file; do
        relative=${file#"$root"/}
        folder=$(folder_of "$relative")
        if ! is_known "$folder"; then
            echo "$relative: folder '$folder' has no place in the layering (add it to $0)"
            violations=$((violations + 1))
            continue
        fi
        while IFS=: read -r number line; do
            [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"\<]([^\"\>]+)[\"\>] ]] || continue
            target=${BASH_REMATCH[1]}
            case $target in
                ./* | ../*)
                    resolved=$(realpath -m --relative-to="$root" "$(dirname "$file")/$target")
                    ;;
                */*) resolved=$target ;;
                *) continue ;;  # the folder's own (or a system header)
            esac
            to=$(folder_of "$resolved")
            # Includes of things outside src/ (libxml/..., gtest/...) are not ours.
            is_known "$to" || [ -e "$root/$resolved" ] || continue
            if [ "$to" = "$folder" ]; then
                continue
            fi
            if ! is_known "$to" || [[ " ${below[$folder]} " != *" $to "* ]]; then
                echo "$relative:$number: $folder may not include \"$target\" ($to is not below it)"
                violations=$((violations + 1))
            fi
        done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include' "$file" || true)
    done < <(find "$root" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.y' \
                                  -o -name '*.l' \) -print0 | sort -z)
    if [ "$violations" -gt 0 ]; then
        echo "layering: $violations include(s) against the layering"
        return 1
    fi
}

# Fake trees with one include each: the status and the named place must match.
self_test() {
    local scratch failures=0
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' RETURN
    # folder file | include line | expected status | text the report must hold
    local cases=(
        "base/a.h|#include \"zones/dbm.h\"|1|base/a.h:2: base may not include \"zones/dbm.h\""
        "zones/a.cpp|#include \"base/words.h\"|0|"
        "zones/a.cpp|#include \"cdd/cdd.h\"|1|zones/a.cpp:2:"
        "cdd/a.cpp|#include \"zones/dbm.h\"|0|"
        "modellib/model/a.h|#include \"modellib/readers/builder.h\"|1|modellib/model/a.h:2:"
        "modellib/readers/a.cpp|#include \"modellib/model/system.h\"|0|"
        "modellib/readers/a.cpp|#include \"parser.hpp\"|0|"
        "modellib/readers/a.cpp|#include \"zones/dbm.h\"|1|modellib/readers/a.cpp:2:"
        "modellib/typecheck/a.cpp|#include \"modellib/readers/lexer.h\"|0|"
        "modellib/model/a.h|#include \"../readers/builder.h\"|1|\"../readers/builder.h\""
        "states/a.h|#include \"cdd/cdd.h\"|0|"
        "states/a.h|#include \"compiler/x.h\"|1|states/a.h:2:"
        "storage/a.h|#include <server/commands.h>|1|storage/a.h:2:"
        "checker/a.cpp|#include \"exploration/x.h\"|0|"
        "server/a.cpp|#include \"checker/x.h\"|0|"
        "base/a.cpp|  #  include \"server/commands.h\"|1|base/a.cpp:2:"
        "base/a.cpp|// #include \"server/commands.h\"|0|"
        "base/a.cpp|#include <libxml/xmlreader.h>|0|"
        "newfolder/a.h|#include \"base/words.h\"|1|folder 'newfolder' has no place"
    )
    local entry path include expected text output status
    for entry in "${cases[@]}"; do
        IFS='|' read -r path include expected text <<<"$entry"
        rm -rf "$scratch/src"
        mkdir -p "$scratch/src/$(dirname "$path")"
        printf '// fake\n%s\n' "$include" >"$scratch/src/$path"
        status=0
        output=$(check "$scratch/src") || status=$?
        if [ "$status" != "$expected" ] || [[ $output != *"$text"* ]]; then
            echo "self-test FAILED: $path with '$include': status $status, expected $expected"
            echo "$output"
            failures=$((failures + 1))
        fi
    done
    if [ "$failures" -gt 0 ]; then
        return 1
    fi
    echo "layering self-test: ${#cases[@]} cases passed"
}

if [ "${1:-}" = "--self-test" ]; then
    self_test
else
    check "${1:-$(dirname "$0")/../src}"
fi
