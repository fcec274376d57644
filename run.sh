#!/bin/sh
# Builds tavix if needed and starts the player; arguments go to tavix (for example
# ./run.sh --state 1234, or ./run.sh devices).
set -e
cd "$(dirname "$0")"
if [ ! -f build/CMakeCache.txt ]; then
    cmake -S . -B build -DTAVIX_BENCH=OFF
fi
cmake --build build -j2 --target tavix
exec ./build/tavix "$@"
