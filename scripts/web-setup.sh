#!/usr/bin/env bash
# Everything the browser tests need: the WebAssembly build and its page (scripts/web-build.sh),
# Debian's chromium and Node, and the tests' npm packages (tests/web, from its lock file).
# Arguments are further CMake options for the web build (CI's run adds -DTAVIX_WERROR=ON).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/web-build.sh" "$@" >/dev/null
packages=(chromium)
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)
"$here/scripts/install-packages.sh" "${packages[@]}"
if [ ! -d "$here/tests/web/node_modules/playwright-core" ] ||
   [ "$here/tests/web/package-lock.json" -nt "$here/tests/web/node_modules/.package-lock.json" ]; then
  (cd "$here/tests/web" && npm ci --no-audit --no-fund >&2)
fi
