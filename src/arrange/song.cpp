/*
 * Makes the material of a song: tempo, meter, key, chord rows, sounds and patterns. new_song
 * renews everything but the patterns, and generate_patterns follows it once the section length is
 * known. vary_song redraws one group of these in a running song and rebuilds what depends on it.
 * All of it draws from the one random state in the engine, so a step added, dropped or moved
 * changes whatever is composed after it.
 */
#include "arrange/song.h"

#include "design/arp_design.h"
#include "design/bass_design.h"
#include "design/chord_design.h"
#include "design/drum_design.h"
#include "design/echo_design.h"
#include "design/lead_design.h"
#include "design/mod_delay_design.h"
#include "design/reverb_design.h"
#include "engine/engine.h"
#include "music/scales.h"
#include "music/tempo.h"
#include "music/tuning.h"
#include "patterns/arp_motif.h"
#include "patterns/bass_pattern.h"
#include "patterns/chord_pattern.h"
#include "patterns/chords.h"
#include "patterns/drum_plans.h"
#include "patterns/lead_pattern.h"
#include "patterns/melody_pattern.h"
#include "patterns/meter.h"

namespace tavix {

namespace {

// Leaves the section state at 1 with a count of 0, the pair that makes the opening take its
// first-section path.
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

// The octave table comes last because it has to match the choices before it. The other places here
// that change tonic or scale rebuild it too.
void choose_key(Engine& e) {
    choose_tonic(e);
    choose_temperament(e);
    choose_scale(e);
    build_octave_table(e);
}

// The four rows have to be new before the sequence over them is planned.
void make_chord_rows(Engine& e) {
    for (int32_t row = 0; row < 4; ++row) make_chord_row(e, row);
    plan_chord_sequence(e);
}

using Generator = void (*)(Engine&, uint32_t);

// The pattern generators in their fixed order; a variation renews from the clap plan on.
constexpr Generator kPatternChain[10] = {
    make_kick_plan,    make_snare_plan,   make_hat_plan,     make_clap_plan,
    make_perc_fill,    make_bass_pattern, make_lead_pattern, make_melody_pattern,
    make_arp_motif,    make_chord_pattern,
};
// The index of make_clap_plan, so the kick, snare and hat plans outlive a variation. An entry
// added ahead of the clap plan has to move this number as well.
constexpr int kVariationChainStart = 3;

// Each generator gets the current state as its seed and is followed by one draw.
void run_pattern_chain(Engine& e, int first) {
    SectionState& s = e.section;
    // New patterns start the section counts again, so the limits that retire a lead, melody or
    // chord run from zero.
    s.lead_sections = s.arp_sections = s.melody_sections = s.chord_sections = 0;
    for (int i = first; i < 10; ++i) {
        kPatternChain[i](e, e.rng_state);
        rng_next(e);
    }
}

// The two song_code calls have to stay directly before their designs. The first saves the state
// the hat design starts from; the second works out the clap design's first draw from the state it
// finds.
void redesign_drums(Engine& e) {
    design_snare(e);
    song_code_before_hat(e);
    design_hat(e);
    design_kick(e);
    design_tom(e);
    design_perc(e);
    song_code_before_clap(e);
    design_clap(e);
}

void redesign_voices(Engine& e) {
    design_bass(e);
    design_lead(e);
    design_melody(e);
    design_arp(e);
    design_chord(e);
    design_lead_delay(e);
    design_chord_delay(e);
    // With these marks cleared, the section states treat the redesigned voices as not yet heard.
    e.section.lead_heard = e.section.arp_heard = e.section.chord_heard = 0;
}

void redesign_echoes(Engine& e) {
    design_lead_echo(e);
    design_arp_echo(e);
    design_chord_echo(e);
}

void retune(Engine& e) {
    choose_tonic(e);
    build_octave_table(e);
}

// Tempo, tonic, and the scale when it is a random family.
void retempo_and_rekey(Engine& e) {
    reroll_tempo(e);
    choose_tonic(e);
    if (e.controls.scale_choice < 5) choose_scale(e);
    build_octave_table(e);
}

void design_sounds(Engine& e) {
    redesign_drums(e);
    design_bass(e);
    design_lead(e);
    design_melody(e);
    design_arp(e);
    design_chord(e);
    design_reverb(e);
    design_lead_delay(e);
    design_chord_delay(e);
    redesign_echoes(e);
}

void switch_layers_off(SectionState& s) {
    s.kick_layer = s.snare_layer = s.hat_layer = s.clap_layer = 0;
    s.bass_layer = s.lead_layer = s.melody_layer = s.arp_layer = s.chord_layer = 0;
    s.lead_heard = s.arp_heard = s.chord_heard = 0;
}

}  // namespace

void new_song(Engine& e) {
    e.song_count += 1;
    reset_song_position(e);
    // An odd draw flips all 32 bits of the state, so 5 becomes 0xFFFFFFFA; an even one leaves it
    // alone.
    if (rng_next(e) & 1u) e.rng_state = ~e.rng_state;
    checkpoint(e, "new_song.parity");
    reroll_tempo(e);
    draw_meter(e);
    // The three results are thrown away, but the draws move the state that the choices below read.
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
    run_pattern_chain(e, 0);
    checkpoint(e, "generate_patterns");
}

void vary_song(Engine& e) {
    const uint32_t first = rng_next(e);
    // Remainders 65 to 127 set a new transposition, 63 of 128; otherwise the old one stays.
    if ((first & 127u) > 64u) {
        const uint32_t s = rng_next(e);
        // The three parts reach 5, 3 and 6, so the sum less 7 lies between -7 and 7. With s = 41
        // they are 5, 1 and 6, which gives 5.
        e.patterns.arp_transpose = static_cast<int32_t>(s % 6u) + static_cast<int32_t>(s & 3u) +
                                   static_cast<int32_t>(s % 7u) - 7;
    }
    switch (e.rng_state % 13u) {
        case 0: reroll_tempo(e); break;
        case 1:
            // A new meter is followed by new chord rows and patterns here and in case 10.
            draw_meter(e);
            make_chord_rows(e);
            run_pattern_chain(e, kVariationChainStart);
            break;
        case 2: retune(e); break;
        case 3:
            if (e.controls.scale_choice < 5) {
                choose_scale(e);
                build_octave_table(e);
            } else {
                // From scale choice 5 up the scale is kept, and the tonic is redrawn instead.
                retune(e);
            }
            break;
        case 4: make_chord_rows(e); break;
        case 5: redesign_drums(e); break;
        case 6: redesign_voices(e); break;
        case 7: design_reverb(e); break;
        case 8: redesign_echoes(e); break;
        case 9:
            reroll_tempo(e);
            retune(e);
            break;
        case 10:
            reroll_tempo(e);
            draw_meter(e);
            retune(e);
            make_chord_rows(e);
            run_pattern_chain(e, kVariationChainStart);
            break;
        case 11: retempo_and_rekey(e); break;
        default:
            retempo_and_rekey(e);
            design_reverb(e);
            break;
    }
    e.spectral.pan_left_table[0] = 1.0f;
    e.spectral.pan_right_table[0] = 0.0f;
    checkpoint(e, "vary_song");
}

}  // namespace tavix
