#!/usr/bin/env bash
# Fuzzes the song codes: installs Clang and its fuzzer runtime when missing, builds the libFuzzer
# targets of fuzz/ in build-fuzz (Clang, AddressSanitizer, UndefinedBehaviorSanitizer) and runs
# each for SECONDS (default 60) on a copy of the corpus in fuzz/corpus/codes, so the
# repository's corpus stays as it is. An input that makes a target fail is kept in
# build-fuzz/findings/ and the script exits non-zero.
# Usage: scripts/fuzz.sh [SECONDS [CMAKE OPTIONS...]]
set -euo pipefail

seconds=${1:-60}
shift || true
if ! [[ "$seconds" =~ ^[1-9][0-9]{0,6}$ ]]; then
  echo "fuzz.sh: SECONDS must be a whole number from 1 to 9999999, got '$seconds'" >&2
  exit 2
fi

# Clang with libFuzzer, and what configuring the project needs.
packages=(
  clang-14 libclang-rt-14-dev
  cmake make pkg-config libgtest-dev libgmock-dev
  libsndfile1-dev libcli11-dev nlohmann-json3-dev
)
"$(dirname "$0")/install-packages.sh" "${packages[@]}"

here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build-fuzz"
jobs=$(nproc 2>/dev/null || echo 2)
targets=(parse_code render_code)

CXX=clang++-14 cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVIX_FUZZ=ON \
  -DTAVIX_PLAYER=OFF -DTAVIX_BENCH=OFF "$@" >&2
cmake --build "$build" -j"$jobs" --target "${targets[@]/#/tavix_fuzz_}" >&2

mkdir -p "$build/findings"
status=0
for t in "${targets[@]}"; do
  work="$build/corpus/$t"
  rm -rf "$work"
  mkdir -p "$work"
  cp "$here"/fuzz/corpus/codes/* "$work/"
  echo "== tavix_fuzz_$t for $seconds s on $(ls "$work" | wc -l) codes" >&2
  # A code is at most 204 characters; longer inputs only add separators.
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
      UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$build/tavix_fuzz_$t" -max_total_time="$seconds" -max_len=256 -timeout=60 \
      -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$build/findings/$t-" "$work" \
      2> "$build/$t.log"; then
    tail -n 60 "$build/$t.log" >&2
    echo "tavix_fuzz_$t failed: see the input in $build/findings/ and the log in $build/$t.log" >&2
    status=1
  else
    # The run's progress stays in its log; its closing figures are shown.
    grep -E '^(Done|stat::)' "$build/$t.log" >&2
  fi
done
exit $status
