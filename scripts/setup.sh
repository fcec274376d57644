#!/usr/bin/env bash
# Installs the Debian packages tavix needs when any is missing, then configures and builds.
# Usage: scripts/setup.sh BUILD_DIR [cmake options...]
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libsdl2-ttf-dev libfontconfig-dev fonts-dejavu-core
  libsndfile1-dev libcli11-dev nlohmann-json3-dev libebur128-dev libmpfr-dev
  libflac-dev flac sox ffmpeg curl
  libshout-dev libopusenc-dev libvorbis-dev libogg-dev libmp3lame-dev icecast2
  xvfb xdotool xclip libx11-dev
  python3
  python3-mido fluidsynth fluid-soundfont-gm
  librtmidi-dev jackd2 libjack-jackd2-dev
)

"$(dirname "$0")/install-packages.sh" "${packages[@]}"

build_dir=${1:-build}
shift || true
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$here" -B "$here/$build_dir" "$@" >&2
cmake --build "$here/$build_dir" -j"$jobs" >&2
