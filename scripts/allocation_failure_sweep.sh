#!/usr/bin/env bash
# The whole allocation-failure sweep: every allocation of every session fails
# once, in the sanitizer build (build-asan, configured as the README says).
# Extra arguments go to the sweep program (--session NAME, --stride K,
# --at N --stack to see where one allocation is made).
#
#   scripts/allocation_failure_sweep.sh [build directory] [arguments...]
#
# Runs SWEEP_JOBS children at a time (default 4). The ordinary test command
# runs only a slice (every 61st allocation).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-asan}
shift || true
cmake --build "$build" -j "${SWEEP_BUILD_JOBS:-4}" --target allocation_failure_sweep
exec "$build/tests/allocation_failure/allocation_failure_sweep" --jobs "${SWEEP_JOBS:-4}" "$@"
