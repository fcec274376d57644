#!/usr/bin/env bash
# Installs what is missing, builds, and starts the player. Arguments pass through to tavix.
# `./run.sh web [PORT]` builds the web page instead and serves it on 127.0.0.1.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" = web ]; then
  site=$("$here/scripts/web-build.sh")
  command -v node >/dev/null || "$here/scripts/install-packages.sh" nodejs
  exec node "$here/scripts/serve-web.mjs" "$site" "${2:-8000}"
fi
"$here/scripts/setup.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo
exec "$here/build/tavix" "$@"
