#!/usr/bin/env bash
# Installs the Debian packages tavix needs when any is missing, then configures and builds.
# Usage: scripts/setup.sh [--profile] BUILD_DIR [cmake options...]
# With --profile the engine is optimised with a profile of its own render: an instrumented build
# in BUILD_DIR-profile renders a set of training songs first (again only when the engine changed
# since), then BUILD_DIR is built with the profile. The sound is the same either way.
set -euo pipefail

profile=0
if [ "${1:-}" = "--profile" ]; then
  profile=1
  shift
fi

packages=(
  cmake g++ make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libsdl2-ttf-dev libfontconfig-dev fonts-dejavu-core
  libsndfile1-dev libcli11-dev nlohmann-json3-dev
  xvfb xdotool libx11-dev
  python3
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}" >&2
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  if ! $sudo apt-get install -y -q "${missing[@]}" >&2; then
    $sudo apt-get update -q >&2
    $sudo apt-get install -y -q "${missing[@]}" >&2
  fi
fi

build_dir=${1:-build}
shift || true
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
profile_options=()
if ((profile)); then
  train_dir="$here/$build_dir-profile"
  data="$train_dir/data"
  cmake -S "$here" -B "$train_dir" "$@" -DTAVIX_PROFILE_GENERATE="$data" -DTAVIX_PROFILE_USE= \
    -DTAVIX_PLAYER=OFF -DTAVIX_BENCH=OFF >&2
  cmake --build "$train_dir" -j"$jobs" --target tavix_training >&2
  # The training binary's checksum marks the profile it wrote, so an unchanged engine keeps its
  # profile and its optimised build.
  sum=$(md5sum < "$train_dir/tavix_training" | cut -d' ' -f1)
  if [ "$(cat "$data/trained" 2>/dev/null)" != "$sum" ]; then
    echo "Training the profile-guided build..." >&2
    rm -rf "$data"
    mkdir -p "$data"
    "$train_dir/tavix_training" >&2
    echo "$sum" > "$data/trained"
  fi
  profile_options=(-DTAVIX_PROFILE_USE="$data")
fi

cmake -S "$here" -B "$here/$build_dir" "$@" "${profile_options[@]}" >&2
cmake --build "$here/$build_dir" -j"$jobs" >&2
