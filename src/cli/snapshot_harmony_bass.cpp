/*
 * Writes the harmony patterns, the bass, the reverb and the delay settings of the lead and chord
 * voices into the snapshot's JSON object. add_harmony_bass_fields reads the const engine from top
 * to bottom, and since Json keeps insertion order, that sequence is also the order of the printed
 * keys. The two delays share one helper that differs only in the key prefix, and the bass waveform
 * goes to the separate tables object.
 */
#include "cli/snapshot.h"

namespace tavix::cli {

namespace {

// Takes the array by reference, so N comes from its type and cannot disagree with the data.
// json_ints accepts only int32_t pointers, so arrays of another element type need this.
template <typename T, size_t N>
Json json_uints(const T (&v)[N]) {
    Json a = Json::array();
    for (size_t i = 0; i < N; ++i) a.push_back(v[i]);
    return a;
}

// The keys are built from the prefix: "lead" gives lead_delay_base, lead_delay_lfo_inc and so on.
// The four numeric arguments in the middle convert to each other silently, so a call with two of
// them swapped still compiles.
void add_delay_fields(Json& f, const char* prefix, uint16_t base, float lfo_inc, float depth,
                      float feedback, int32_t spread, int32_t on) {
    const std::string p(prefix);
    f[p + "_delay_base"] = base;
    f[p + "_delay_lfo_inc"] = json_float(lfo_inc);
    f[p + "_delay_depth"] = json_float(depth);
    f[p + "_delay_feedback"] = json_float(feedback);
    f[p + "_delay_spread"] = spread;
    f[p + "_delay_on"] = on;
}

}  // namespace

void add_harmony_bass_fields(const Engine& e, Json& f, Json* tables) {
    const size_t steps = static_cast<size_t>(e.meter.pattern_steps);
    const PatternStore& p = e.patterns;
    // An array of arrays, one per row of chord_rows, each cut to the steps of the meter; a row
    // must hold at least pattern_steps entries.
    Json rows = Json::array();
    for (const auto& row : p.chord_rows) rows.push_back(json_ints(row, steps));
    f["chord_rows"] = rows;
    f["chord_sequence"] = json_ints(p.chord_sequence, 4);
    f["bass_steps"] = json_ints(p.bass_steps, steps);
    f["bass_offsets"] = json_ints(p.bass_offsets, steps);

    const BassVoice& b = e.bass;
    f["bass_cutoff"] = json_double(b.bass_cutoff);
    f["bass_resonance"] = json_double(b.bass_resonance);
    f["bass_env_depth"] = json_double(b.bass_env_depth);
    f["bass_filter_decay"] = json_double(b.bass_filter_decay);
    f["bass_keytrack"] = json_double(b.bass_keytrack);
    f["bass_attack"] = json_double(b.bass_attack);
    f["bass_decay"] = json_double(b.bass_decay);
    f["bass_release"] = json_double(b.bass_release);
    f["bass_gate_fraction"] = json_float(b.bass_gate_fraction);
    f["bass_level"] = json_float(b.bass_level);
    f["bass_env_stage"] = b.bass_env_stage;

    const Reverb& r = e.reverb;
    f["reverb_hp_coeff"] = json_float(r.reverb_hp_coeff);
    f["reverb_hp_keep"] = json_float(r.reverb_hp_keep);
    f["reverb_tap_delay"] = json_uints(r.reverb_tap_delay);
    // The gains decay to pointers, so their counts, 4 here and 6 for the allpasses, are given by
    // hand and must not exceed the arrays.
    f["reverb_tap_gain"] = json_floats(r.reverb_tap_gain, 4);
    f["reverb_loop_coeff"] = json_float(r.reverb_loop_coeff);
    f["reverb_loop_keep"] = json_float(r.reverb_loop_keep);
    f["reverb_layout"] = r.reverb_layout;
    f["reverb_pre_delay"] = r.reverb_pre_delay;
    f["reverb_tank_coeff"] = json_float(r.reverb_tank_coeff);
    f["reverb_tank_keep"] = json_float(r.reverb_tank_keep);
    f["reverb_allpass_delay"] = json_uints(r.reverb_allpass_delay);
    f["reverb_allpass_gain"] = json_floats(r.reverb_allpass_gain, 6);
    f["reverb_cross_left"] = json_float(r.reverb_cross_left);
    f["reverb_cross_right"] = json_float(r.reverb_cross_right);
    f["reverb_out_gain"] = json_float(r.reverb_out_gain);

    const LeadVoice& l = e.lead;
    add_delay_fields(f, "lead", l.lead_delay_base, l.lead_delay_lfo_inc, l.lead_delay_depth,
                     l.lead_delay_feedback, l.lead_delay_spread, l.lead_delay_on);
    const ChordVoice& c = e.chord;
    add_delay_fields(f, "chord", c.chord_delay_base, c.chord_delay_lfo_inc, c.chord_delay_depth,
                     c.chord_delay_feedback, c.chord_delay_spread, c.chord_delay_on);

    if (tables != nullptr) (*tables)["bass_wave"] = json_floats(b.bass_wave, kWaveEntries);
}

}  // namespace tavix::cli
