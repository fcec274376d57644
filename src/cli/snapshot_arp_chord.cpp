/*
 * Copies the settings and patterns of the arp and chord voices out of a const Engine into a flat
 * JSON object. add_arp_chord_fields is the entry: it writes the arp's keys, then the chord's, and
 * puts the two waveforms into a separate object when the caller gives one. Voice values come from
 * e.arp and e.chord, pattern values from e.patterns, which both helpers read. Json is nlohmann's
 * ordered_json, so new keys print in the order in which they are assigned here.
 */
#include "cli/snapshot.h"

namespace tavix::cli {

namespace {

// The helper chosen on a line sets the number of digits, so swapping json_float and json_double
// can change the printed text while the engine's value stays the same.
void add_arp_fields(const Engine& e, Json& f) {
    const ArpVoice& a = e.arp;
    const PatternStore& p = e.patterns;
    f["arp_attack"] = json_double(a.arp_attack);
    f["arp_decay"] = json_double(a.arp_decay);
    f["arp_release"] = json_double(a.arp_release);
    f["arp_cutoff"] = json_double(a.arp_cutoff);
    f["arp_resonance"] = json_double(a.arp_resonance);
    f["arp_filter_depth"] = json_double(a.arp_filter_depth);
    f["arp_filter_decay"] = json_double(a.arp_filter_decay);
    f["arp_lfo_inc"] = json_double(a.arp_lfo_inc);
    f["arp_lfo_depth"] = json_double(a.arp_lfo_depth);
    f["arp_lfo_offset"] = json_double(a.arp_lfo_offset);
    f["arp_pan_inc"] = json_double(a.arp_pan_inc);
    f["arp_glide_fraction"] = json_float(a.arp_glide_fraction);
    f["arp_send"] = json_float(a.arp_send);
    f["arp_echo_send"] = json_float(a.arp_echo_send);
    f["arp_gate_fraction"] = json_float(a.arp_gate_fraction);
    f["arp_env_stage"] = a.arp_env_stage;

    // json_ints takes a bare pointer and a count, so nothing checks 48 against the arrays: both
    // must hold at least that many. The count does not follow the meter, and the window fields
    // below do not shorten it.
    f["arp_steps"] = json_ints(p.arp_steps, 48);
    f["arp_degrees"] = json_ints(p.arp_degrees, 48);
    f["arp_window_start"] = p.arp_window_start;
    f["arp_window_length"] = p.arp_window_length;
    f["arp_pos"] = p.arp_pos;
    f["arp_transpose"] = p.arp_transpose;
    f["arp_window_age"] = p.arp_window_age;
    f["arp_variation_style"] = p.arp_variation_style;
    f["arp_mode_refresh"] = p.arp_mode_refresh;
    // Read from the voice although its neighbours are pattern fields; moving the line up to the
    // other voice fields would move its key in the output.
    f["arp_filter_mode"] = a.arp_filter_mode;
    f["arp_retiring"] = p.arp_retiring;
}

void add_chord_fields(const Engine& e, Json& f) {
    const ChordVoice& c = e.chord;
    const PatternStore& p = e.patterns;
    f["chord_attack"] = json_double(c.chord_attack);
    f["chord_decay"] = json_double(c.chord_decay);
    f["chord_sustain"] = json_double(c.chord_sustain);
    f["chord_release"] = json_double(c.chord_release);
    f["chord_cutoff"] = json_double(c.chord_cutoff);
    f["chord_damping"] = json_double(c.chord_damping);
    f["chord_filter_depth"] = json_double(c.chord_filter_depth);
    f["chord_filter_decay"] = json_double(c.chord_filter_decay);
    f["chord_lfo_inc"] = json_double(c.chord_lfo_inc);
    f["chord_lfo_depth"] = json_double(c.chord_lfo_depth);
    f["chord_lfo_offset"] = json_double(c.chord_lfo_offset);
    f["chord_pan_left"] = json_float(c.chord_pan_left);
    f["chord_pan_right"] = json_float(c.chord_pan_right);
    f["chord_send"] = json_float(c.chord_send);
    f["chord_delay_input"] = json_float(c.chord_delay_input);
    f["chord_echo_send"] = json_float(c.chord_echo_send);
    f["chord_gate_open"] = json_double(c.chord_gate_open);
    f["chord_gate_close"] = json_double(c.chord_gate_close);
    f["chord_gate_floor"] = json_double(c.chord_gate_floor);
    f["chord_gate_threshold"] = json_float(c.chord_gate_threshold);
    f["chord_gate_lfo_inc"] = json_double(c.chord_gate_lfo_inc);
    f["chord_gate_wander"] = json_double(c.chord_gate_wander);
    // The 40 entries are written whatever chord_gate_length says.
    f["chord_gate_pattern"] = json_ints(c.chord_gate_pattern, 40);
    f["chord_gate_length"] = c.chord_gate_length;
    f["chord_gate_pos"] = c.chord_gate_pos;
    f["chord_gate_mode"] = c.chord_gate_mode;
    f["chord_level"] = json_float(c.chord_level);
    f["chord_low_mix"] = json_float(c.chord_low_mix);
    f["chord_gate_fraction"] = json_float(c.chord_gate_fraction);
    f["chord_env_stage"] = c.chord_env_stage;

    // With pattern_steps at 16, each of the two step arrays gets 16 numbers. A negative value
    // would become a huge size_t and read far past the patterns, so it must lie between 0 and
    // their capacity.
    const auto steps = static_cast<size_t>(e.meter.pattern_steps);
    f["chord_steps"] = json_ints(p.chord_steps, steps);
    f["chord_degrees"] = json_ints(p.chord_degrees, steps);
    f["chord_bar_modes"] =
        json_ints(p.chord_bar_modes, static_cast<size_t>(e.section.section_bars));
}

}  // namespace

void add_arp_chord_fields(const Engine& e, Json& fields, Json* tables) {
    add_arp_fields(e, fields);
    add_chord_fields(e, fields);
    // The waves go into the object behind tables, so asking for them leaves the keys in fields as
    // they are.
    if (tables != nullptr) {
        (*tables)["arp_wave"] = json_floats(e.arp.arp_wave, kWaveEntries);
        (*tables)["chord_wave"] = json_floats(e.chord.chord_wave, kWaveEntries);
    }
}

}  // namespace tavix::cli
