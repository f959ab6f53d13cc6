#!/usr/bin/env bash
# Builds the server and plays the example session in examples/session.txt:
# it uploads Fischer's mutual exclusion protocol for two processes (the model
# is also in examples/fischer2.xml), asks for the initial state and its
# transitions, and checks properties of every kind (E<>, A[], E[], A<>, -->),
# the last two with a shortest and a diagnostic trace. The greeting and the
# answers appear on the terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
"$(dirname "$0")/install-deps.sh"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target kelvor-server >/dev/null
./build/src/server/kelvor-server < examples/session.txt
