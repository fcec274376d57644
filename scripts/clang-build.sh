#!/usr/bin/env bash
# Builds the engine, the command and the tests with Clang 14 into build-clang and runs the tests
# that pin the sound: the golden fingerprints and the segmented render against the one sample by
# sample. Installs Clang when missing (with sudo when not root), and what scripts/setup.sh
# installs.
# Usage: scripts/clang-build.sh [GTEST_FILTER]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
filter=${1:-'Golden.*:SegmentedRender.*:FilterTan.*:Pow2Float.*:PolarConversion.*:DrumSpectral.*:ExactMath.*'}

"$here/scripts/install-packages.sh" clang-14
CXX=clang++-14 "$here/scripts/setup.sh" build-clang -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVIX_BENCH=OFF
"$here/build-clang/tavix_tests" --gtest_filter="$filter"
