#include "engine/engine.h"

#include "engine/constants.h"

namespace tavix {

namespace {

// The fixed values computed once before anything runs, in this order.
void derive_startup_values(Engine& e) {
    e.render.smooth_coeff = static_cast<float>(static_cast<double>(kTwoPi) * 2.0 / 44100.0);
    e.render.smooth_keep = static_cast<float>(1.0 - static_cast<double>(e.render.smooth_coeff));
    e.tuning.tonic = e.controls.tonic_choice;
    e.scale.scale = e.controls.scale_choice;
    init_step_lengths(e);
    init_drums(e);
}

}  // namespace

std::unique_ptr<Engine> make_engine() {
    // Value-initialised: every record starts at its load-time value, delay lines at zero.
    auto e = std::make_unique<Engine>();
    derive_startup_values(*e);
    // The fixed tables that the window creation builds in the player are built here, so every
    // user of the engine has them.
    build_spectral_tables(*e);
    init_scale_ratios(*e);
    return e;
}

}  // namespace tavix
