/*
 * Checks a running Engine for damage without changing it. One entry point looks for NaN and
 * infinity in the mix, gains, clock phases, voices, reverb and delay lines; the other tests the
 * ranges that counters, flags and wavetable positions must keep. Both stop at the first failure
 * and return a string literal that names it, or null when all is well. The name therefore tells
 * which check failed first, not where a bad value arose.
 */
#include "front/health.h"

#include <cmath>
#include <cstdint>

#include "engine/engine.h"

namespace tavix {

namespace {

// Walks backwards from the newest slot over the given number of frames. Older slots are not looked
// at, and a count of 0 or less passes.
bool finite_slots(const float* line, uint16_t newest, int frames) {
    for (int i = 0; i < frames; ++i) {
        // The cast wraps the index modulo 65536: with newest 2 and i 5, -3 becomes 65533. Each
        // line passed in must therefore have 65536 slots.
        if (!std::isfinite(line[static_cast<uint16_t>(newest - i)])) return false;
    }
    return true;
}

template <typename T>
bool finite(T v) {
    // The checks here rest on std::isfinite, which a compiler may fold to true under
    // -ffinite-math-only or -ffast-math; they need ordinary IEEE arithmetic.
    return std::isfinite(v);
}

// One running value of the signal path, by name.
struct Value {
    const char* name;
    // Holds floats too: widening to double is exact and keeps NaN and infinity as they are.
    double value;
};

// Takes the array by reference so that its length is deduced, and a table can grow without a count
// to update. Table order decides which of several bad values is named.
template <size_t N>
const char* first_nonfinite(const Value (&values)[N]) {
    for (const Value& v : values) {
        if (!std::isfinite(v.value)) return v.name;
    }
    return nullptr;
}

template <size_t N>
bool finite_all(const float (&a)[N]) {
    for (float v : a) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

// A separate overload because an array of double cannot bind to a reference to an array of float.
template <size_t N>
bool finite_all(const double (&a)[N]) {
    for (double v : a) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

// Every float and double a voice changes while it sounds (the designed tables and settings
// change only with a new song and are not part of it).
const char* nonfinite_voice(const Engine& e) {
    const KickVoice& k = e.kick;
    const TomVoice& t = e.tom;
    const PercVoice& p = e.perc;
    const BassVoice& b = e.bass;
    const LeadVoice& l = e.lead;
    const MelodyVoice& m = e.melody;
    const ArpVoice& a = e.arp;
    const ChordVoice& c = e.chord;
    // Values are copied at the time of the call. A new running value of a voice is watched only
    // once it has a row here.
    const Value values[] = {
        {"kick_cos", k.kick_cos},
        {"kick_sin", k.kick_sin},
        {"kick_env", k.kick_env},
        {"kick_sweep_now", k.kick_sweep_now},
        {"tom_cos", t.tom_cos},
        {"tom_sin", t.tom_sin},
        {"tom_env", t.tom_env},
        {"perc_cos", p.perc_cos},
        {"perc_sin", p.perc_sin},
        {"perc_env", p.perc_env},
        {"perc_pitch_curve", p.perc_pitch_curve},
        {"bass_phase", b.bass_phase},
        {"bass_inc", b.bass_inc},
        {"bass_amp_comp", b.bass_amp_comp},
        {"bass_filter_env", b.bass_filter_env},
        {"bass_env", b.bass_env},
        {"bass_ladder_s1", b.bass_ladder.s1},
        {"bass_ladder_s2", b.bass_ladder.s2},
        {"bass_ladder_s3", b.bass_ladder.s3},
        {"bass_ladder_s4", b.bass_ladder.s4},
        {"bass_ladder_g", b.bass_ladder.g},
        {"bass_ladder_inv", b.bass_ladder.inv},
        {"bass_ladder_k", b.bass_ladder.k},
        {"bass_ladder_c0", b.bass_ladder.c[0]},
        {"bass_ladder_c1", b.bass_ladder.c[1]},
        {"bass_ladder_c2", b.bass_ladder.c[2]},
        {"bass_ladder_c3", b.bass_ladder.c[3]},
        {"bass_ladder_c4", b.bass_ladder.c[4]},
        {"lead_phase", l.lead_phase},
        {"lead_inc", l.lead_inc},
        {"lead_svf_band", l.lead_svf_band},
        {"lead_svf_low", l.lead_svf_low},
        {"lead_lfo_phase", l.lead_lfo_phase},
        {"lead_filter_env", l.lead_filter_env},
        {"lead_env", l.lead_env},
        {"lead_env_gain", l.lead_env_gain},
        {"lead_delay_lfo_phase", l.lead_delay_lfo_phase},
        {"lead_out_left", l.lead_out_left},
        {"lead_out_right", l.lead_out_right},
        {"melody_phase", m.melody_phase},
        {"melody_inc", m.melody_inc},
        {"melody_svf_band", m.melody_svf_band},
        {"melody_svf_low", m.melody_svf_low},
        {"melody_lfo_phase", m.melody_lfo_phase},
        {"melody_filter_env", m.melody_filter_env},
        {"melody_env", m.melody_env},
        {"melody_env_gain", m.melody_env_gain},
        {"arp_phase", a.arp_phase},
        {"arp_inc", a.arp_inc},
        {"arp_glide_inc", a.arp_glide_inc},
        {"arp_lfo_phase", a.arp_lfo_phase},
        {"arp_pan_phase", a.arp_pan_phase},
        {"arp_filter_env", a.arp_filter_env},
        {"arp_last_octaves", a.arp_last_octaves},
        {"arp_ladder_s1", a.arp_ladder.s1},
        {"arp_ladder_s2", a.arp_ladder.s2},
        {"arp_ladder_s3", a.arp_ladder.s3},
        {"arp_ladder_s4", a.arp_ladder.s4},
        {"arp_ladder_g", a.arp_ladder.g},
        {"arp_ladder_inv", a.arp_ladder.inv},
        {"arp_ladder_k", a.arp_ladder.k},
        {"arp_env", a.arp_env},
        {"arp_out_left", a.arp_out_left},
        {"arp_out_right", a.arp_out_right},
        {"chord_svf_band", c.chord_svf_band},
        {"chord_svf_low", c.chord_svf_low},
        {"chord_lfo_phase", c.chord_lfo_phase},
        {"chord_filter_env", c.chord_filter_env},
        {"chord_env", c.chord_env},
        {"chord_env_gain", c.chord_env_gain},
        {"chord_delay_lfo_phase", c.chord_delay_lfo_phase},
        {"chord_gate_gain", c.chord_gate_gain},
        {"chord_gate_level", c.chord_gate_level},
        {"chord_gate_lfo_phase", c.chord_gate_lfo_phase},
        {"chord_out_left", c.chord_out_left},
        {"chord_out_right", c.chord_out_right},
    };
    if (const char* name = first_nonfinite(values)) return name;
    // Arrays are reported under one name, without the index of the bad element.
    if (!finite_all(a.arp_ladder.c)) return "arp_ladder_c";
    if (!finite_all(c.chord_phase)) return "chord_phase";
    if (!finite_all(c.chord_inc)) return "chord_inc";
    return nullptr;
}

const char* nonfinite_reverb(const Engine& e, int frames) {
    const Reverb& v = e.reverb;
    const Value values[] = {
        {"reverb_out_left", v.reverb_out_left},
        {"reverb_out_right", v.reverb_out_right},
        {"reverb_hp_state", v.reverb_hp_state},
        {"reverb_loop_state", v.reverb_loop_state},
        {"reverb_tank_in_left", v.reverb_tank_in_left},
        {"reverb_tank_in_right", v.reverb_tank_in_right},
        {"reverb_cross_left", v.reverb_cross_left},
        {"reverb_cross_right", v.reverb_cross_right},
    };
    if (const char* name = first_nonfinite(values)) return name;
    if (!finite_all(v.reverb_tank_state)) return "reverb_tank_state";
    // The reverb's lines share the write position of the delay lines, so one index serves them all
    // and is taken as the newest slot.
    const uint16_t w = e.render.delay_write_pos;
    if (!finite_slots(v.reverb_tap_line, w, frames)) return "reverb_tap_line";
    if (!finite_slots(v.reverb_pre_line, w, frames)) return "reverb_pre_line";
    // Every line of a side is scanned, but the name returned gives only the side.
    for (const auto& line : v.reverb_left_lines) {
        if (!finite_slots(line, w, frames)) return "reverb_left_lines";
    }
    for (const auto& line : v.reverb_right_lines) {
        if (!finite_slots(line, w, frames)) return "reverb_right_lines";
    }
    return nullptr;
}

}  // namespace

// The frame count limits how far back the delay and reverb lines are scanned. To miss nothing
// between two calls, it must cover all samples written since the previous one.
const char* find_nonfinite(const Engine& e, int frames) {
    const RenderState& r = e.render;
    // Cheap scalar tests come first; the line scans, whose cost grows with the frame count, come
    // last.
    if (!finite(r.mix_left) || !finite(r.mix_right)) return "mix";
    if (!finite(r.reverb_send)) return "reverb_send";
    if (!finite(r.volume_gain_smoothed) || !finite(r.drum_gain_smoothed) ||
        !finite(r.low_gain_smoothed)) {
        return "smoothed gains";
    }
    if (!finite(r.step_fraction_acc) || !finite(r.step_phase) || !finite(r.bar_phase) ||
        !finite(r.section_phase)) {
        return "clock phases";
    }
    if (const char* name = nonfinite_voice(e)) return name;
    if (const char* name = nonfinite_reverb(e, frames)) return name;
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
    for (const Line& line : lines) {
        // Returning the name is sound although the table is local, since the pointer leads to a
        // string literal.
        if (!finite_slots(line.data, w, frames)) return line.name;
    }
    return nullptr;
}

// Tests run from the meter and section lengths to the positions bounded by them, so a bad length
// is reported before a position that is out of range because of it.
const char* find_broken_invariant(const Engine& e) {
    const Meter& m = e.meter;
    const SectionState& s = e.section;
    const RenderState& r = e.render;
    if (m.bar_steps < 3 || m.bar_steps > 15) return "bar_steps outside 3..15";
    // Together with the bar test this keeps the pattern between 6 and 30 steps.
    if (m.pattern_steps != 2 * m.bar_steps) return "pattern_steps is not two bars";
    if (s.section_bars < 3 || s.section_bars > 18) return "section_bars outside 3..18";
    // Positions count from 0: in a bar of 7 steps, 6 is the last valid one and 7 is reported.
    if (r.bar_step < 0 || r.bar_step >= m.bar_steps) return "bar_step outside the bar";
    if (r.section_bar < 0 || r.section_bar >= s.section_bars) {
        return "section_bar outside the section";
    }
    if (r.pattern_pos < 0 || r.pattern_pos >= m.pattern_steps) {
        return "pattern_pos outside the pattern";
    }
    if (r.step_sample < 0) return "negative step_sample";
    // The states have a gap: 0 to 6 and 20 pass, 7 to 19 do not. A new state must be added here or
    // it is reported.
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
    // At least one bar must stay outside the transition: of 4 bars, 3 may be transition bars, but
    // 4 are reported.
    if (s.transition_bars < 0 || s.transition_bars >= s.section_bars) {
        return "transition_bars mutes a whole section";
    }
    const PatternStore& p = e.patterns;
    if (p.arp_pos < 0 || p.arp_pos >= 50) return "arp_pos outside the motif";
    if (e.clock.step_samples < 1) return "step_samples below 1";
    // The oscillators read their wavetables at these positions, reduced only once past 512.
    const float phases[] = {e.bass.bass_phase,     e.lead.lead_phase,     e.melody.melody_phase,
                            e.arp.arp_phase,       e.chord.chord_phase[0], e.chord.chord_phase[1],
                            e.chord.chord_phase[2]};
    for (float ph : phases) {
        // Written as a negated range so that NaN, for which both comparisons are false, is
        // reported too. Exactly 512 is allowed.
        if (!(ph >= 0.0f && ph <= 512.0f)) return "a wavetable position outside 0..512";
    }
    return nullptr;
}

}  // namespace tavix
