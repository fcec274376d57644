#!/bin/bash
# compare-builds.sh REV_A REV_B [SECONDS] [STATE] [CORE]: builds the engine of two git revisions
# (or a directory holding a src/ tree) as shared objects and renders the same song with both in
# one process, a buffer at a time by turns; prints B's speed over A's.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build() {  # build REV OUT.so, with the engine's flags of that revision's CMakeLists.txt
    local tree="$work/tree_$(basename "$2" .so)" lists entry
    if [ -d "$1/src" ]; then
        cp -r "$1/src" "$tree"
        entry="$1/bench/side_by_side/engine_entry.cpp"
        lists=$(cat "$1/CMakeLists.txt")
    else
        mkdir -p "$tree" && git -C "$here" archive "$1" src | tar -x -C "$tree" --strip-components=1
        entry="$tree/engine_entry.cpp"
        git -C "$here" show "$1:bench/side_by_side/engine_entry.cpp" > "$entry"
        lists=$(git -C "$here" show "$1:CMakeLists.txt")
    fi
    local flags=(-std=c++20 -O3 -g -fPIC -Wno-psabi -ffp-contract=off -fno-fast-math
                 -fno-tree-vectorize -DTAVIX_RENDER_CLONES=1)
    if grep -q -- "-funroll-loops" <<<"$lists"; then flags+=(-funroll-loops); fi
    if grep -q -- "-fno-tree-slp-vectorize" <<<"$lists"; then
        flags+=(-fno-tree-loop-vectorize -fno-tree-slp-vectorize)
    fi
    local objs="$tree/obj" out="$2" && mkdir -p "$objs"
    # The engine's folders (before the layers, src/app held the engine with the player's logic),
    # with the revision's own entry point.
    local sources
    shopt -s nullglob
    sources=("$tree"/{app,engine,music,arrange,patterns,design,synth}/*.cpp "$entry")
    shopt -u nullglob
    printf '%s\n' "${sources[@]}" |
        xargs -P "$(nproc)" -I{} sh -c 'g++ "$@" -I"'"$tree"'" -c {} -o "'"$objs"'/$(echo {} | md5sum | cut -c1-12).o"' _ "${flags[@]}"
    g++ -shared -Wl,-Bsymbolic -o "$out" "$objs"/*.o
}
g++ -O2 -o "$work/compare" "$here/bench/side_by_side/compare.cpp" -ldl
build "$1" "$work/a.so"
build "$2" "$work/b.so"
taskset -c "${5:-1}" "$work/compare" "$work/a.so" "$work/b.so" "${3:-200}" "${4:-4294965948}"
