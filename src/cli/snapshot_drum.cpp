/*
 * Writes the drum side of an engine into JSON: first the per-voice sound settings, then the bar
 * and step plans, and finally the sample tables if they are wanted. The plans are sized by two
 * counts taken from the engine at the start, bars from the section and steps from the meter, so
 * the arrays in the snapshot follow the current song and not the storage behind them. The tables
 * go into a separate object, and a null pointer for it ends the work early. Nothing in the engine
 * is changed.
 */
#include "cli/snapshot.h"

namespace tavix::cli {

void add_drum_fields(const Engine& e, Json& f, Json* tables) {
    // Both counts serve as array lengths below, so they must be non-negative and within the
    // storage of each array they are used on. For a section of 8 bars, each of the bar plans is
    // written with 8 entries.
    const size_t bars = static_cast<size_t>(e.section.section_bars);
    const size_t steps = static_cast<size_t>(e.meter.pattern_steps);

    const SnareVoice& s = e.snare;
    f["snare_length"] = s.snare_length;
    f["snare_end"] = s.snare_end;
    f["snare_level"] = json_float(s.snare_level);
    f["snare_ghost_gain"] = json_float(s.snare_ghost_gain);
    f["snare_send"] = json_float(s.snare_send);

    const HatVoice& h = e.hat;
    f["hat_short_length"] = h.hat_short_length;
    f["hat_short_end"] = h.hat_short_end;
    f["hat_long_length"] = h.hat_long_length;
    f["hat_long_end"] = h.hat_long_end;
    f["hat_short_level"] = json_float(h.hat_short_level);
    f["hat_long_level"] = json_float(h.hat_long_level);
    f["hat_soft_gain"] = json_float(h.hat_soft_gain);

    const KickVoice& k = e.kick;
    f["kick_step"] = json_double(k.kick_step);
    f["kick_decay"] = json_double(k.kick_decay);
    f["kick_fade_samples"] = k.kick_fade_samples;
    f["kick_fade"] = json_double(k.kick_fade);
    f["kick_sweep"] = json_double(k.kick_sweep);
    f["kick_sweep_decay"] = json_double(k.kick_sweep_decay);

    const TomVoice& t = e.tom;
    f["tom_step"] = json_double(t.tom_step);
    f["tom_decay"] = json_double(t.tom_decay);
    f["tom_sweep"] = json_double(t.tom_sweep);
    f["tom_fade_samples"] = t.tom_fade_samples;
    f["tom_fade"] = json_double(t.tom_fade);

    const PercVoice& p = e.perc;
    f["perc_step"] = json_double(p.perc_step);
    f["perc_decay"] = json_double(p.perc_decay);
    f["perc_sweep"] = json_double(p.perc_sweep);
    f["perc_fade_samples"] = p.perc_fade_samples;
    f["perc_fade"] = json_double(p.perc_fade);
    f["perc_pitch_curve"] = json_double(p.perc_pitch_curve);
    f["perc_pan"] = json_float(p.perc_pan);
    f["perc_send"] = json_float(p.perc_send);

    const ClapVoice& c = e.clap;
    f["clap_length"] = c.clap_length;
    f["clap_end"] = c.clap_end;
    f["clap_level"] = json_float(c.clap_level);
    f["clap_soft_level"] = json_float(c.clap_soft_level);
    f["clap_gain_left"] = json_float(c.clap_gain_left);
    f["clap_gain_right"] = json_float(c.clap_gain_right);

    const DrumPlans& d = e.plans;
    // Plans named with _bars hold one entry per bar and take the bar count; hat_steps, clap_steps
    // and perc_fill hold one entry per step. Swapping the two counts would still compile but would
    // cut a plan short or read past its song data.
    f["kick_even_pattern"] = d.kick_even_pattern;
    f["kick_odd_pattern"] = d.kick_odd_pattern;
    f["kick_fill_kind"] = d.kick_fill_kind;
    f["kick_fill_bars"] = json_ints(d.kick_fill_bars, bars);
    f["kick_accent_bars"] = json_ints(d.kick_accent_bars, bars);
    f["ghost_a_kind"] = d.ghost_a_kind;
    f["ghost_a_bars"] = json_ints(d.ghost_a_bars, bars);
    f["ghost_b_kind"] = d.ghost_b_kind;
    f["ghost_b_bars"] = json_ints(d.ghost_b_bars, bars);
    f["ghost_c_kind"] = d.ghost_c_kind;
    f["ghost_c_bars"] = json_ints(d.ghost_c_bars, bars);
    f["ghost_d_kind"] = d.ghost_d_kind;
    f["ghost_d_bars"] = json_ints(d.ghost_d_bars, bars);
    f["snare_alt_bars"] = json_ints(d.snare_alt_bars, bars);
    f["hat_steps"] = json_ints(d.hat_steps, steps);
    f["hat_even_figure"] = d.hat_even_figure;
    f["hat_odd_figure"] = d.hat_odd_figure;
    f["clap_steps"] = json_ints(d.clap_steps, steps);
    f["clap_mode"] = d.clap_mode;
    f["clap_send"] = json_float(d.clap_send);
    f["clap_echo_send"] = json_float(d.clap_echo_send);
    // The fill is written over the full step count, with perc_fill_length stored beside it, so
    // entries at or beyond that length appear in the snapshot too.
    f["perc_fill"] = json_ints(d.perc_fill, steps);
    f["perc_fill_length"] = d.perc_fill_length;

    if (!tables) return;
    Json& out = *tables;
    // Snare and clap tables are cut to their current length, and left and right share one length.
    // The two hat tables are written at fixed sizes, whatever hat_short_length and hat_long_length
    // hold.
    out["snare_left"] = json_floats(s.snare_left, static_cast<size_t>(s.snare_length));
    out["snare_right"] = json_floats(s.snare_right, static_cast<size_t>(s.snare_length));
    out["hat_short"] = json_floats(h.hat_short, 4096);
    out["hat_long"] = json_floats(h.hat_long, 16384);
    out["clap_left"] = json_floats(c.clap_left, static_cast<size_t>(c.clap_length));
    out["clap_right"] = json_floats(c.clap_right, static_cast<size_t>(c.clap_length));
}

}  // namespace tavix::cli
