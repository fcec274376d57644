/*
 * Picks the pitch of the arp's motif steps, starts and releases its notes, and brings its samples
 * into the mix. The note functions only change fields of `e.arp`; the kernel acts on them at the
 * next sample it renders. Output reaches the mix one sample at a time through render_arp, or as a
 * run already rendered into an ArpDryRun.
 */
#include "synth/arp.h"

#include <algorithm>
#include <cmath>

#include "engine/engine.h"
#include "synth/arp_kernel.h"
#include "synth/filter_tan.h"
#include "synth/ladder.h"
#include "synth/pow2.h"
#include "engine/clones.h"
#include "synth/wavetable.h"

namespace tavix {

using namespace arp_kernel;

// Each 7 added to a negative degree lowers the octave, down to 0 at most; degrees above 12 drop by
// 7 with the octave kept. So -3 reads ratio 4 in octave 2, and 9 reads ratio 2 in octave 4.
double arp_step_freq(const Engine& e, int32_t p) {
    int32_t d = pattern_get(e.patterns.arp_degrees, p) + e.patterns.arp_transpose;
    int32_t o = 3;
    while (d < 0) {
        d += 7;
        if (o > 0) o -= 1;
    }
    while (d > 12) d -= 7;
    if (d > 7) {
        d -= 7;
        o = 4;
    }
    return static_cast<double>(e.scale.scale_ratios[d]) * e.tuning.octave_freqs[o];
}

void arp_note_on(Engine& e) {
    ArpVoice& a = e.arp;
    a.arp_active = 1;
    a.arp_note_freq = arp_step_freq(e, e.patterns.arp_pos);
    a.arp_inc = static_cast<float>(a.arp_note_freq * kWaveIncPerHz);
    // This test comes before the flip below, which would turn a level of 0 into 1.1.
    if (a.arp_env < 0.04) a.arp_phase = 0.0f;
    a.arp_filter_env = 1.0;
    // The attack's gain is 1.1 minus the level, so a decay level of 0.3 becomes 0.8 and the gain
    // carries on from 0.3.
    if (a.arp_env_stage != kAdrAttack) a.arp_env = 1.1 - a.arp_env;
    a.arp_env_stage = kAdrAttack;
}

void arp_glide(Engine& e) {
    const PatternStore& ps = e.patterns;
    // With start 4 and length 8, `last` is 10: position 10 moves to 11, and 11 wraps to 4.
    const int32_t last = ps.arp_window_start + ps.arp_window_length - 2;
    const int32_t p = ps.arp_pos > last ? ps.arp_window_start : ps.arp_pos + 1;
    e.arp.arp_glide_freq = arp_step_freq(e, p);
    e.arp.arp_glide_inc = static_cast<float>(e.arp.arp_glide_freq * kWaveIncPerHz);
}

void arp_release(Engine& e) { e.arp.arp_env_stage = kAdrRelease; }

void arp_set_gate(Engine& e) {
    e.arp.arp_gate_samples = gate_samples(e.render, e.clock, e.arp.arp_gate_fraction);
}

void render_arp(Engine& e) {
    RenderState& r = e.render;
    const SampleClock c{r.step_sample, r.step_phase, r.bar_phase, r.section_phase};
    float out_left, out_right;
    arp_run(e.arp, e.arp.arp_wave, e.spectral, &c, &r.mix_left, &r.mix_right, &r.reverb_send,
            &out_left, &out_right, 1);
}

TAVIX_RENDER_RUN void render_arp_mix_run(Engine& e, const ArpDryRun& arp, float* mix_left,
                                         float* mix_right, float* send, int n) {
    using namespace lanes;
    const ArpState& a = e.arp;
    const int m = std::min(arp.sounding, n);
    int k = 0;
    // arp_mix in four lanes, each lane's operations those of its sample.
    for (; k + kWidth <= m; k += kWidth) {
        store(mix_left + k, load(mix_left + k) + load(arp.left + k));
        store(mix_right + k, load(mix_right + k) + load(arp.right + k));
        // The sum is formed in double and then narrowed, as in arp_mix, so a sample's result does
        // not depend on which loop handles it.
        store(send + k, to_float(to_double(load(send + k)) +
                                 to_double(load(arp.out + k)) * static_cast<double>(a.arp_send)));
    }
    for (; k < m; ++k) {
        arp_mix(a, arp.out[k], arp.left[k], arp.right[k], mix_left[k], mix_right[k], send[k]);
    }
}

// Successors form closed cycles in which one sweep starts where the previous one ended: mode 7
// rises from -1.5 to 2.1 octaves and mode 8 goes on from 2.1. Modes outside a cycle return
// themselves.
int32_t arp_mode_successor(int32_t mode) {
    switch (mode) {
        case 7:
            return 8;
        case 8:
            return 7;
        case 9:
            return 10;
        case 10:
            return 11;
        case 11:
            return 9;
        case 12:
            return 13;
        case 13:
            return 14;
        case 14:
            return 15;
        case 15:
            return 12;
        case 17:
            return 18;
        case 18:
            return 17;
        case 19:
            return 20;
        case 20:
            return 21;
        case 21:
            return 19;
        case 22:
            return 23;
        case 23:
            return 24;
        case 24:
            return 25;
        case 25:
            return 22;
        case 29:
            return 30;
        case 30:
            return 29;
        case 32:
            return 33;
        case 33:
            return 32;
        default:
            return mode;
    }
}

void arp_hold_successor(Engine& e) {
    e.arp.arp_filter_mode = arp_mode_successor(e.arp.arp_filter_mode);
}

}  // namespace tavix
