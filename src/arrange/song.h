// Composing a new song, renewing its patterns, and varying it.
#pragma once

namespace tavix {

struct Engine;

void new_song(Engine& e);
void generate_patterns(Engine& e);
void vary_song(Engine& e);

}  // namespace tavix
