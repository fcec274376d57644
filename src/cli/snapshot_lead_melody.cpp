/*
 * Writes the lead's and the melody's patterns and voice settings into the snapshot's JSON object
 * in a single pass over the const engine. Patterns come first, cut to the current meter and
 * section, then the lead voice, then the melody voice; the ordered Json prints new keys in that
 * sequence. The two waveforms go to the separate tables object when there is one.
 */
#include "cli/snapshot.h"

namespace tavix::cli {

void add_lead_melody_fields(const Engine& e, Json& f, Json* tables) {
    const PatternStore& ps = e.patterns;
    // Two lengths are in use: steps for data per pattern step, bars for data per bar of the
    // section. With 16 steps and 8 bars, each lead row has 16 numbers and lead_bar_rows has 8.
    // Both must be 0 or more, as a negative one would turn into a huge size_t.
    const size_t steps = static_cast<size_t>(e.meter.pattern_steps);
    const size_t bars = static_cast<size_t>(e.section.section_bars);

    Json lead_steps = Json::array();
    Json lead_degrees = Json::array();
    // The steps and degrees of row r are pushed in the same turn, so index r means the same row in
    // both outer arrays.
    for (int r = 0; r < 3; ++r) {
        lead_steps.push_back(json_ints(ps.lead_steps[r], steps));
        lead_degrees.push_back(json_ints(ps.lead_degrees[r], steps));
    }
    f["lead_steps"] = lead_steps;
    f["lead_degrees"] = lead_degrees;
    f["lead_bar_rows"] = json_ints(ps.lead_bar_rows, bars);
    f["lead_phrased"] = ps.lead_phrased;
    f["melody_steps"] = json_ints(ps.melody_steps, steps);
    f["melody_tones"] = json_ints(ps.melody_tones, steps);

    const LeadVoice& l = e.lead;
    f["lead_attack"] = json_double(l.lead_attack);
    f["lead_decay"] = json_double(l.lead_decay);
    f["lead_sustain"] = json_double(l.lead_sustain);
    f["lead_release"] = json_double(l.lead_release);
    f["lead_cutoff"] = json_double(l.lead_cutoff);
    f["lead_damping"] = json_double(l.lead_damping);
    f["lead_filter_depth"] = json_double(l.lead_filter_depth);
    f["lead_filter_decay"] = json_double(l.lead_filter_decay);
    f["lead_lfo_inc"] = json_double(l.lead_lfo_inc);
    f["lead_lfo_depth"] = json_double(l.lead_lfo_depth);
    f["lead_lfo_offset"] = json_double(l.lead_lfo_offset);
    f["lead_send"] = json_float(l.lead_send);
    f["lead_echo_send"] = json_float(l.lead_echo_send);
    // The one lead delay setting written here; the lead_delay_ keys for base, depth, feedback and
    // the rest come from add_harmony_bass_fields.
    f["lead_delay_input"] = json_float(l.lead_delay_input);
    f["lead_gate_fraction"] = json_float(l.lead_gate_fraction);
    f["lead_env_stage"] = l.lead_env_stage;

    const MelodyVoice& m = e.melody;
    f["melody_attack"] = json_double(m.melody_attack);
    f["melody_decay"] = json_double(m.melody_decay);
    f["melody_sustain"] = json_double(m.melody_sustain);
    f["melody_release"] = json_double(m.melody_release);
    f["melody_cutoff"] = json_double(m.melody_cutoff);
    f["melody_damping"] = json_double(m.melody_damping);
    f["melody_filter_depth"] = json_double(m.melody_filter_depth);
    f["melody_filter_decay"] = json_double(m.melody_filter_decay);
    f["melody_lfo_inc"] = json_double(m.melody_lfo_inc);
    f["melody_lfo_depth"] = json_double(m.melody_lfo_depth);
    f["melody_lfo_offset"] = json_double(m.melody_lfo_offset);
    f["melody_pan_left"] = json_float(m.melody_pan_left);
    f["melody_pan_right"] = json_float(m.melody_pan_right);
    f["melody_send"] = json_float(m.melody_send);
    f["melody_gate_fraction"] = json_float(m.melody_gate_fraction);
    f["melody_env_stage"] = m.melody_env_stage;

    // json_floats reads exactly 513 entries from each pointer, so both waves must hold at least
    // that many.
    if (tables != nullptr) {
        (*tables)["lead_wave"] = json_floats(l.lead_wave, 513);
        (*tables)["melody_wave"] = json_floats(m.melody_wave, 513);
    }
}

}  // namespace tavix::cli
