/*
 * Turns one step of the sequencer into calls on the voices. trigger_step is entered after the
 * clock has moved the step and bar counters; it works out which layers are heard, stores that in
 * ConductorState, and the players then index the drum plans and step patterns with those counters.
 * Drum hits go through small wrappers and pitched notes through event codes, and the observer, if
 * attached, is told after the voice has been acted on. The layer flags must be refreshed before
 * the players run, because they decide which players are called.
 */
#include "arrange/conductor.h"

#include "arrange/layers.h"
#include "engine/engine.h"
#include "synth/arp.h"
#include "synth/bass.h"
#include "synth/chord.h"
#include "synth/drums.h"
#include "synth/lead.h"

namespace tavix {

namespace {

// The muting patterns of the transition stages: four pitched groups crossed with five drum
// groups, stage 0 muting nothing.
constexpr uint16_t kPitchedGroups[4] = {0, kBass, kBass | kMelody,
                                        kBass | kLead | kMelody | kArp};
constexpr uint16_t kDrumGroups[5] = {0, kKick | kSnare | kHat | kClap,
                                     kKick | kSnare, kKick, kHat};

// Stages 1 to 4 mute a drum group alone; 5 to 19 combine a pitched group with a drum group, which
// may be the empty one. Stage 12 gives k = 7, so pitched group 1 + 7 / 5 = 2 (bass and melody) and
// drum group 7 % 5 = 2 (kick and snare). A stage outside 1..19 mutes nothing.
constexpr uint16_t transition_mutes(int32_t stage) {
    if (stage <= 0 || stage > 19) return 0;
    if (stage <= 4) return kDrumGroups[stage];
    const int32_t k = stage - 5;  // 5..19: pitched groups 1..3 with each drum group
    return static_cast<uint16_t>(kPitchedGroups[1 + k / 5] | kDrumGroups[k % 5]);
}

// Call this after the voice's own function, so that frequencies and gate lengths passed in are the
// ones that call left behind. The frequencies are narrowed to float for the event.
void notify(Engine& e, VoiceEventKind kind, int32_t value = 0, double f0 = 0.0,
            double f1 = 0.0, double f2 = 0.0) {
    if (!e.observer) return;
    const VoiceEvent v{e.render.samples_rendered, kind, value,
                       {static_cast<float>(f0), static_cast<float>(f1), static_cast<float>(f2)}};
    e.observer->voice_event(e, v);
}

void kick(Engine& e) {
    kick_trigger(e);
    notify(e, VoiceEventKind::kick);
}
void snare(Engine& e, int32_t v) {
    snare_trigger(e, v);
    notify(e, VoiceEventKind::snare, v);
}
void hat(Engine& e, int32_t v) {
    hat_trigger(e, v);
    notify(e, VoiceEventKind::hat, v);
}
void clap(Engine& e, int32_t v) {
    clap_trigger(e, v);
    notify(e, VoiceEventKind::clap, v);
}
void perc(Engine& e, int32_t v) {
    perc_trigger(e, v);
    notify(e, VoiceEventKind::perc, v);
}

// Combines the section's layer flags with the transition mutes into the flags for this step. The
// section's own flags are left alone, so a muted layer returns as soon as the stage goes back to
// 0. No mute group contains the chord, so its flag is copied directly.
void effective_layers(Engine& e) {
    ConductorState& c = e.conductor;
    const SectionState& sec = e.section;
    const RenderState& r = e.render;
    // The transition covers the last transition_bars bars: with 8 bars and 2 of transition, bars 0
    // to 5 give stage 0 and bars 6 and 7 give transition_kind.
    c.transition_stage =
        sec.section_bars - sec.transition_bars > r.section_bar ? 0 : sec.transition_kind;
    const uint16_t muted = transition_mutes(c.transition_stage);
    auto heard = [muted](int32_t wanted, uint16_t bit) { return (muted & bit) ? 0 : wanted; };
    c.kick_on = heard(sec.kick_layer, kKick);
    c.snare_on = heard(sec.snare_layer, kSnare);
    c.hat_on = heard(sec.hat_layer, kHat);
    c.clap_on = heard(sec.clap_layer, kClap);
    c.bass_on = heard(sec.bass_layer, kBass);
    c.lead_on = heard(sec.lead_layer, kLead);
    c.melody_on = heard(sec.melody_layer, kMelody);
    c.arp_on = heard(sec.arp_layer, kArp);
    c.chord_on = sec.chord_layer;
    // A muted voice receives no further events, so its sounding note would get no release from the
    // pattern; it is moved to the release stage here. An envelope that is already off must stay
    // off.
    if ((muted & kBass) && e.bass.bass_env_stage != kAdrOff) e.bass.bass_env_stage = kAdrRelease;
    if ((muted & kLead) && e.lead.lead_env_stage != kAdsrOff) e.lead.lead_env_stage = kAdsrRelease;
    if ((muted & kMelody) && e.melody.melody_env_stage != kAdsrOff) {
        e.melody.melody_env_stage = kAdsrRelease;
    }
    if ((muted & kArp) && e.arp.arp_env_stage != kAdrOff) e.arp.arp_env_stage = kAdrRelease;
}

// Fills have no layer flag and are not affected by the transition mutes. fill_step moves on at
// rests too, and it counts only inside the window; the bar event sets it back to 0 when the
// section turns. perc_fill_length must not be 0.
void play_fill(Engine& e) {
    const int32_t mode = e.section.perc_curve_mode;
    if (mode < 1 || mode > 6) return;
    static constexpr int32_t kWindow[7] = {0, 2, 3, 5, 2, 3, 5};
    // The window is one more than the bars it covers. Mode 3 has window 5, so in an 8-bar section
    // 8 - bar < 5 holds for bars 4 to 7, the last four.
    if (e.section.section_bars - e.render.section_bar >= kWindow[mode]) return;
    const DrumPlans& p = e.plans;
    const int32_t v = p.perc_fill[e.render.fill_step % p.perc_fill_length];
    if (v > 0) perc(e, v);
    e.render.fill_step += 1;
}

// The figures treat even and odd bars differently, so a figure used for both spans two bars.
// Figure 4, for example, hits step 2 in an even bar and steps 0 and 3 in an odd one. An unknown
// figure falls back to the first step of the bar.
bool kick_bar_figure(int32_t f, bool odd_bar, int32_t s) {
    switch (f) {
        case 0: return s == 0;
        case 1: return odd_bar ? false : (s == 0 || s == 1);
        case 2: return odd_bar ? (s == 0 || s == 1) : (s == 0 || s == 2);
        case 3: return odd_bar ? (s == 0 || s == 2) : (s == 0 || s == 3);
        case 4: return odd_bar ? (s == 0 || s == 3) : s == 2;
        case 5: return odd_bar ? s == 1 : s == 0;
        case 6: return odd_bar ? s == 2 : s == 0;
        case 7: return odd_bar ? s == 3 : s == 0;
        default: return s == 0;
    }
}

// Three independent sources: the bar figure, the fill at the end of chosen bars, and the accents.
// They are not exclusive, so one step can trigger the kick more than once.
void play_kick(Engine& e, int32_t a) {
    const DrumPlans& p = e.plans;
    const int32_t bar = e.render.section_bar;
    const int32_t s = e.render.bar_step;
    const int32_t last = e.meter.bar_steps - 1;
    const int32_t* acc = e.meter.step_accents;
    const bool odd_bar = bar % 2 != 0;
    if (kick_bar_figure(odd_bar ? p.kick_odd_pattern : p.kick_even_pattern, odd_bar, s)) {
        kick(e);
    }
    if (p.kick_fill_bars[bar] != 0) {
        const int32_t k = p.kick_fill_kind;
        if ((k == 1 && s == last) || (k == 2 && s == last - 1) ||
            (k == 3 && (s == last || s == last - 1))) {
            kick(e);
        }
    }
    // Step 0 is left to the bar figure, which also keeps acc[s - 1] inside the array. Kind 3 adds
    // the step before an accent of class 1, unless the step before that has one too: accents 1 0 0
    // 1 add step 2, while 1 0 1 add nothing at step 1.
    if (s != 0) {
        const int32_t k = p.kick_accent_bars[bar];
        const bool hit = (k == 1 && a == 1) || (k == 2 && (a == 1 || s == last)) ||
                         (k == 3 && (a == 1 || (acc[s + 1] == 1 && acc[s - 1] != 1)));
        if (hit) kick(e);
    }
}

// Whether the ghost position of kind k (1..6) matches at step s: a step that stands 1..3 steps
// before or after an accented one.
bool ghost_position(const int32_t* acc, int32_t s, int32_t k, bool class2_counts) {
    // No upper bound is checked, so step_accents must be readable up to three entries past the
    // bar's last step, and what stands there decides the match near the bar's end.
    auto accented = [&](int32_t i) {
        return class2_counts ? (acc[i] == 2 || acc[i] == 3) : acc[i] == 3;
    };
    // Kinds 1 to 3 look ahead and 4 to 6 look back, the latter guarded against reading before the
    // bar. With an accent at step 4, kind 2 matches at step 2 and kind 5 at step 6.
    switch (k) {
        case 1: return accented(s + 3);
        case 2: return accented(s + 2);
        case 3: return accented(s + 1);
        case 4: return s > 0 && accented(s - 1);
        case 5: return s > 1 && accented(s - 2);
        case 6: return s > 2 && accented(s - 3);
        default: return false;
    }
}

// Ghost hits are considered only at steps without a main hit, that is, where the accent is neither
// 2 nor 3. The four ghost plans are tested separately, so several may fire at one step, and the
// last one is then the latest trigger.
void play_snare(Engine& e, int32_t a) {
    const DrumPlans& p = e.plans;
    const int32_t bar = e.render.section_bar;
    const int32_t s = e.render.bar_step;
    const int32_t* acc = e.meter.step_accents;
    if (a != 2 && a != 3) {
        if (p.ghost_a_bars[bar] != 0 && ghost_position(acc, s, p.ghost_a_kind, false)) {
            snare(e, 3);
        }
        if (p.ghost_b_bars[bar] != 0) {
            // Kinds 7 to 12 reuse positions 1 to 6 with snare value 2 instead of 3: kind 9 is
            // position 3, the step just before an accent.
            const int32_t k = p.ghost_b_kind;
            if (k >= 1 && k <= 6 && ghost_position(acc, s, k, false)) snare(e, 3);
            if (k >= 7 && k <= 12 && ghost_position(acc, s, k - 6, false)) snare(e, 2);
        }
        if (p.ghost_c_bars[bar] != 0 && ghost_position(acc, s, p.ghost_c_kind, false)) {
            snare(e, 2);
        }
        if (p.ghost_d_bars[bar] != 0 && ghost_position(acc, s, p.ghost_d_kind, true)) {
            snare(e, 3);
        }
    }
    if (a == 2) snare(e, 1);
    if (a == 3) snare(e, 2);
    // A full hit with the fixed send becomes one with the designed send, without restarting.
    if (e.snare.snare_state == 2 && p.snare_alt_bars[bar] < 1) e.snare.snare_state = 1;
}

// Some figures look for an accent of class 3 one, two or three steps ahead, or two steps behind;
// others count from the bar's start or end. With 7 steps, figure 7 hits step 5. Figure 0 and
// unknown figures add nothing.
bool hat_figure(int32_t f, int32_t a, int32_t s, const int32_t* acc, int32_t bar_steps) {
    switch (f) {
        case 1: return a == 4;
        case 2: return s == 0;
        case 3: return s == 2;
        case 4: return acc[s + 1] == 3;
        case 5: return s == bar_steps - 1;
        case 6: return acc[s + 2] == 3;
        case 7: return s == bar_steps - 2;
        case 8: return s > 1 && acc[s - 2] == 3;
        case 9: return s == 3;
        case 10: return s == bar_steps - 3;
        case 11: return acc[s + 3] == 3;
        case 12: return a == 4 || s == 0;
        case 13: return a == 4 || s == 2;
        default: return false;
    }
}

// The two-bar hat pattern always plays. On top of it come hits at class 4 accents when
// bar_template is set, and otherwise the figure for an even or odd bar.
void play_hat(Engine& e, int32_t a) {
    const DrumPlans& p = e.plans;
    const int32_t v = p.hat_steps[e.render.pattern_pos];
    if (v >= 1 && v <= 3) hat(e, v);
    if (e.meter.bar_template) {
        if (a == 4) hat(e, 2);
        return;
    }
    const int32_t bar = e.render.section_bar;
    const int32_t f = bar % 2 != 0 ? p.hat_odd_figure : p.hat_even_figure;
    if (hat_figure(f, a, e.render.bar_step, e.meter.step_accents, e.meter.bar_steps)) {
        hat(e, 2);
    }
}

// clap_mode chooses which bars play and which steps they read. q is the bar's place in a group of
// four and h the half of that group: bar 6 has q = 2 and h = 1. Modes 1 to 4 play one bar of the
// four and modes 5 and 6 two; modes 7 to 12 play all bars, but raise the clap value by 2 outside
// the chosen ones.
void play_clap(Engine& e) {
    const DrumPlans& p = e.plans;
    const RenderState& r = e.render;
    const int32_t bar = r.section_bar;
    const int32_t bars = e.section.section_bars;
    const int32_t s = r.bar_step;
    const int32_t q = bar % 4;
    const int32_t h = (bar / 2) % 2;
    auto play = [&](int32_t i, int32_t plus) {
        // A zero entry is a rest and stays silent whatever is added to the others.
        const int32_t v = p.clap_steps[i];
        if (v > 0) clap(e, v + plus);
    };
    const int32_t mode = p.clap_mode;
    if (mode == 0) {
        // The last bar of an odd-length section would fall on the first half of the two-bar
        // pattern; it reads the second half instead. With 5 bars of 7 steps, bar 4 step 2 reads
        // entry 9.
        const bool odd_last = bars % 2 != 0 && bar == bars - 1;
        play(odd_last ? e.meter.bar_steps + s : r.pattern_pos, 0);
    } else if (mode >= 1 && mode <= 4) {
        if (q == mode - 1 || (mode == 4 && bar == bars - 1)) play(s, 0);
    } else if (mode == 5 || mode == 6) {
        if (h == mode - 5) play(r.pattern_pos, 0);
    } else if (mode >= 7 && mode <= 10) {
        play(s, q == mode - 7 ? 0 : 2);
    } else if (mode == 11 || mode == 12) {
        play(r.pattern_pos, h == mode - 11 ? 0 : 2);
    }
}

// Applies a waiting lead entry or exit in the section's last bar, ahead of the section turn.
// Clearing the pending flag makes each change happen once.
void phrased_lead_changes(Engine& e) {
    SectionState& sec = e.section;
    if (e.patterns.lead_phrased == 0 || e.render.section_bar <= sec.section_bars - 2) return;
    if (sec.lead_enter_pending != 0 && sec.lead_layer < 1) {
        sec.lead_layer = 1;
        sec.lead_enter_pending = 0;
    }
    if (sec.lead_exit_pending != 0 && sec.lead_layer > 0) {
        sec.lead_layer = 0;
        sec.lead_exit_pending = 0;
        lead_release(e);
    }
}

// The tests are separate rather than a chain, because a short note needs two of them: the note
// starts first and its gate is set afterwards.
void play_lead_code(Engine& e, int32_t code, int32_t j) {
    if (starts_note(code)) {
        lead_note_on(e, j);
        notify(e, VoiceEventKind::lead_on, 0, e.lead.lead_note_freq);
    }
    if (code == kEventGlide) {
        lead_glide(e, j);
        notify(e, VoiceEventKind::lead_glide, 0, e.lead.lead_note_freq);
    }
    if (code == kEventRelease) {
        lead_release(e);
        notify(e, VoiceEventKind::lead_release);
    }
    if (code == kEventCut || code == kEventShort) {
        lead_set_gate(e);
        notify(e, VoiceEventKind::lead_gate, e.lead.lead_gate_samples);
    }
}

// Finds the step j and the row for the lead. An even lead_phrased follows the two-bar pattern and
// rests in the last bar of an odd-length section. An odd one starts its phrase a bar early: the
// last bar plays the first half, leading into the next section.
void play_lead(Engine& e) {
    const SectionState& sec = e.section;
    const RenderState& r = e.render;
    const int32_t bars = sec.section_bars;
    const int32_t bar = r.section_bar;
    const int32_t b = e.meter.bar_steps;
    const int32_t s = r.bar_step;
    const bool last_bar = bar == bars - 1;
    int32_t j = -1;  // no lead step
    if (e.patterns.lead_phrased % 2 == 0) {
        if (!(last_bar && bars % 2 != 0)) j = r.pattern_pos;
    } else if (last_bar) {
        j = s;
    } else if (bar == bars - 2) {
        if (bars % 2 == 0) j = b + s;
    } else {
        // Shifts the pattern by one bar, so bar 0 continues with the second half. With 7 steps a
        // bar, position 3 reads step 10 and position 10 reads 17 % 14 = 3.
        j = (b + r.pattern_pos) % e.meter.pattern_steps;
    }
    ConductorState& c = e.conductor;
    // Row 0 belongs to the bar before the section turn, so the other bars read one entry further
    // on. This holds for any nonzero lead_phrased, while the step shift above needs an odd one.
    if (e.patterns.lead_phrased != 0) {
        c.lead_row = last_bar ? e.patterns.lead_bar_rows[0] : e.patterns.lead_bar_rows[bar + 1];
    } else {
        c.lead_row = e.patterns.lead_bar_rows[bar];
    }
    if (j >= 0 && j < e.meter.pattern_steps && c.lead_row >= 0) {
        play_lead_code(e, e.patterns.lead_steps[c.lead_row][j], j);
    } else if (e.lead.lead_env_stage > kAdsrOff) {
        lead_release(e);
    }
}

// The arp keeps its own position, which loops over a window of the motif and does not follow the
// bar. It moves only when the arp is heard.
void play_arp(Engine& e) {
    PatternStore& p = e.patterns;
    play_event_code(e, PitchedVoice::arp, p.arp_steps[p.arp_pos]);
    p.arp_pos += 1;
    if (p.arp_pos < p.arp_window_start + p.arp_window_length) return;
    p.arp_pos = p.arp_window_start;
    if (p.arp_variation_style != 5) return;
    // In style 5 a number is drawn at each wrap, even when the window then stays, so the random
    // sequence depends on how often the arp wraps. A new window follows for remainders 7 and 8,
    // two out of nine.
    const uint32_t s = rng_next(e);
    if (s % 9u > 6u) {
        // Gives a length from 3 to pattern_steps. The start then lies below 49 - length, which
        // keeps the window's end inside the 50 motif steps. Dividing by 18 takes the start from s
        // / 18, so the test on s % 9 does not bias it. With 14 pattern steps, s = 1006 gives
        // length 13 and start (1006 % 648) / 18 = 19.
        p.arp_window_length =
            static_cast<int32_t>(s % static_cast<uint32_t>(e.meter.pattern_steps - 2)) + 3;
        p.arp_window_start = 49 - p.arp_window_length;
        p.arp_window_start =
            p.arp_window_start > 0
                ? static_cast<int32_t>((s % (18u * static_cast<uint32_t>(p.arp_window_start))) / 18u)
                : 0;
    }
}

}  // namespace

// a is the accent class of the current step and selects kick, snare and hat hits. The observer's
// step_played comes last, so it sees the state after all voices have acted.
void trigger_step(Engine& e, int32_t a) {
    song_code_first_step(e);
    effective_layers(e);
    play_fill(e);
    const ConductorState& c = e.conductor;
    if (c.kick_on) play_kick(e, a);
    if (c.snare_on) play_snare(e, a);
    if (c.hat_on) play_hat(e, a);
    if (c.clap_on) play_clap(e);
    if (c.bass_on) play_event_code(e, PitchedVoice::bass, e.patterns.bass_steps[e.render.pattern_pos]);
    phrased_lead_changes(e);
    if (c.lead_on) play_lead(e);
    if (c.melody_on) {
        play_event_code(e, PitchedVoice::melody, e.patterns.melody_steps[e.render.pattern_pos]);
    }
    // The arp's step in play is the one acted on at this step event, or none.
    e.arp.arp_play_code = kEventNone;
    if (c.arp_on) play_arp(e);
    if (c.chord_on) {
        e.chord.chord_mode = e.patterns.chord_bar_modes[e.render.section_bar];
        // Modes up to 6 start nothing here. Higher modes read chord_steps by bar_step, so that
        // pattern repeats every bar, whereas bass and melody run over two.
        if (e.chord.chord_mode > 6) {
            play_event_code(e, PitchedVoice::chord, e.patterns.chord_steps[e.render.bar_step]);
        }
    }
    if (e.observer) e.observer->step_played(e);
}

// Codes outside the range from note to short are ignored, so an empty step costs nothing. Within a
// voice, the order of the tests puts the note before the gate for a short note.
void play_event_code(Engine& e, PitchedVoice voice, int32_t code) {
    if (code < kEventNote || code > kEventShort) return;
    switch (voice) {
        case PitchedVoice::bass:
            if (starts_note(code)) {
                bass_note_on(e);
                notify(e, VoiceEventKind::bass_on, 0, e.bass.bass_note_freq);
            }
            if (code == kEventRelease) {
                bass_release(e);
                notify(e, VoiceEventKind::bass_release);
            }
            if (cuts_at_gate(code)) {
                bass_set_gate(e);
                notify(e, VoiceEventKind::bass_gate, e.bass.bass_gate_samples);
            }
            break;  // the bass ignores glides
        case PitchedVoice::melody:
            if (starts_note(code)) {
                melody_note_on(e);
                notify(e, VoiceEventKind::melody_on, 0, e.melody.melody_note_freq);
            }
            if (code == kEventGlide) {
                melody_glide(e);
                notify(e, VoiceEventKind::melody_glide, 0, e.melody.melody_note_freq);
            }
            if (code == kEventRelease) {
                melody_release(e);
                notify(e, VoiceEventKind::melody_release);
            }
            if (cuts_at_gate(code)) {
                melody_set_gate(e);
                notify(e, VoiceEventKind::melody_gate, e.melody.melody_gate_samples);
            }
            break;
        case PitchedVoice::arp:
            e.arp.arp_play_code = code;
            if (starts_note(code)) {
                arp_note_on(e);
                notify(e, VoiceEventKind::arp_on, 0, e.arp.arp_note_freq);
            }
            if (code == kEventGlide) {
                arp_glide(e);
                notify(e, VoiceEventKind::arp_glide, 0, e.arp.arp_glide_freq);
            }
            if (code == kEventRelease) {
                arp_release(e);
                notify(e, VoiceEventKind::arp_release);
            }
            if (cuts_at_gate(code)) {
                arp_set_gate(e);
                notify(e, VoiceEventKind::arp_gate, e.arp.arp_gate_samples);
            }
            break;
        case PitchedVoice::chord: {
            // f points into the live chord state, so the three values are read after the chord
            // call, not before it.
            const double* f = e.chord.chord_note_freqs;
            if (starts_note(code)) {
                chord_note_on(e);
                notify(e, VoiceEventKind::chord_on, 0, f[0], f[1], f[2]);
            }
            if (code == kEventGlide) {
                chord_glide(e);
                notify(e, VoiceEventKind::chord_glide, 0, f[0], f[1], f[2]);
            }
            if (code == kEventRelease) {
                chord_release(e);
                notify(e, VoiceEventKind::chord_release);
            }
            if (cuts_at_gate(code)) {
                chord_set_gate(e);
                notify(e, VoiceEventKind::chord_gate, e.chord.chord_gate_samples);
            }
            break;
        }
    }
}

}  // namespace tavix
