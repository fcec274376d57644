#!/usr/bin/env bash
# The player's CPU use and resident memory on a virtual X display.
# Usage: scripts/player-cpu.sh [TAVIX] [play|idle] [dummy|disk] [SECONDS]
#
# Starts Xvfb on a free display, opens the player there with SDL's dummy or disk audio driver,
# starts the music with Enter (unless idle), waits 3 s, then reads utime + stime of the player
# from /proc over SECONDS of wall time and prints them as a share of one core, with VmRSS and
# VmHWM. The same is printed for the X server, which does the player's screen copies.
set -euo pipefail

tavix=${1:-build/tavix}
mode=${2:-play}
driver=${3:-dummy}
seconds=${4:-60}

for n in $(seq 120 400); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
work=$(mktemp -d /tmp/tavix-cpu-XXXXXX)
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
player=
cleanup() {
  [ -n "$player" ] && kill "$player" 2>/dev/null && wait "$player" 2>/dev/null
  kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done

DISPLAY=$display SDL_AUDIODRIVER=$driver SDL_DISKAUDIOFILE=$work/stream.raw \
  "$tavix" --state 1234 --time 1700000000 >"$work/out" 2>"$work/err" &
player=$!
sleep 2
DISPLAY=$display xdotool mousemove 364 332  # over the window, away from the panel
sleep 0.3
if [ "$mode" = play ]; then DISPLAY=$display xdotool key Return; fi
sleep 3

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
p0=$(ticks "$player"); x0=$(ticks "$xvfb"); t0=$(date +%s.%N)
sleep "$seconds"
p1=$(ticks "$player"); x1=$(ticks "$xvfb"); t1=$(date +%s.%N)
rss=$(awk '/VmRSS/ {print $2}' "/proc/$player/status")
hwm=$(awk '/VmHWM/ {print $2}' "/proc/$player/status")
hz=$(getconf CLK_TCK)
awk -v p="$((p1 - p0))" -v x="$((x1 - x0))" -v t0="$t0" -v t1="$t1" -v hz="$hz" \
    -v rss="$rss" -v hwm="$hwm" -v what="$mode, $driver audio" 'BEGIN {
  wall = t1 - t0
  printf "%s: player %.2f %% of one core, X server %.2f %%, over %.0f s; VmRSS %.1f MB, VmHWM %.1f MB\n",
         what, 100 * p / hz / wall, 100 * x / hz / wall, wall, rss / 1024, hwm / 1024 }'
