// What the player keeps besides the engine: the panel's and the animation's state.
#pragma once

#include "ui/panel.h"
#include "ui/visualiser.h"

namespace tavix {

struct PlayerState {
    PanelState panel;
    Visuals visuals;
};

}  // namespace tavix
