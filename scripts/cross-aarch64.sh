#!/usr/bin/env bash
# Builds the engine and its tests for aarch64 with Debian's cross compiler into build-aarch64 and
# runs them under qemu's user-mode emulation, so that the golden fingerprints are checked on a
# processor other than x86-64. Installs the cross compiler and qemu when missing (with sudo when
# not root).
# Usage: scripts/cross-aarch64.sh [GTEST_FILTER]
# The default filter runs the golden fingerprints, the segmented render against the one sample by
# sample, and the four-lane forms against the scalar ones; '*' runs all of the engine's tests.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
filter=${1:-'Golden.*:SegmentedRender.*:FilterTan.*:Pow2Float.*:PolarConversion.*:DrumSpectral.*'}

packages=(g++-aarch64-linux-gnu qemu-user googletest cmake make)
"$(dirname "$0")/install-packages.sh" "${packages[@]}"

sysroot=/usr/aarch64-linux-gnu
cmake -S "$here" -B "$here/build-aarch64" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR=aarch64 \
  -DCMAKE_C_COMPILER=aarch64-linux-gnu-gcc -DCMAKE_CXX_COMPILER=aarch64-linux-gnu-g++ \
  -DCMAKE_CROSSCOMPILING_EMULATOR="qemu-aarch64;-L;$sysroot" \
  -DTAVIX_ENGINE_ONLY=ON -DTAVIX_GTEST_SOURCE=/usr/src/googletest >&2
cmake --build "$here/build-aarch64" -j"${JOBS:-$(nproc 2>/dev/null || echo 2)}" --target tavix_engine_tests >&2
cd "$here/build-aarch64"
qemu-aarch64 -L "$sysroot" ./tavix_engine_tests --gtest_filter="$filter"
