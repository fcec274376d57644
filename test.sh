#!/usr/bin/env bash
# Installs what is missing, builds (the WebAssembly page too), and runs every test. Arguments are
# further CMake options (CI's run adds -DTAVIX_WERROR=ON).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/scripts/setup.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
# The page and the browser for the browser tests; of the options, the web build takes only the
# warnings' one (the others, as the sanitizers, are for the native build).
web_options=()
for option in "$@"; do
  case "$option" in -DTAVIX_WERROR=*) web_options+=("$option") ;; esac
done
"$here/scripts/web-setup.sh" "${web_options[@]}"
cd "$here/build"
ctest --output-on-failure -j"$(nproc 2>/dev/null || echo 2)"
