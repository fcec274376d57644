/*
 * Composes a song section by section, as a state machine held in the engine's SectionState. Each
 * call of advance_section makes one draw, runs the handler of the current state and ends in
 * common_tail, which picks the transition and updates the counters the next call reads. State 0
 * makes a new song and runs straight on into the opening; the longest way round is then 1, 2, 3, 4
 * and 5 or 6, with 20 as a detour between 2 and 3. Choices are remainders of the shared random
 * state, so the number and order of draws are part of the result.
 */
#include "arrange/section.h"

#include "arrange/layers.h"
#include "arrange/song.h"
#include "design/lead_design.h"
#include "engine/engine.h"
#include "engine/transport.h"
#include "patterns/arp_motif.h"
#include "patterns/lead_pattern.h"
#include "patterns/melody_pattern.h"

namespace tavix {

namespace {

// The layers of the first section of a song, by the state modulo 36.
constexpr uint16_t kStartingCombinations[36] = {
    kHat,
    kClap,
    kLead,
    kArp,
    kChord,
    kKick | kSnare,
    kKick | kHat,
    kKick | kBass,
    kKick | kMelody,
    kKick | kArp,
    kKick | kChord,
    kHat | kClap,
    kHat | kBass,
    kHat | kLead,
    kHat | kMelody,
    kHat | kArp,
    kHat | kChord,
    kClap | kMelody,
    kClap | kArp,
    kClap | kChord,
    kBass | kLead,
    kBass | kMelody,
    kBass | kArp,
    kBass | kChord,
    kLead | kChord,
    kMelody | kArp,
    kMelody | kChord,
    kKick | kHat | kChord,
    kHat | kBass | kLead,
    kHat | kBass | kArp,
    kHat | kBass | kChord,
    kHat | kClap | kChord,
    kHat | kMelody | kArp,
    kHat | kMelody | kChord,
    kHat | kArp | kChord,
    kMelody | kArp | kChord,
};

// Returns the flag by reference, so testing and switching a layer use the same call. Anything but
// the eight named bits lands on chord_layer, so a pick of 0 has to be filtered out first, as
// try_switch_on does.
int32_t& layer(SectionState& s, uint16_t which) {
    switch (which) {
        case kKick: return s.kick_layer;
        case kSnare: return s.snare_layer;
        case kHat: return s.hat_layer;
        case kClap: return s.clap_layer;
        case kBass: return s.bass_layer;
        case kLead: return s.lead_layer;
        case kMelody: return s.melody_layer;
        case kArp: return s.arp_layer;
        default: return s.chord_layer;
    }
}

// The flags hold 0 or 1, so the sum is the number of drum layers switched on.
int32_t drum_count(const SectionState& s) {
    return s.kick_layer + s.snare_layer + s.hat_layer + s.clap_layer;
}

int32_t pitched_count(const SectionState& s) {
    return s.bass_layer + s.lead_layer + s.melody_layer + s.arp_layer + s.chord_layer;
}

// The release helpers move only the envelope stage. A caller that switches the layer off has to
// clear its flag as well.
void release_bass(Engine& e) { e.bass.bass_env_stage = kAdrRelease; }
void release_lead(Engine& e) { e.lead.lead_env_stage = kAdsrRelease; }
void release_melody(Engine& e) { e.melody.melody_env_stage = kAdsrRelease; }
void release_arp(Engine& e) { e.arp.arp_env_stage = kAdrRelease; }
void release_chord(Engine& e) { e.chord.chord_env_stage = kAdsrRelease; }

// Up to nine draws; each picks a layer by `pick` (0 for none) and the loop stops at the first
// pick that switches a layer on.
template <typename Pick>
void try_switch_on(Engine& e, Pick pick) {
    SectionState& s = e.section;
    for (int attempt = 0; attempt < 9; ++attempt) {
        // An attempt costs a draw even when it picks nothing or a layer that is already on, so a
        // call moves the random state on by one to nine draws and can end without a new layer.
        const uint16_t which = pick(rng_next(e));
        if (which == 0) continue;
        int32_t& flag = layer(s, which);
        if (flag == 0) {
            flag = 1;
            return;
        }
    }
}

// A layer-change bar for a long section: t in 0..span-1, rounded down to even or to a multiple
// of four by further tests of the state.
int32_t layer_change_offset(uint32_t s, int32_t span, uint32_t even_mod, uint32_t even_above) {
    // The zero test keeps the remainder from dividing by zero. The callers add their own first bar
    // to the offset returned.
    int32_t t = span;
    if (t != 0) t = static_cast<int32_t>(s % static_cast<uint32_t>(t));
    if (s % even_mod > even_above) t = 2 * (t / 2);
    if (s % 91u > 40u) t = 4 * (t / 4);
    return t;
}

void state_opening(Engine& e);

// The order matters: new_song settles tempo and meter before choose_section_bars divides by the
// bar length, and it zeroes sections_in_state, which sends state_opening to first_section within
// this same call.
void state_new_song(Engine& e) {
    new_song(e);
    choose_section_bars(e);
    generate_patterns(e);
    release_voices(e);
    e.section.section_state = 1;
    if (e.observer) e.observer->song_visuals(e.rng_state);
    state_opening(e);
}

void first_section(Engine& e) {
    SectionState& sec = e.section;
    sec.kick_layer = sec.snare_layer = sec.hat_layer = sec.clap_layer = 0;
    sec.bass_layer = sec.lead_layer = sec.melody_layer = sec.arp_layer = sec.chord_layer = 0;
    sec.lead_heard = sec.arp_heard = sec.chord_heard = 0;
    e.render.current_chord = 0;
    // The stage tests keep a voice that is already off from being pushed into a release.
    if (e.bass.bass_env_stage > kAdrOff) release_bass(e);
    if (e.lead.lead_env_stage > kAdsrOff) release_lead(e);
    if (e.melody.melody_env_stage > kAdsrOff) release_melody(e);
    if (e.arp.arp_env_stage > kAdrOff) release_arp(e);
    if (e.chord.chord_env_stage > kAdsrOff) release_chord(e);
    const uint32_t s = e.rng_state;
    const uint16_t combo = kStartingCombinations[s % 36u];
    // Walks the layer bits from 1 up to kChord, which therefore has to stay the highest of them.
    // With s % 36 = 5 the table gives kick and snare, and the other seven flags stay 0.
    for (uint16_t bit = 1; bit <= kChord; bit = static_cast<uint16_t>(bit << 1)) {
        if (combo & bit) layer(sec, bit) = 1;
    }
    if (sec.section_bars > 12 && s % 67u > 22u) {
        // With 16 bars and s = 95, 95 % 6 is 5, the even test (23 > 6) lowers it to 4, the test
        // for multiples of four (4 > 40) fails, and the bar becomes 12. The offset stays below the
        // span, so the bar lies between 8 and section_bars - 3.
        sec.layer_change_bar = layer_change_offset(s, sec.section_bars - 10, 36u, 6u) + 8;
    }
    sec.transition_modulus = 32;
}

// Adds to the balance of the layers. With more drums than pitched layers, 8 of 11 remainders point
// to a pitched layer; otherwise, ties included, 7 of 13 point to a drum.
void later_opening_section(Engine& e) {
    SectionState& sec = e.section;
    if (drum_count(sec) > pitched_count(sec)) {
        try_switch_on(e, [&sec](uint32_t s) -> uint16_t {
            const uint32_t k = s % 11u;
            if (k <= 2) return kMelody;
            if (k <= 5) return kChord;
            // The arp is on offer only while it and the lead are both off, so this pick does not
            // put the two side by side. Otherwise the attempt is spent on nothing.
            if (k <= 7) return (sec.arp_layer == 0 && sec.lead_layer == 0) ? kArp : 0;
            if (k <= 9) return kHat;
            return kClap;
        });
    } else {
        try_switch_on(e, [](uint32_t s) -> uint16_t {
            const uint32_t k = s % 13u;
            if (k <= 2) return kKick;
            if (k <= 5) return kHat;
            if (k == 6) return kClap;
            if (k == 7) return 0;
            if (k <= 9) return kMelody;
            return kChord;
        });
    }
    // add_layer zeroes layer_change_bar, so it has to run before the bar is chosen below. It also
    // draws, which is why s is read after it.
    if (e.rng_state % 71u > 32u) add_layer(e);
    const uint32_t s = e.rng_state;
    if (sec.section_bars > 8 && s % 69u > 21u) {
        sec.layer_change_bar = layer_change_offset(s, sec.section_bars - 6, 36u, 7u) + 4;
    }
    // The count is 1 in the second opening section and 2 in the third, so the opening hands over
    // by its third section at the latest.
    if (s % 31u == 0 || sec.sections_in_state > 1) {
        sec.section_state = 2;
        sec.sections_in_state = 0;
        // Gives 1 to 22, since 280 / 13 is 21. The other handlers use the same form with other
        // moduli and so other upper ends.
        sec.perc_curve_mode = static_cast<int32_t>((s % 281u) / 13u) + 1;
    }
    sec.transition_modulus = 32;
}

void state_opening(Engine& e) {
    if (e.observer) e.observer->section_visuals(e.rng_state);
    if (e.section.sections_in_state < 1) {
        first_section(e);
    } else {
        later_opening_section(e);
    }
}

// A visit that finds a gap in the drums fills it and stays in this state: first snare or hat, then
// the pair, then the kick. Only a visit that finds all three on, after the optional extra layer,
// moves on to state 3 or 20.
void state_build(Engine& e) {
    SectionState& sec = e.section;
    if (sec.lead_sections > 2) {
        sec.lead_layer = 0;
        release_lead(e);
    }
    if (e.rng_state % 71u > 32u) add_layer(e);
    // Counted after add_layer, which may just have switched one of the two on.
    const int32_t n = sec.snare_layer + sec.hat_layer;
    if (n == 0) {
        const uint32_t s = e.rng_state;
        // Splits the remainder into three equal parts: 40 / 17 is 2, which switches on both snare
        // and hat.
        switch ((s % 51u) / 17u) {
            case 0: sec.snare_layer = 1; break;
            case 1: sec.hat_layer = 1; break;
            default: sec.snare_layer = sec.hat_layer = 1; break;
        }
        if (sec.kick_layer == 0 && s % 413u > 270u) sec.kick_layer = 1;
        if (s % 377u > 277u) add_layer(e);
    } else if (n == 1) {
        const uint32_t s = e.rng_state;
        sec.snare_layer = sec.hat_layer = 1;
        if (sec.kick_layer == 0 && s % 403u > 250u) sec.kick_layer = 1;
        if (s % 377u > 277u) add_layer(e);
    } else if (sec.kick_layer == 0) {
        sec.kick_layer = 1;
    } else {
        const uint32_t s = e.rng_state;
        sec.section_state = 3;
        sec.sections_in_state = 0;
        // With the bass on, the first one missing is added, in the order chord, melody, then lead
        // or arp. If none is missing, the layers stay as they are.
        if (sec.bass_layer != 0) {
            if (sec.chord_layer == 0) {
                sec.chord_layer = 1;
            } else if (sec.melody_layer == 0) {
                sec.melody_layer = 1;
            } else if (sec.lead_layer + sec.arp_layer == 0) {
                if (s % 453u < 227u) {
                    sec.lead_layer = 1;
                } else {
                    sec.arp_layer = 1;
                }
            }
        } else if (sec.chord_layer != 0 && s % 137u > 90u) {
            sec.section_state = 20;  // the drop
            sec.snare_layer = sec.kick_layer = 0;
            if (s % 149u > 80u) sec.hat_layer = 0;
            // A melody count above 1 clears the layer and sets melody_comeback, which
            // state_reentry reads. A lower count leaves the layer as it is.
            if (sec.melody_sections > 1) {
                sec.melody_comeback = 1;
                sec.melody_layer = 0;
                release_melody(e);
            } else {
                sec.melody_comeback = 0;
            }
        } else {
            sec.bass_layer = 1;
        }
    }
    sec.transition_modulus = 45;
    sec.perc_curve_mode = static_cast<int32_t>((e.rng_state % 281u) / 13u) + 1;
}

void state_reentry(Engine& e) {
    SectionState& sec = e.section;
    const uint32_t s = e.rng_state;
    sec.bass_layer = sec.hat_layer = sec.snare_layer = sec.kick_layer = 1;
    // When the remainder is 200 or less, the melody stays as it is and the flag stays set.
    if (sec.melody_comeback > 0 && s % 591u > 200u) {
        sec.melody_layer = 1;
        sec.melody_comeback = 0;
    }
    // A lead with two or more sections behind it can hand over to an arp not yet heard. Clearing
    // one flag and setting the other together keeps the layers from overlapping.
    if (sec.arp_heard < 1 && sec.lead_sections > 1 && s % 122u > 42u) {
        sec.lead_layer = 0;
        release_lead(e);
        sec.arp_layer = 1;
    }
    sec.section_state = 3;
    sec.sections_in_state = 0;
    sec.transition_modulus = 21;
    sec.perc_curve_mode = static_cast<int32_t>((s % 251u) / 13u) + 1;
}

// A phrased lead keeps its layer flag and only gets lead_exit_pending, so common_tail goes on
// counting it as playing. An unphrased lead is switched off and released at once.
void lead_off_or_deferred(Engine& e) {
    SectionState& sec = e.section;
    if (e.patterns.lead_phrased != 0) {
        sec.lead_exit_pending = 1;
    } else {
        sec.lead_layer = 0;
        release_lead(e);
    }
}

void state_main(Engine& e) {
    SectionState& sec = e.section;
    const uint32_t s = e.rng_state;
    if (sec.lead_sections > 2) lead_off_or_deferred(e);
    if (sec.melody_sections > 3) {
        sec.melody_layer = 0;
        release_melody(e);
    }
    if (sec.sections_in_state == 0) {
        sec.transition_modulus = 37;
    } else {
        sec.transition_modulus = 20;
        if (sec.sections_in_state == 1) {
            // advance_section clears this request at the start of its next call, so it stands for
            // one section.
            if (sec.arp_layer != 0) e.patterns.arp_mode_refresh = 1;
            if (sec.lead_heard < 1) sec.lead_enter_pending = 1;
        }
        if (sec.sections_in_state % 2 == 0) {
            if (sec.lead_sections == 1) e.patterns.arp_retiring = 1;
            // Only common_tail sets lead_heard, so a lead requested at count 1 that it has not yet
            // seen switched on is switched on directly here.
            if (sec.lead_heard < 1 || sec.lead_sections == 1) {
                sec.lead_layer = 1;
                e.patterns.arp_retiring = 1;
            }
            if (sec.chord_sections > 7) {
                sec.chord_layer = 0;
                release_chord(e);
            }
        }
        if (sec.sections_in_state > 2) {
            const uint32_t t = s % 114u;
            // From count 3 on, t above 47 ends the state. Otherwise the limit does: with the arp
            // on, 5 - 1 < 5 ends it at count 5, without it at count 6. At count 4, t = 95 leads to
            // a new song and t = 60 to the break.
            if (t > 47u || 5 - sec.arp_layer < sec.sections_in_state) {
                sec.section_state = (t > 91u && sec.sections_in_state > 3) ? 0 : 4;
                sec.sections_in_state = 0;
            }
        }
    }
    sec.perc_curve_mode = static_cast<int32_t>((s % 261u) / 13u) + 1;
}

void state_break(Engine& e) {
    SectionState& sec = e.section;
    if (e.rng_state % 15u > 11u) vary_song(e);
    // Read again here because vary_song draws.
    uint32_t s = e.rng_state;
    if (sec.lead_layer != 0 && sec.chord_sections > 7 && s % 14u > 6u) {
        sec.chord_layer = 0;
    } else if (sec.arp_layer == 0) {
        sec.chord_layer = 1;
    }
    // Switches between 0 and 2; any other positive mode also goes to 0.
    if (s % 116u > 60u) e.chord.chord_gate_mode = e.chord.chord_gate_mode > 0 ? 0 : 2;

    // Which layers each strip pattern removes; the melody goes in every one.
    static constexpr uint16_t kStrip[8] = {
        kMelody | kBass | kHat | kSnare | kKick, kMelody | kBass | kSnare | kKick,
        kMelody | kBass | kKick,                 kMelody | kSnare | kKick,
        kMelody | kBass | kHat | kKick,          kMelody | kBass | kHat | kSnare,
        kMelody | kBass | kSnare,                kMelody | kHat | kSnare,
    };
    // The halved remainder runs from 0 to 7 and so stays inside the table. Index 7 comes only from
    // 14, which makes it about half as likely as the others.
    const uint16_t strip = kStrip[(s % 15u) / 2u];
    // The release tests read the layer flags, so they have to come before the loop that clears
    // them.
    if ((strip & kBass) && sec.bass_layer != 0) release_bass(e);
    if (sec.melody_layer != 0) release_melody(e);
    for (uint16_t bit = 1; bit <= kChord; bit = static_cast<uint16_t>(bit << 1)) {
        if (strip & bit) layer(sec, bit) = 0;
    }
    sec.sections_in_state = 0;

    if (s % 55u > 33u) {
        sec.section_state = 0;
    } else {
        // A song whose arp has not been heard returns through state 5, which takes the lead out.
        // Otherwise it returns through 6, which brings the lead in and takes the arp out.
        if (sec.arp_heard < 1) {
            sec.section_state = 5;
        } else {
            if ((s & 3u) > 1u) {
                design_lead(e);
                make_lead_pattern(e, e.rng_state);
                // The new lead starts from zero, so the limits on lead_sections do not count the
                // sections of the old one.
                sec.lead_sections = 0;
                sec.lead_heard = 0;
            }
            sec.section_state = 6;
        }
        // The lead's redesign above may have drawn: this test reads the state as it is now.
        if (e.rng_state % 57u > 36u) {
            rng_next(e);
            design_melody(e);
            make_melody_pattern(e, e.rng_state);
            sec.melody_sections = 0;
        }
    }
    s = e.rng_state;
    sec.transition_modulus = 30;
    sec.perc_curve_mode = static_cast<int32_t>((s % 421u) / 13u) + 1;
}

// The return states bring the groove back in their first two sections.
void bring_groove_back(Engine& e) {
    SectionState& sec = e.section;
    const uint32_t s = e.rng_state;
    // This helper only adds: a test that fails leaves its layer as it was.
    sec.kick_layer = sec.snare_layer = sec.bass_layer = 1;
    if (s % 79u > 15u) sec.hat_layer = 1;
    if (sec.clap_layer == 0 && s % 39u > 19u) sec.clap_layer = 1;
    if (s % 37u > 22u) sec.melody_layer = 1;
}

// The thinning of the late return sections: each test switches a layer off without release.
void thin_out(Engine& e) {
    SectionState& sec = e.section;
    const uint32_t s = e.rng_state;
    // Comes first so that it sees kick and hat as the caller left them, before the tests below can
    // remove them.
    if (sec.kick_layer == 0 && sec.hat_layer == 0) sec.snare_layer = 0;
    // The tests share one state and make no draw, so small states tie them together: s = 500
    // removes kick, snare, hat and melody, and leaves clap, bass and chord as they were.
    if (s % 745u > 400u) sec.kick_layer = 0;
    if (s % 746u > 400u) sec.snare_layer = 0;
    if (s % 747u > 450u) sec.hat_layer = 0;
    if (s % 748u > 500u) sec.clap_layer = 0;
    if (s % 749u > 500u) sec.bass_layer = 0;
    if (s % 743u > 350u) sec.melody_layer = 0;
    if (s % 742u > 550u) sec.chord_layer = 0;
}

void state_return(Engine& e) {
    SectionState& sec = e.section;
    // With the hat back on, the first test of thin_out cannot take the snare. The hat's own test
    // there can still remove it in this call.
    if (sec.sections_in_state == 2 && sec.hat_layer == 0) sec.hat_layer = 1;
    if (sec.sections_in_state < 2) {
        if (e.rng_state % 15u > 8u) vary_song(e);
        bring_groove_back(e);
        if (sec.lead_layer != 0) {
            sec.lead_layer = 0;
            release_lead(e);
        }
    } else {
        thin_out(e);
        if (sec.melody_sections > 3) {
            sec.melody_layer = 0;
            release_melody(e);
        }
        // A thinning section that finds the arp off is the last of this state; with the arp on,
        // the state lasts to count 7 at most.
        if (sec.arp_layer == 0 || sec.sections_in_state > 6) {
            sec.section_state = 0;
            sec.sections_in_state = 0;
        }
    }
    sec.perc_curve_mode = static_cast<int32_t>((e.rng_state % 341u) / 13u) + 1;
    sec.transition_modulus = 33;
}

void state_return_with_lead(Engine& e) {
    SectionState& sec = e.section;
    if (sec.sections_in_state == 2 && sec.hat_layer == 0) sec.hat_layer = 1;
    if (sec.sections_in_state < 2) {
        if (e.rng_state % 45u > 22u) vary_song(e);
        bring_groove_back(e);
        const uint32_t s = e.rng_state;
        // A phrased lead that is off only gets a request to enter, and its flag stays 0 for now.
        // In the other cases the layer is on from this section.
        if (sec.lead_layer == 0 && e.patterns.lead_phrased != 0) {
            sec.lead_enter_pending = 1;
        } else {
            sec.lead_layer = 1;
        }
        if (sec.arp_layer != 0) {
            sec.arp_layer = 0;
            release_arp(e);
        }
        if (sec.chord_layer == 0 && s % 49u > 24u) sec.chord_layer = 1;
        sec.perc_curve_mode = static_cast<int32_t>((s % 231u) / 13u) + 1;
    } else {
        const uint32_t s = e.rng_state;
        thin_out(e);
        if (sec.melody_sections > 4) {
            sec.melody_layer = 0;
            release_melody(e);
        }
        if (sec.arp_layer == 0 || sec.sections_in_state > 7) {
            sec.section_state = 0;
            sec.sections_in_state = 0;
        }
        // If the block above has just zeroed the count, neither this test nor the next can pass,
        // so the lead is left alone.
        if (sec.sections_in_state > 2 && s % 59u > 16u) lead_off_or_deferred(e);
        // At count 3, remainders 18 to 60 end the state; from count 4 on it ends in any case.
        if ((sec.sections_in_state > 2 && s % 61u > 17u) || sec.sections_in_state > 3) {
            sec.section_state = 0;
            sec.sections_in_state = 0;
        }
        sec.perc_curve_mode = static_cast<int32_t>((s % 321u) / 13u) + 1;
    }
    sec.transition_modulus = 22;
}

void common_tail(Engine& e) {
    SectionState& sec = e.section;
    const uint32_t s = e.rng_state;
    // Every state sets the modulus; a zero (a state that cannot occur) counts as no transition.
    const uint32_t m = static_cast<uint32_t>(sec.transition_modulus);
    // The modulus sets how often a transition comes, since only remainders 1 to 9 give one: 9 of
    // 20 against 9 of 45. With s = 47 and a modulus of 20 the remainder is 7, which gives two
    // bars.
    const uint32_t r = m > 0 ? s % m : 0;
    if (r >= 1 && r <= 5) {
        sec.transition_bars = 1;
    } else if (r >= 6 && r <= 8) {
        sec.transition_bars = 2;
    } else if (r == 9) {
        sec.transition_bars = sec.section_bars > 4 ? 4 : 2;
    } else {
        sec.transition_bars = 0;
    }
    sec.transition_kind = static_cast<int32_t>(s % 19u) + 1;
    // A handler that changes state leaves 0 here, so the next state's handler first runs with a
    // count of 1. Only the opening, run on from a new song, starts at 0.
    sec.sections_in_state += 1;
    if (sec.lead_layer != 0) {
        sec.lead_heard = 1;
        sec.lead_sections += 1;
    }
    // The lead and melody counts add up across gaps, while the arp and chord counts go back to 0
    // in a section without them and so measure unbroken runs.
    if (sec.melody_layer != 0) sec.melody_sections += 1;
    if (sec.arp_layer != 0) {
        vary_arp_section(e);
        sec.arp_heard = 1;
        sec.arp_sections += 1;
    } else {
        sec.arp_sections = 0;
    }
    if (sec.chord_layer != 0) {
        sec.chord_heard = 1;
        sec.chord_sections += 1;
    } else {
        sec.chord_sections = 0;
    }
}

}  // namespace

void advance_section(Engine& e) {
    // Has to come before the draw below: the record keeps the undrawn state, and starting from it
    // makes this same draw again.
    if (e.section.section_state == 0) song_code_song_begins(e);
    e.patterns.arp_mode_refresh = 0;
    rng_next(e);
    checkpoint(e, "advance_section.draw");
    switch (e.section.section_state) {
        case 0: state_new_song(e); break;
        case 1: state_opening(e); break;
        case 2: state_build(e); break;
        case 20: state_reentry(e); break;
        case 3: state_main(e); break;
        case 4: state_break(e); break;
        case 5: state_return(e); break;
        case 6: state_return_with_lead(e); break;
        default: break;
    }
    common_tail(e);
    checkpoint(e, "advance_section");
    if (e.observer) e.observer->section_advanced(e);
}

void choose_section_bars(Engine& e) {
    SectionState& sec = e.section;
    // The number of whole bars in 700000 samples. Sixteen steps of 5000 samples make a bar of
    // 80000, so n is 8. Tempo and meter have to be set by now, or the divisor could be zero.
    int32_t n = 700000 / (e.meter.bar_steps * e.clock.step_samples);
    const int32_t limit = 3 * n + 1;
    const uint32_t s = rng_next(e);
    if (n > 0) {
        // Adds 0 to n + 1 before halving, so the result runs from n / 2 to n: 4 to 8 when n is 8.
        n = (n + static_cast<int32_t>(s % (43u * static_cast<uint32_t>(n + 2))) / 43) / 2;
    }
    // The larger controls.count is, the fewer remainders pass this test and the next, and the more
    // often an uneven length survives.
    if (static_cast<uint32_t>(e.controls.count) < s % 127u) n = 2 * (n / 2);
    // Turns 3 into 4 and 7 into 8, while 5 and 6 fall to 4.
    if (static_cast<uint32_t>(e.controls.count) < s % 73u + 1u) n = 4 * ((n + 1) / 4);
    if (n > 18) n = 16;
    if (n > limit) n = limit;
    // Comes last, so even a very long bar gets three of them. The length ends up between 3 and 18,
    // and the inverse below cannot divide by zero.
    if (n < 3) n = 3;
    sec.section_bars = n;
    sec.section_bars_inverse = 1.0f / static_cast<float>(n);
    checkpoint(e, "choose_section_bars");
}

// Chooses by the same balance as the later opening sections, but with other odds and with the
// snare on offer. Bass and lead are in neither table; the state handlers bring those in.
void add_layer(Engine& e) {
    SectionState& sec = e.section;
    if (drum_count(sec) > pitched_count(sec)) {
        try_switch_on(e, [&sec](uint32_t s) -> uint16_t {
            const uint32_t k = s % 13u;
            if (k <= 2) return kMelody;
            if (k <= 5) return kChord;
            if (k <= 7) return (sec.arp_layer == 0 && sec.lead_layer == 0) ? kArp : 0;
            if (k <= 10) return kHat;
            return kClap;
        });
    } else {
        try_switch_on(e, [](uint32_t s) -> uint16_t {
            const uint32_t k = s % 14u;
            if (k <= 1) return kKick;
            if (k == 2) return kSnare;
            if (k <= 5) return kHat;
            if (k <= 8) return kClap;
            if (k <= 10) return kMelody;
            return kChord;
        });
    }
    // Cleared even when the nine attempts found no layer to switch on.
    sec.layer_change_bar = 0;
}

}  // namespace tavix
