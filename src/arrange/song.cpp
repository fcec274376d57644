#include "arrange/song.h"

#include "app/engine.h"
#include "design/arp_design.h"
#include "design/bass_design.h"
#include "design/chord_design.h"
#include "design/drum_design.h"
#include "design/echo_design.h"
#include "design/lead_design.h"
#include "design/mod_delay_design.h"
#include "design/reverb_design.h"
#include "music/scales.h"
#include "music/tempo.h"
#include "music/tuning.h"
#include "patterns/arp_motif.h"
#include "patterns/bass_pattern.h"
#include "patterns/chord_pattern.h"
#include "patterns/chords.h"
#include "patterns/drum_plans.h"
#include "patterns/lead_pattern.h"
#include "patterns/meter.h"
#include "patterns/melody_pattern.h"

namespace tavix {

namespace {

void reset_song_position(Engine& e) {
    RenderState& r = e.render;
    r.step_sample = 0;
    r.step_fraction_acc = 0.0f;
    r.section_bar = 0;
    r.odd_step = false;
    r.bar_step = 0;
    e.section.section_state = 1;
    e.section.sections_in_state = 0;
    r.pattern_pos = 0;
    e.patterns.arp_transpose = 0;
    e.patterns.arp_pos = 0;
    e.section.arp_sections = 0;
    e.patterns.arp_window_age = 0;
    e.patterns.arp_retiring = 0;
}

void choose_key(Engine& e) {
    choose_tonic(e);
    choose_temperament(e);
    choose_scale(e);
    build_octave_table(e);
}

void make_chord_rows(Engine& e) {
    for (int32_t row = 0; row < 4; ++row) make_chord_row(e, row);
    plan_chord_sequence(e);
}

void design_sounds(Engine& e) {
    design_snare(e);
    design_hat(e);
    design_kick(e);
    design_tom(e);
    design_perc(e);
    design_clap(e);
    design_bass(e);
    design_lead(e);
    design_melody(e);
    design_arp(e);
    design_chord(e);
    design_reverb(e);
    design_lead_delay(e);
    design_chord_delay(e);
    design_lead_echo(e);
    design_arp_echo(e);
    design_chord_echo(e);
}

void switch_layers_off(SectionState& s) {
    s.kick_layer = s.snare_layer = s.hat_layer = s.clap_layer = 0;
    s.bass_layer = s.lead_layer = s.melody_layer = s.arp_layer = s.chord_layer = 0;
    s.lead_heard = s.arp_heard = s.chord_heard = 0;
}

}  // namespace

void new_song(Engine& e) {
    reset_song_position(e);
    if (rng_next(e) & 1u) e.rng_state = ~e.rng_state;
    checkpoint(e, "new_song.parity");
    reroll_tempo(e);
    draw_meter(e);
    rng_next(e);
    rng_next(e);
    rng_next(e);
    checkpoint(e, "new_song.skip3");
    choose_key(e);
    e.spectral.pan_left_table[0] = 1.0f;
    e.spectral.pan_right_table[0] = 0.0f;
    make_chord_rows(e);
    e.render.current_chord = 0;
    design_sounds(e);
    switch_layers_off(e.section);
    e.render.current_chord = 0;
}

void generate_patterns(Engine& e) {
    SectionState& s = e.section;
    s.lead_sections = s.arp_sections = s.melody_sections = s.chord_sections = 0;
    using Generator = void (*)(Engine&, uint32_t);
    static constexpr Generator kChain[10] = {
        make_kick_plan,    make_snare_plan,   make_hat_plan,       make_clap_plan,
        make_perc_fill,    make_bass_pattern, make_lead_pattern,   make_melody_pattern,
        make_arp_motif,    make_chord_pattern,
    };
    for (Generator g : kChain) {
        g(e, e.rng_state);
        rng_next(e);
    }
    checkpoint(e, "generate_patterns");
}

// STAND-IN: variations come with the arrangement.
void vary_song(Engine&) {}

}  // namespace tavix
