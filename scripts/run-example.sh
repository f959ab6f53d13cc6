#!/usr/bin/env bash
# Builds the server and runs it on the example session in examples/, so that
# the greeting and the answers appear on the terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
"$(dirname "$0")/install-deps.sh"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target kelvor-server >/dev/null
./build/src/server/kelvor-server < examples/session.txt
