#!/usr/bin/env bash
# Builds the WebAssembly module with Debian's Clang and wasi-libc into build-web, and puts the
# page together in build-web/site (the static folder to publish, printed at the end). Installs
# the toolchain when missing.
# Usage: scripts/web-build.sh [cmake options...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
packages=(clang-14 lld-14 llvm-14 wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32
          libclang-rt-14-dev-wasm32 cmake make)
"$here/scripts/install-packages.sh" "${packages[@]}"
build="$here/build-web"
cmake -S "$here" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/wasm32-wasi.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DTAVIX_WEB=ON "$@" >&2
cmake --build "$build" -j"${JOBS:-$(nproc 2>/dev/null || echo 2)}" >&2
rm -rf "$build/site"
mkdir -p "$build/site"
cp -r "$here/web/." "$build/site/"
cp "$build/tavix.wasm" "$build/site/"
# The service worker's cache is named after the contents of everything else it keeps.
version=$(cd "$build/site" && find . -type f ! -name sw.js -print0 | sort -z | xargs -0 cat |
  sha256sum | cut -c1-16)
sed -i "s/@VERSION@/$version/" "$build/site/sw.js"
# The static folder to publish: any static host serves it as it is (all paths are relative).
echo "$build/site"
