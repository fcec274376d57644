#!/usr/bin/env bash
# The browser's speed and the native one in the same run: builds the native program and the web
# page (with chromium, Node and the tests' packages), then runs tests/web/bench.mjs.
# Usage: bench/web-bench.sh [PLAY_SECONDS]   (real-time play for the late-buffer count; 30)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo
"$here/scripts/web-setup.sh"
exec node "$here/tests/web/bench.mjs" "$here/build-web/site" "$here/build/tavix" "${1:-30}"
