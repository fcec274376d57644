// The reverb, fed by the mono send of the voices.
#pragma once

namespace tavix {

struct Engine;

struct Reverb {
    float reverb_out_left = 0.0f;
    float reverb_out_right = 0.0f;
};

void render_reverb(Engine& e);
// End-of-buffer denormal offsets on the reverb's states.
void reverb_end_buffer(Engine& e);

}  // namespace tavix
