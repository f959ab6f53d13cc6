#!/usr/bin/env bash
# Checks that install-deps.sh installs exactly the packages of the needs it
# does not find, whatever package holds the others, and that it waits for a
# held package lock. The machine's own packages are never touched: the script
# looks in fake tool, header and library directories, and apt-get and sudo
# are stubs that record their arguments.
set -uo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

tools=(cmake ninja gcc g++ flex bison)
headers=(gtest/gtest.h gmock/gmock.h benchmark/benchmark.h libxml2/libxml/xmlreader.h
         boost/format.hpp)
libraries=(libgtest.a libgmock.a libbenchmark.so libxml2.so)

# A fake machine holding every need, made once; make_machine copies it
# without the needs named in its arguments.
mkdir -p "$work/full/bin" "$work/full/include" "$work/full/lib"
for item in "${tools[@]}"; do
  printf '#!/bin/sh\n' >"$work/full/bin/$item"
done
chmod +x "$work/full/bin/"*
for item in "${headers[@]}"; do
  mkdir -p "$work/full/include/${item%/*}"
  : >"$work/full/include/$item"
done
for item in "${libraries[@]}"; do
  : >"$work/full/lib/$item"
done

make_machine() {
  rm -rf "$work/m"
  cp -a "$work/full" "$work/m"
  local item paths=()
  for item in "$@"; do
    paths+=("$work/m/bin/$item" "$work/m/include/$item" "$work/m/lib/$item")
  done
  [ ${#paths[@]} -eq 0 ] || rm -f "${paths[@]}"
}

run_script() {
  KELVOR_DEPS_PATH="$work/m/bin" KELVOR_DEPS_INCLUDE_DIRS="$work/m/include" \
    KELVOR_DEPS_LIBRARY_DIRS="$work/m/lib" "$script" "$@" 2>&1
}

expect() {
  local name=$1 pattern=$2 output=$3
  if ! grep -qE -- "$pattern" <<<"$output"; then
    echo "FAIL $name: expected /$pattern/ in:"
    echo "$output"
    failures=$((failures + 1))
  fi
}

# Dry runs: what is missing decides the packages, one package per need
# however many of its files are missing.
#   case name            removed items                        expected last line
cases=(
  "all_present|                                 |everything the build needs is present"
  "boost_from_another_package|                  |everything the build needs is present"
  "no_boost|boost/format.hpp                    |would install: libboost-dev$"
  "no_ninja_no_gtest|ninja libgtest.a gtest/gtest.h|would install: ninja-build libgtest-dev$"
  "xml2_header_only|libxml2/libxml/xmlreader.h  |would install: libxml2-dev$"
  "nothing|cmake ninja gcc g++ flex bison gtest/gtest.h libgtest.a gmock/gmock.h libgmock.a benchmark/benchmark.h libbenchmark.so libxml2/libxml/xmlreader.h libxml2.so boost/format.hpp|would install: cmake ninja-build gcc g\+\+ flex bison libgtest-dev libgmock-dev libbenchmark-dev libxml2-dev libboost-dev$"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name removed expected <<<"$entry"
  # shellcheck disable=SC2086
  make_machine $removed
  if [ "$name" = boost_from_another_package ]; then
    # The headers a versioned boost package installs sit where the plain
    # package's would; a second include directory holds them here.
    rm -rf "$work/m/include/boost"
    mkdir -p "$work/m/include2/boost"
    : >"$work/m/include2/boost/format.hpp"
    output=$(KELVOR_DEPS_PATH="$work/m/bin" \
             KELVOR_DEPS_INCLUDE_DIRS="$work/m/include:$work/m/include2" \
             KELVOR_DEPS_LIBRARY_DIRS="$work/m/lib" "$script" --dry-run 2>&1)
    rm -rf "$work/m/include2"
  else
    output=$(run_script --dry-run)
  fi
  expect "$name" "$(sed 's/ *$//' <<<"$expected")" "$output"
done

# libxml2's headers found with the libxml2 directory itself on the list.
make_machine libxml2/libxml/xmlreader.h
mkdir -p "$work/m/xml/libxml" && : >"$work/m/xml/libxml/xmlreader.h"
output=$(KELVOR_DEPS_PATH="$work/m/bin" KELVOR_DEPS_INCLUDE_DIRS="$work/m/include:$work/m/xml" \
         KELVOR_DEPS_LIBRARY_DIRS="$work/m/lib" "$script" --dry-run 2>&1)
expect xml2_directory_given "everything the build needs is present" "$output"

# A real run against stubs: it waits while the lock is held, then runs
# apt-get update and installs only the missing package, with apt-get's own
# lock timeout set.
mkdir -p "$work/stubs"
cat >"$work/stubs/apt-get" <<STUB
#!/bin/sh
echo "apt-get \$*" >>"$work/apt.log"
STUB
cat >"$work/stubs/sudo" <<'STUB'
#!/bin/sh
exec "$@"
STUB
chmod +x "$work/stubs/apt-get" "$work/stubs/sudo"
make_machine boost/format.hpp
lock="$work/lock"
: >"$lock"

# Runs the script while another process holds the lock for HOLD seconds,
# letting it wait WAIT seconds; sets output and status. The holder's output
# goes nowhere, so that no test runner waits on it.
run_while_locked() {
  local hold=$1 wait=$2 holder
  rm -f "$work/apt.log"
  flock "$lock" sleep "$hold" >/dev/null 2>&1 &
  holder=$!
  sleep 0.5
  output=$(PATH="$work/stubs:$PATH" KELVOR_DEPS_LOCKS="$lock" KELVOR_DEPS_LOCK_WAIT="$wait" \
           run_script)
  status=$?
  wait "$holder"
}

run_while_locked 3 20
expect lock_wait "waiting for the package lock, held by process [0-9]+ " "$output"
expect lock_wait "the package lock is free" "$output"
[ "$status" -eq 0 ] || { echo "FAIL lock_wait: status $status"; failures=$((failures + 1)); }
log=$(cat "$work/apt.log" 2>/dev/null)
expect apt_update "^apt-get -o DPkg::Lock::Timeout=[0-9]+ update$" "$log"
expect apt_install "^apt-get -o DPkg::Lock::Timeout=[0-9]+ install -y --no-install-recommends libboost-dev$" "$log"

# A lock held beyond the wait: the script gives up and installs nothing.
run_while_locked 4 2
expect lock_timeout "giving up after 2s" "$output"
[ "$status" -eq 1 ] || { echo "FAIL lock_timeout: status $status"; failures=$((failures + 1)); }
[ ! -e "$work/apt.log" ] || { echo "FAIL lock_timeout: apt-get ran"; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] && echo "all cases passed"
exit $((failures > 0))
