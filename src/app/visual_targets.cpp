#include "app/visual_targets.h"

namespace tavix {

// The visualiser's targets come with the player.
void retarget_visuals_song(Engine&) {}
void retarget_visuals_section(Engine&) {}

}  // namespace tavix
