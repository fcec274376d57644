#!/usr/bin/env bash
# Installs what is missing, builds, and starts the player. Arguments pass through to tavix.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/scripts/setup.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo
exec "$here/build/tavix" "$@"
