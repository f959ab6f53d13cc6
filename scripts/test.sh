#!/usr/bin/env bash
# Installs what is missing, checks the layering of the includes, builds
# everything, runs every test, then builds and runs the tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer.
# Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."

"$(dirname "$0")/install-deps.sh"

# No include may go against the layering of src/.
"$(dirname "$0")/check-layering.sh" --self-test
"$(dirname "$0")/check-layering.sh"

jobs=$(nproc 2>/dev/null || echo 2)

# The benchmarks are built on their own (see bench/README.md), not by the
# test command, to keep its CPU time down.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVOR_BENCH=OFF -DKELVOR_TEST_SHARDS=4
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

# Line tables (-g1) are enough for the sanitizers' reports and build faster than full
# debug information.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKELVOR_SANITIZE=ON -DKELVOR_TEST_SHARDS=4 \
      -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1"
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "all tests passed"
