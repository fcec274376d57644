/*
 * Two read-only checks over an Engine, one for numbers that have become NaN or infinite and one
 * for counters and flags outside their ranges. Each runs its tests in a fixed order and returns
 * text naming the first failure, or nullptr when all pass, so a later problem shows only once the
 * earlier ones are gone.
 */
#include "app/health.h"

#include <cmath>
#include <cstdint>

#include "app/engine.h"

namespace tavix {

namespace {

// Walks back from the newest slot. The cast to uint16_t wraps below zero, so newest 2 with i 3
// reads slot 65535; a line therefore needs 65536 slots. With frames at 0 nothing is read and the
// result is true.
bool finite_slots(const float* line, uint16_t newest, int frames) {
    for (int i = 0; i < frames; ++i) {
        if (!std::isfinite(line[static_cast<uint16_t>(newest - i)])) return false;
    }
    return true;
}

template <typename T>
bool finite(T v) {
    return std::isfinite(v);
}

}  // namespace

// frames is how many of the newest slots of each delay line are tested, counted back from
// delay_write_pos.
const char* find_nonfinite(const Engine& e, int frames) {
    const RenderState& r = e.render;
    if (!finite(r.mix_left) || !finite(r.mix_right)) return "mix";
    if (!finite(r.reverb_send)) return "reverb_send";
    if (!finite(r.volume_gain_smoothed) || !finite(r.drum_gain_smoothed) ||
        !finite(r.low_gain_smoothed)) {
        return "smoothed gains";
    }
    if (!finite(e.reverb.reverb_out_left) || !finite(e.reverb.reverb_out_right)) {
        return "reverb output";
    }
    const DelayLines& d = e.delays;
    const uint16_t w = r.delay_write_pos;
    struct Line {
        const char* name;
        const float* data;
    };
    const Line lines[] = {
        {"lead_delay_left", d.lead_delay_left},   {"lead_delay_right", d.lead_delay_right},
        {"chord_delay_left", d.chord_delay_left}, {"chord_delay_right", d.chord_delay_right},
        {"lead_echo_left", d.lead_echo_left},     {"lead_echo_right", d.lead_echo_right},
        {"arp_echo_left", d.arp_echo_left},       {"arp_echo_right", d.arp_echo_right},
        {"chord_echo_left", d.chord_echo_left},   {"chord_echo_right", d.chord_echo_right},
    };
    // line.name points to a string literal, so it stays valid after the local table is gone.
    for (const Line& line : lines) {
        if (!finite_slots(line.data, w, frames)) return line.name;
    }
    return nullptr;
}

const char* find_broken_invariant(const Engine& e) {
    const Meter& m = e.meter;
    const SectionState& s = e.section;
    const RenderState& r = e.render;
    if (m.bar_steps < 3 || m.bar_steps > 15) return "bar_steps outside 3..15";
    if (m.pattern_steps != 2 * m.bar_steps) return "pattern_steps is not two bars";
    if (s.section_bars < 3 || s.section_bars > 18) return "section_bars outside 3..18";
    if (r.bar_step < 0 || r.bar_step >= m.bar_steps) return "bar_step outside the bar";
    if (r.section_bar < 0 || r.section_bar >= s.section_bars) {
        return "section_bar outside the section";
    }
    if (r.pattern_pos < 0 || r.pattern_pos >= m.pattern_steps) {
        return "pattern_pos outside the pattern";
    }
    if (r.step_sample < 0) return "negative step_sample";
    switch (s.section_state) {
        case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 20: break;
        default: return "section_state outside the known states";
    }
    if (s.sections_in_state < 0) return "negative sections_in_state";
    const int32_t layers[] = {s.kick_layer, s.snare_layer, s.hat_layer,
                              s.clap_layer, s.bass_layer,  s.lead_layer,
                              s.melody_layer, s.arp_layer, s.chord_layer};
    for (int32_t l : layers) {
        if (l != 0 && l != 1) return "a layer flag that is neither 0 nor 1";
    }
    // The conductor applies the transition once section_bar reaches section_bars -
    // transition_bars: with 8 bars and 2 transition bars that is bars 6 and 7, while 8 would cover
    // the section from bar 0.
    if (s.transition_bars < 0 || s.transition_bars >= s.section_bars) {
        return "transition_bars mutes a whole section";
    }
    const PatternStore& p = e.patterns;
    if (p.arp_pos < 0 || p.arp_pos >= 50) return "arp_pos outside the motif";
    if (e.clock.step_samples < 1) return "step_samples below 1";
    return nullptr;
}

}  // namespace tavix
