// Fixed tables of the spectral toolkit, built once when the engine is made.
#pragma once

namespace tavix {

struct Engine;

struct SpectralTables {
    float pan_left_table[101] = {};
    float pan_right_table[101] = {};
};

void build_spectral_tables(Engine& e);

}  // namespace tavix
