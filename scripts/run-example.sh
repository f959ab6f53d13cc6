#!/usr/bin/env bash
# Builds the server and plays the example session in examples/session.txt:
# it uploads Fischer's mutual exclusion protocol for two processes (the model
# is also in examples/fischer2.xml), asks for the initial state and its
# transitions, and checks properties of every kind (E<>, A[], E[], A<>, -->),
# the last two with a shortest and a diagnostic trace. The build shows its
# progress (the first one takes a few minutes, see README.md); then the
# greeting and the answers appear on the terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
"$(dirname "$0")/install-deps.sh"
echo "== configuring and building kelvor-server in build/"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --target kelvor-server
echo "== the example session: the server's answers"
./build/src/server/kelvor-server < examples/session.txt
