/*
 * Draws the chord's wavetable, envelope, filter, placement, sends and gate from the engine's
 * random sequence. One draw feeds a group of parameters through different moduli, so the values of
 * a group are linked. make_gate_pattern takes a varying number of draws, and the code after it
 * reads the generator's state without drawing again, so it must stay behind that call. Adding,
 * dropping or moving a draw changes the values that follow.
 */
#include "design/chord_design.h"

#include "design/wave_recipes.h"
#include "engine/engine.h"

namespace tavix {

namespace {

// Random gate codes: mostly closed steps with short open runs, some opening for a whole step.
void make_gate_pattern(Engine& e, ChordVoice& c) {
    for (int32_t& entry : c.chord_gate_pattern) entry = 1;
    for (int32_t k = 0; k < 40;) {
        // One draw decides both whether step k closes and how far to hop: t = 7 closes it and
        // moves on 3 steps. Steps hopped over stay open.
        const uint32_t t = rng_next(e) % 17u;
        if (t < 13u) c.chord_gate_pattern[k] = 0;
        k += static_cast<int32_t>(t % 5u) + 1;
    }
    for (int32_t k = 1; k < 40; ++k) {
        if (c.chord_gate_pattern[k] > 0) {
            const uint32_t r = rng_next(e);
            // The pass runs left to right and checks the step before, so two codes of 2 never
            // stand side by side. Closed steps take no draw.
            if (r % 17u > 11u && c.chord_gate_pattern[k - 1] < 2) c.chord_gate_pattern[k] = 2;
        }
    }
}

}  // namespace

void design_chord(Engine& e) {
    ChordVoice& c = e.chord;
    const SpectralTables& tables = e.spectral;

    // Wavetable: the lead's recipes 0..5 with their full set of partials.
    const uint32_t r1 = rng_next(e);
    make_recipe_partials(e, c.chord_wave, c.chord_work, r1, static_cast<int32_t>(r1 % 6u), 160);
    finish_wavetable(e, c.chord_wave, c.chord_work);

    // Slow envelope; the release reaches 149677 ms, converted without integer overflow.
    const uint32_t r2 = rng_next(e);
    const int64_t a = r2 % 35u + 1;
    // The cube favours short attacks: a = 1 gives 41 tenths, a = 35 gives 42915.
    c.chord_attack = factor_after(0.09, samples_from_tenths(a * a * a + 40));
    const int64_t b = r2 % 37u + 1;
    c.chord_decay = factor_after(0.01, samples_from_ms(r2 % 1599u + b * b + 1000));
    // The range -10..110 is wider than the clip, so 0 and 100 each come from 11 of the 121
    // remainders. The sustain then gets a tiny minimum in place of zero.
    int32_t s = static_cast<int32_t>(r2 % 121u) - 10;
    if (s < 0) s = 0;
    if (s > 100) s = 100;
    c.chord_sustain = s * 0.01;
    if (c.chord_sustain < 1e-9) c.chord_sustain = 1e-9;
    const int64_t rel = r2 % 53u + 1;
    c.chord_release = factor_after(0.01, samples_from_ms(rel * rel * rel + 800));

    // Filter.
    const uint32_t r3 = rng_next(e);
    const float x = rng_unit(r3);
    const float cutoff_hz = static_cast<float>(160.0 * x * x + 200.0);
    c.chord_cutoff = cutoff_hz * static_cast<double>(kPi) / 44100.0;
    c.chord_damping = 1.0 - (r3 % 100u) * 0.0094;
    const double d = (r3 % 201u + 1) * 0.005;
    c.chord_filter_depth = d * (6.1 * d + 0.75);
    c.chord_filter_decay = factor_after(0.01, 120000);
    const double rate = (r3 % 69u) * 0.011;
    c.chord_lfo_inc = 512.0 / (44100.0 / (rate * rate + 0.017));
    c.chord_lfo_depth = (r3 % 124u + 15) * 0.016;
    // The cutoff reaches 280 Hz once x is about 0.707; from there the offset is smaller than the
    // depth.
    c.chord_lfo_offset = cutoff_hz >= 280.0f ? 0.7 * c.chord_lfo_depth : c.chord_lfo_depth;

    // Placement, sends and the gate's speeds, all from one value.
    const uint32_t r4 = rng_next(e);
    int32_t p = static_cast<int32_t>((r4 % 303u) / 3u);
    // Folds the outer positions inwards: 0..19 become 22..41 and 81..100 become 59..78, so the
    // table index stays within 20..80.
    if (p < 20) p += 22;
    if (p > 80) p -= 22;
    c.chord_pan_left = tables.pan_left_table[p];
    c.chord_pan_right = tables.pan_right_table[p];
    int32_t send = static_cast<int32_t>(r4 % 1001u) - 300;
    // Values from -300 to 99 move to 300..699, so the send ends up between 0.1 and 0.7.
    if (send < 100) send += 600;
    c.chord_send = static_cast<float>(send * 0.001);
    c.chord_delay_input = static_cast<float>((r4 % 252u) * 0.001 + 0.25);
    c.chord_echo_send = static_cast<float>((r4 % 301u) * 0.001 + 0.3);
    c.chord_gate_open = factor_after(0.01, samples_from_tenths(r4 % 125u + 40));
    const int64_t close = r4 % 131u;
    c.chord_gate_close = factor_after(0.01, samples_from_tenths(close * close + 420));
    // Remainders 0..200 of 701 end at a floor of zero, which is then raised to 1e-6.
    int32_t floor = static_cast<int32_t>(r4 % 701u) - 200;
    if (floor < 0) floor = 0;
    c.chord_gate_floor = floor * 0.001;
    if (c.chord_gate_floor < 1e-6) c.chord_gate_floor = 1e-6;
    c.chord_gate_threshold = static_cast<float>((r4 % 501u + 200) * 0.001);
    const double wander_rate = (r4 % 79u) * 0.017;
    c.chord_gate_lfo_inc = 2.0 * (wander_rate * wander_rate + 0.018) / 44100.0;
    c.chord_gate_wander = (r4 % 791u + 400) * 0.001;

    make_gate_pattern(e, c);

    // The rest follows from the last draw of the gate pattern.
    const uint32_t r = e.rng_state;
    const int32_t steps = e.meter.pattern_steps;
    c.chord_gate_length = 3;
    if (steps > 3) {
        // With 16 steps, r % 377 / 29 is 0..12 and the length 3..15, below the step count. The
        // condition above keeps the modulus from being zero.
        c.chord_gate_length =
            static_cast<int32_t>((r % (29u * static_cast<uint32_t>(steps - 3))) / 29u) + 3;
    }
    c.chord_gate_pos = 0;
    if (r % 17u < 9u) {
        c.chord_gate_mode = 2;
        c.chord_level = 0.125f;
    } else {
        c.chord_gate_mode = 0;
        c.chord_level = 0.1f;
    }
    c.chord_low_mix = static_cast<float>((r % 211u) * 0.001 + 0.05);
    c.chord_gate_fraction = static_cast<float>(r * 1.5522e-10 + 0.25);

    checkpoint(e, "design_chord");
}

}  // namespace tavix
