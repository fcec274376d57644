#!/bin/sh
# Instructions per composed song (new_song, choose_section_bars, generate_patterns), counted by
# callgrind over the songs of BM_ComposeSongs: the mean, and the worst with its song index.
# Usage: scripts/compose_instructions.sh [build/tavix_bench]
set -e
bench=${1:-build/tavix_bench}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# A dump as every song begins (new_song): dump k + 1 holds song k - 1, the dump at exit the
# last song.
valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*compose_measured*' \
    --dump-before='*new_song*' --callgrind-out-file="$out/cg" \
    "$bench" --benchmark_filter='BM_ComposeSongs' >/dev/null 2>&1
for f in "$out"/cg.*; do
    part=${f##*.}
    if [ "$part" -ge 2 ]; then echo "$((part - 2)) $(sed -n 's/^summary: //p' "$f")"; fi
done >"$out/songs"
last=$(wc -l <"$out/songs")
echo "$last $(sed -n 's/^summary: //p' "$out/cg")" >>"$out/songs"
awk '{ total += $2; if ($2 > worst) { worst = $2; at = $1 } }
     END { printf "songs %d  mean %.0f  worst %d (song %d)\n", NR, total / NR, worst, at }' "$out/songs"
