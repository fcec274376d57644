#!/usr/bin/env bash
# The browser tests for CTest: skipped (exit 77) when the page is not built or the browser, Node
# or the tests' packages are missing (scripts/web-setup.sh provides them; ./test.sh runs it).
# Usage: tests/web/run.sh SITE_DIR TAVIX_BINARY
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
site=$1 binary=$2
missing=()
[ -f "$site/tavix.wasm" ] || missing+=("the page ($site, from scripts/web-build.sh)")
[ -n "${TAVIX_CHROMIUM:-}" ] || command -v chromium >/dev/null || missing+=(chromium)
command -v node >/dev/null || missing+=(node)
[ -d "$here/node_modules/playwright-core" ] || missing+=("npm ci in tests/web")
if ((${#missing[@]})); then
  echo "skipped: missing ${missing[*]}" >&2
  exit 77
fi
TAVIX_SITE=$site TAVIX_BINARY=$binary exec node --test "$here/browser.test.mjs"
