// The visualiser's targets for a new song and a new section; they only read the engine state.
#pragma once

namespace tavix {

struct Engine;

void retarget_visuals_song(Engine& e);
void retarget_visuals_section(Engine& e);

}  // namespace tavix
