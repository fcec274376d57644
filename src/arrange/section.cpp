#include "arrange/section.h"

#include "app/engine.h"
#include "app/transport.h"
#include "arrange/song.h"

namespace tavix {

// STAND-IN: only the new-song state exists yet; the other states of the section sequencing
// and the common tail come with the arrangement.
void advance_section(Engine& e) {
    rng_next(e);
    checkpoint(e, "advance_section.draw");
    if (e.section.section_state == 0) {
        new_song(e);
        choose_section_bars(e);
        generate_patterns(e);
        release_voices(e);
        e.section.section_state = 1;
    }
    e.section.sections_in_state += 1;
    checkpoint(e, "advance_section");
}

void choose_section_bars(Engine& e) {
    SectionState& sec = e.section;
    int32_t n = 700000 / (e.meter.bar_steps * e.clock.step_samples);
    const int32_t limit = 3 * n + 1;
    const uint32_t s = rng_next(e);
    if (n > 0) {
        n = (n + static_cast<int32_t>(s % (43u * static_cast<uint32_t>(n + 2))) / 43) / 2;
    }
    if (static_cast<uint32_t>(e.controls.count) < s % 127u) n = 2 * (n / 2);
    if (static_cast<uint32_t>(e.controls.count) < s % 73u + 1u) n = 4 * ((n + 1) / 4);
    if (n > 18) n = 16;
    if (n > limit) n = limit;
    if (n < 3) n = 3;
    sec.section_bars = n;
    sec.section_bars_inverse = 1.0f / static_cast<float>(n);
    checkpoint(e, "choose_section_bars");
}

// STAND-IN: switches nothing on yet.
void add_layer(Engine& e) { e.section.layer_change_bar = 0; }

}  // namespace tavix
