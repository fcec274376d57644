/*
 * Picks delay lengths, channel mix and feedback for the lead, arp and chord echoes and writes them
 * to the engine's shared Echoes. Each design takes one random draw and reduces it by different
 * moduli, so its choices are all functions of the same number. It settles the delays in whole
 * steps first, then has the matching retime function turn them into samples, and only then derives
 * the feedback, which depends on those lengths. The tempo and bar length must already be set in
 * the engine.
 */
#include "design/echo_design.h"

#include <cmath>

#include "engine/engine.h"
#include "engine/exact_math.h"

namespace tavix {

namespace {

// Converts a delay in steps to samples with 16-bit wrap. A length that lands on 65534 or 65535
// is shortened by one step (or set to 65533 when that step is the whole length).
void retime(int32_t& steps, uint16_t& length, int32_t step_samples) {
    // The unsigned product keeps its low 16 bits: 12 steps of 5512 samples make 66144, which is
    // stored as 608.
    uint16_t len =
        static_cast<uint16_t>(static_cast<uint32_t>(steps) * static_cast<uint32_t>(step_samples));
    if (len > 65533) {
        len = static_cast<uint16_t>(len - static_cast<uint16_t>(step_samples));
        if (len == 0) {
            len = 65533;
        } else {
            // The caller's step count shrinks too, so a later retime starts from the shortened
            // delay. With 2 steps of 32767 samples, 65534 becomes 32767 and 1 step.
            steps -= 1;
        }
    } else if (len < 4) {
        len = 4;
    }
    length = len;
}

// The feedback gain that makes an echo of `length` samples fall by 40 dB in x seconds.
float decay_feedback(int32_t length, double x, double limit) {
    // In x seconds the signal makes 44100 * x / length passes, and g to that power is 0.01. For
    // 22050 samples and 2 seconds, g is 0.01^0.25, about 0.316. Short delays push g towards 1,
    // where the limit takes over.
    const double g = cr_pow(0.01, static_cast<double>(length) / (44100.0 * x));
    return static_cast<float>(g > limit ? limit : g);
}

// The lead's decay time is formed in float: the scaled draw rounded once, then squared and
// offset in single precision.
float lead_decay_seconds(uint32_t r) {
    const float scaled = static_cast<float>(static_cast<double>(r) * 8e-10);
    const float squared = scaled * scaled;
    return squared + 2.0f;
}

// The arp's and the chord's decay times: x = (r * scale)^2 + offset, all in double.
double decay_seconds(uint32_t r, double scale, double offset) {
    const double scaled = static_cast<double>(r) * scale;
    return scaled * scaled + offset;
}

}  // namespace

// Reads the step counts already stored in Echoes, so they must be written before this call.
void retime_lead_echo(Engine& e) {
    Echoes& x = e.echoes;
    retime(x.lead_echo_steps_left, x.lead_echo_len_left, e.clock.step_samples);
    retime(x.lead_echo_steps_right, x.lead_echo_len_right, e.clock.step_samples);
}

void retime_arp_echo(Engine& e) {
    retime(e.echoes.arp_echo_steps, e.echoes.arp_echo_len, e.clock.step_samples);
}

void retime_chord_echo(Engine& e) {
    Echoes& x = e.echoes;
    retime(x.chord_echo_steps_left, x.chord_echo_len_left, e.clock.step_samples);
    retime(x.chord_echo_steps_right, x.chord_echo_len_right, e.clock.step_samples);
}

void design_lead_echo(Engine& e) {
    Echoes& x = e.echoes;
    const uint32_t r = rng_next(e);
    const int32_t s_len = e.clock.step_samples;
    const int32_t b = e.meter.bar_steps;
    const int32_t m = 65534 / s_len;
    int32_t ls = m;
    int32_t rs = m;
    // A step longer than 65534 samples gives m = 0, which would be a zero divisor below. Both
    // sides then stay at 0 steps and retime gives them 4 samples.
    if (m != 0) {
        const uint32_t um = static_cast<uint32_t>(m);
        // Gives 0 to m - 1, and the cases below add the missing 1. With 5512 samples per step m is
        // 11, so r = 1000 gives 164 / 19 = 8, and the default case sets both sides to 9 steps.
        ls = static_cast<int32_t>((r % (19u * um)) / 19u);
        // For odd draws, folds long delays into 1 to 3, but spares b - 1, which becomes a full bar
        // once 1 is added.
        if (ls > 3 && (r & 1u) && ls != b - 1) ls = ls % 3 + 1;
        switch (r % 5u) {
            case 1:
                ls += 1;
                // The two sides together fill one bar unless the remainder exceeds m. With b = 16
                // and m = 11, 6 steps pair with 10, but 4 would need 12, so both sides get 4.
                rs = (b - ls > m) ? ls : b - ls;
                break;
            case 2: {
                const int32_t t = ls + 1;
                if (b - t > m) {
                    ls = rs = t;
                } else {
                    ls = b - t;
                    rs = t;
                }
                break;
            }
            case 3:
                ls += 1;
                rs = static_cast<int32_t>((r % (21u * um)) / 21u);
                if (rs > 3 && r % 9u < 5u) ls = ls % 3 + 1;
                rs += 1;
                break;
            default:
                ls += 1;
                rs = ls;
                break;
        }
    }
    x.lead_echo_steps_left = ls;
    x.lead_echo_steps_right = rs;
    retime_lead_echo(e);

    const double s = static_cast<double>(r % 201u) * 0.005;
    if (s > 0.5) {
        x.lead_echo_same = 1.0f;
        x.lead_echo_in_left = x.lead_echo_in_right = 0.7079f;
    } else {
        x.lead_echo_same = static_cast<float>(s);
        uint32_t p = r % 101u;
        // Moves the middle of the range outwards, leaving p in 0 to 24 or 75 to 100: 40 becomes 15
        // and 60 becomes 85.
        if (p > 24 && p < 76) p = p < 50 ? p - 25 : p + 25;
        x.lead_echo_in_left = e.spectral.pan_left_table[p];
        x.lead_echo_in_right = e.spectral.pan_right_table[p];
    }
    x.lead_echo_cross = static_cast<float>(1.0 - x.lead_echo_same);

    // Both sides share one feedback gain, based on their mean length.
    const int32_t n = (x.lead_echo_len_left + x.lead_echo_len_right) / 2;
    x.lead_echo_feedback = decay_feedback(n, lead_decay_seconds(r), 0.9);
    checkpoint(e, "design_lead_echo");
}

void design_arp_echo(Engine& e) {
    Echoes& x = e.echoes;
    const uint32_t r = rng_next(e);
    const int32_t b = e.meter.bar_steps;
    const int32_t m = 65534 / e.clock.step_samples;
    int32_t steps = m;
    if (m != 0) {
        steps = static_cast<int32_t>((r % (19u * static_cast<uint32_t>(m))) / 19u);
        if (steps > b - 1) steps = steps % b;
        // About three quarters of the zero results are drawn again as 1 to b - 1, which needs a
        // bar of at least 2 steps. With b = 16 and m = 11, r = 214 first gives 0, then 214 % 15 +
        // 1 = 5, stored as 6 steps.
        if (steps < 1 && r % 47u < 35u) {
            steps = static_cast<int32_t>(r % static_cast<uint32_t>(b - 1)) + 1;
        }
    }
    x.arp_echo_steps = steps + 1;
    retime_arp_echo(e);

    const uint32_t d = r % 10u;
    const double a = static_cast<double>(r % 101u) * 0.002;
    double same;
    // The same-side share ends up either between 0 and 0.1 or between 0.9 and 1, so the feedback
    // is nearly all crossed or nearly all straight.
    if (d <= 5) {
        same = a > 0.1 ? 0.0 : a;
    } else {
        same = a + 0.9 > 1.0 ? 1.0 : a + 0.9;
    }
    x.arp_echo_same = static_cast<float>(same);
    x.arp_echo_cross = static_cast<float>(1.0 - x.arp_echo_same);
    const bool input_same = d == 4 || d == 5 || d == 9;
    x.arp_echo_in_same = input_same ? 1.0f : 0.0f;
    x.arp_echo_in_cross = input_same ? 0.0f : 1.0f;

    x.arp_echo_feedback = decay_feedback(x.arp_echo_len, decay_seconds(r, 7.7e-10, 2.0), 0.92);
    checkpoint(e, "design_arp_echo");
}

void design_chord_echo(Engine& e) {
    Echoes& x = e.echoes;
    const uint32_t r = rng_next(e);
    const int32_t m = 65534 / e.clock.step_samples;
    int32_t ls = m;
    int32_t rs = m;
    // m - 2 serves as a divisor, so it must be positive. The draws then span 2 to m - 1 steps; a
    // smaller m is used as it stands.
    if (m > 2) {
        const uint32_t um = static_cast<uint32_t>(m - 2);
        ls = static_cast<int32_t>((r % (59u * um)) / 59u) + 2;
        rs = static_cast<int32_t>((r % (79u * um)) / 79u) + 2;
    }
    x.chord_echo_steps_left = ls;
    x.chord_echo_steps_right = rs;
    retime_chord_echo(e);

    // The cast comes before the subtraction so that the result can go negative. Eleven of the 21
    // residues end at 0, and the rest give shares of 0.02 to 0.2.
    int32_t t = static_cast<int32_t>(r % 21u) - 10;
    if (t < 0) t = 0;
    x.chord_echo_same = static_cast<float>(t * 0.02);
    x.chord_echo_cross = static_cast<float>(1.0 - x.chord_echo_same);

    const int32_t n = (x.chord_echo_len_left + x.chord_echo_len_right) / 2;
    x.chord_echo_feedback = decay_feedback(n, decay_seconds(r, 7.2e-10, 3.0), 0.9);
    checkpoint(e, "design_chord_echo");
}

}  // namespace tavix
