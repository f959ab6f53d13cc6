#!/usr/bin/env bash
# Installs what the build needs and does not find, and nothing else.
#
# Each need is checked by what the build uses, not by a package name: a tool
# on the search path, a header in the compiler's include directories, a
# library in the usual library directories. A machine that already holds a
# need through another package (the boost headers from libboost1.81-dev
# rather than libboost-dev, a tool built from source) is left as it is. Only
# the needs that are missing are mapped to the Debian package that provides
# them, and those packages are installed.
#
# Usage: install-deps.sh [--dry-run]
#   --dry-run   print what is missing and what would be installed; change
#               nothing.
#
# While another process holds the package manager's lock, the script says so
# and waits, up to KELVOR_DEPS_LOCK_WAIT seconds (600 by default), then gives
# up with status 1.
#
# The places searched can be replaced, which is how the script is tested:
#   KELVOR_DEPS_PATH           colon-separated directories searched for tools
#                              (default: PATH)
#   KELVOR_DEPS_INCLUDE_DIRS   colon-separated header directories (default: the
#                              C++ compiler's search list, or /usr/local/include
#                              and /usr/include without a compiler)
#   KELVOR_DEPS_LIBRARY_DIRS   colon-separated library directories (default:
#                              /usr/local/lib, /usr/lib and /usr/lib/<triplet>)
#   KELVOR_DEPS_LOCKS          colon-separated lock files watched while waiting
set -euo pipefail

dry_run=false
for argument in "$@"; do
  case "$argument" in
    --dry-run) dry_run=true ;;
    *) echo "usage: $0 [--dry-run]" >&2; exit 2 ;;
  esac
done

# kind, what is looked for, the package that provides it. A header may name
# alternatives separated by "|" (libxml2's headers sit in a subdirectory of
# the include directory, or are found directly when it is given itself).
needs=(
  "tool     cmake                                       cmake"
  "tool     ninja                                       ninja-build"
  "tool     gcc                                         gcc"
  "tool     g++                                         g++"
  "tool     flex                                        flex"
  "tool     bison                                       bison"
  "header   gtest/gtest.h                               libgtest-dev"
  "library  gtest                                       libgtest-dev"
  "header   gmock/gmock.h                               libgmock-dev"
  "library  gmock                                       libgmock-dev"
  "header   benchmark/benchmark.h                       libbenchmark-dev"
  "library  benchmark                                   libbenchmark-dev"
  "header   libxml2/libxml/xmlreader.h|libxml/xmlreader.h libxml2-dev"
  "library  xml2                                        libxml2-dev"
  "header   boost/format.hpp                            libboost-dev"
)

tool_dirs=${KELVOR_DEPS_PATH:-$PATH}

# The directories the C++ compiler searches for <...> includes, one a line.
compiler_include_dirs() {
  local compiler
  compiler=$(PATH=$tool_dirs command -v g++ || true)
  [ -n "$compiler" ] || return 0
  "$compiler" -x c++ -E -v - </dev/null 2>&1 |
    sed -n '/#include <...> search starts here:/,/End of search list./p' |
    sed -n 's/^ \(\/.*\)$/\1/p'
}

if [ -n "${KELVOR_DEPS_INCLUDE_DIRS:-}" ]; then
  include_dirs=$KELVOR_DEPS_INCLUDE_DIRS
else
  include_dirs=$(compiler_include_dirs | paste -sd: -)
  include_dirs=${include_dirs:-/usr/local/include:/usr/include}
fi

if [ -n "${KELVOR_DEPS_LIBRARY_DIRS:-}" ]; then
  library_dirs=$KELVOR_DEPS_LIBRARY_DIRS
else
  library_dirs=/usr/local/lib:/usr/lib
  for dir in /usr/lib/*-linux-gnu*; do
    [ -d "$dir" ] && library_dirs+=":$dir"
  done
fi

has_tool() { PATH=$tool_dirs command -v "$1" >/dev/null 2>&1; }

has_header() {
  local alternatives dir name
  IFS='|' read -ra alternatives <<<"$1"
  IFS=: read -ra dirs <<<"$include_dirs"
  for dir in "${dirs[@]}"; do
    for name in "${alternatives[@]}"; do
      [ -f "$dir/$name" ] && return 0
    done
  done
  return 1
}

has_library() {
  local dir
  IFS=: read -ra dirs <<<"$library_dirs"
  for dir in "${dirs[@]}"; do
    if [ -e "$dir/lib$1.so" ] || [ -e "$dir/lib$1.a" ]; then
      return 0
    fi
  done
  return 1
}

missing=()
for need in "${needs[@]}"; do
  read -r kind what package <<<"$need"
  if ! "has_$kind" "$what"; then
    echo "missing $kind $what (package $package)"
    case " ${missing[*]-} " in
      *" $package "*) ;;
      *) missing+=("$package") ;;
    esac
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything the build needs is present"
  exit 0
fi
if $dry_run; then
  echo "install-deps: would install: ${missing[*]}"
  exit 0
fi

lock_wait=${KELVOR_DEPS_LOCK_WAIT:-600}
locks=${KELVOR_DEPS_LOCKS:-/var/lib/dpkg/lock-frontend:/var/lib/dpkg/lock:/var/lib/apt/lists/lock:/var/cache/apt/archives/lock}

# The holder of one of the watched locks ("PID COMMAND"), or nothing.
lock_holder() {
  command -v lslocks >/dev/null 2>&1 || return 0
  local pid command path
  IFS=: read -ra watched <<<"$locks"
  while read -r pid command path; do
    for lock in "${watched[@]}"; do
      if [ "$path" = "$lock" ]; then
        echo "$pid $command"
        return 0
      fi
    done
  done < <(lslocks --noheadings --output PID,COMMAND,PATH 2>/dev/null)
}

# Waits while another process holds the package lock; the seconds left of
# the wait are in `remaining` afterwards. apt-get is given what is left as
# its own lock timeout too, since the lock can be taken again between this
# test and apt-get's own.
remaining=$lock_wait
wait_for_lock() {
  local holder announced=false
  while holder=$(lock_holder) && [ -n "$holder" ]; do
    if [ "$remaining" -le 0 ]; then
      echo "install-deps: the package lock is still held by ${holder}; giving up after ${lock_wait}s" >&2
      exit 1
    fi
    if ! $announced; then
      echo "install-deps: waiting for the package lock, held by process ${holder} (up to ${remaining}s)"
      announced=true
    fi
    sleep 2
    remaining=$((remaining - 2))
  done
  if $announced; then
    echo "install-deps: the package lock is free"
  fi
}

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
apt_get() {
  wait_for_lock
  $sudo env DEBIAN_FRONTEND=noninteractive \
    apt-get -o DPkg::Lock::Timeout="$((remaining > 0 ? remaining : 0))" "$@"
}

echo "install-deps: installing: ${missing[*]}"
apt_get update
apt_get install -y --no-install-recommends "${missing[@]}"
