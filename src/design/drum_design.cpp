#include "design/drum_design.h"

#include <cmath>
#include <cstring>

#include "design/float_rounding.h"
#include "design/lanes.h"
#include "design/spectral.h"
#include "engine/constants.h"
#include "engine/engine.h"
#include "engine/exact_math.h"

namespace tavix {

namespace {

// r as a fraction of 2^32: the single-precision value of 2.3283e-10, as in every voice design.
constexpr double kUnit = static_cast<double>(2.3283e-10f);
constexpr double kPhaseScale = 1.462918e-9;  // r as an angle over 2 pi
constexpr double kPeakScale = 2.3283e-11;    // one peak deposit, below 0.1
constexpr double kMs = static_cast<double>(0.00100000005f);

// The 4096-point bin of a frequency in Hz.
inline int32_t bin(uint32_t hz) {
    return static_cast<int32_t>(static_cast<double>(static_cast<int64_t>(hz) * 2048) / 22050.0);
}

inline float random_phase(uint32_t r) {
    return static_cast<float>(static_cast<double>(r) * kPhaseScale - 1.0);
}

// Samples of a duration drawn in milliseconds.
inline int32_t ms_samples(uint32_t ms) {
    return static_cast<int32_t>(static_cast<double>(ms) * 44100.0 * kMs);
}

// One peak cluster: deposits of random size at random bins around a centre until the amount is
// spent. `index` maps the draw to a bin; bins outside 0..limit-1 are skipped, the draw still
// counts. The amount and the deposits are single precision, which fixes the number of draws.
template <typename Index>
void peak_cluster(Engine& e, float* m, float amount, int32_t limit, Index index) {
    while (amount > 0.0f) {
        const uint32_t r = rng_next(e);
        const float g = static_cast<float>(static_cast<double>(r) * kPeakScale);
        amount = amount - g;
        const int64_t k = index(r);
        if (k >= 0 && k < limit) m[k] = m[k] + g;
    }
}

// The four decay shapes of u = 1 - n/D, chosen by the two lowest bits of a draw; for one
// sample (double) or two (Double2).
template <typename T>
inline T decay_shape(uint32_t shape, T u) {
    switch (shape) {
        case 0: {
            const T s = u * u * (3.0 - 2.0 * u);
            return s * s;
        }
        case 1:
            return u * u * (3.0 - 2.0 * u);
        case 2:
            return u * u;
        default:
            return u;
    }
}

inline void scale(float* a, int32_t n, double g) { a[n] = static_cast<float>(a[n] * g); }

// Copies n floats from src to the table dst that lies after it in the voice record, last float
// first. The tables lie 8 bytes off a multiple of 4096 bytes apart, and a forward copy would
// make nearly every load wait on the store just before it (4K aliasing); a backward copy runs
// three times faster.
void copy_to_later_table(float* dst, const float* src, int32_t n) {
    for (int32_t i = n - 1; i >= 0; --i) dst[i] = src[i];
}

// a[n] (and b[n] when given) times gain(n) for n = 0..count-1. The gain is a generic lambda of
// the sample index as a double, evaluated for two samples at once in Double2 lanes, each lane
// giving the double the single-sample form gives, so every sample is scaled as scale() does.
template <typename Gain>
void apply_gain(float* a, float* b, int32_t count, Gain gain) {
    int32_t n = 0;
    Double2 index = {0.0, 1.0};
    for (; n + 1 < count; n += 2, index += 2.0) {
        const auto g = gain(index);
        store_floats(a + n, load_floats(a + n) * g);
        if (b) store_floats(b + n, load_floats(b + n) * g);
    }
    for (; n < count; ++n) {
        const double g = gain(static_cast<double>(n));
        scale(a, n, g);
        if (b) scale(b, n, g);
    }
}

// Attack ramp (n/A)^2 over the first A samples of each table.
void attack(float* a, float* b, int32_t length) {
    const double len = length;
    apply_gain(a, b, length, [&](auto n) {
        const auto x = n / len;
        return x * x;
    });
}

// The truncating decay: shape over D samples, silence up to `end`.
void decay_cut(float* a, float* b, uint32_t shape, int32_t d, int32_t end) {
    const double dd = d;
    apply_gain(a, b, d, [&](auto n) { return decay_shape(shape, 1.0 - n / dd); });
    for (int32_t n = d; n < end; ++n) {
        a[n] = 0.0f;
        if (b) b[n] = 0.0f;
    }
}

// The held decay: the shape falls to the floor f over D samples.
void decay_to_floor(float* a, float* b, uint32_t shape, int32_t d, float f) {
    const double dd = d;
    const double floor = f;
    apply_gain(a, b, d,
               [&](auto n) { return floor + (1.0 - floor) * decay_shape(shape, 1.0 - n / dd); });
}

// Darkening one-pole low-pass: unfiltered at the onset, the coefficient gliding to 1 - q(D-1)/D
// over D samples and staying there up to `end`.
void darken(float* a, float* b, double q, int32_t d, int32_t end) {
    double pa = 0.0;
    double pb = 0.0;
    double c = 1.0;
    for (int32_t n = 0; n < end; ++n) {
        if (n < d) c = 1.0 - n * q / d;
        a[n] = static_cast<float>(c * a[n] + (1.0 - c) * pa);
        pa = a[n];
        b[n] = static_cast<float>(c * b[n] + (1.0 - c) * pb);
        pb = b[n];
    }
}

// Sum and difference of the two transform outputs: equal channels below the decorrelation
// point, increasingly different above it.
constexpr double kSideScale = 0.35397288;

}  // namespace

void design_snare(Engine& e) {
    SnareVoice& v = e.snare;
    float* m = v.snare_left;
    float* phi = v.snare_right;

    const uint32_t r1 = rng_next(e);
    const int32_t b0 = bin(r1 % 61u + 60u);
    const int32_t b1 = bin(r1 % 61u + 160u);
    const int32_t b2 = bin(r1 % 81u + 240u);
    const int32_t b3 = bin(r1 % 361u + 360u);
    const int32_t b4 = bin(r1 % 401u + 900u);
    const int32_t b5 = bin(r1 % 601u + 1300u);
    const int32_t b6 = bin(r1 % 4301u + 2900u);
    const int32_t b7 = bin(r1 % 4001u + 8000u);

    const uint32_t r2 = rng_next(e);
    const float t0 = static_cast<float>(static_cast<double>(r2) * kUnit);
    const float slope = static_cast<float>(t0 * 7e-11 + 5e-12);
    const float a1 = static_cast<float>((r2 % 11u) * 0.1 + 0.5);
    const float a2 = static_cast<float>((r2 % 21u) * 0.05 + 0.5);
    const float a3 = static_cast<float>((r2 % 121u) * 0.004);
    const float a4 = static_cast<float>((r2 % 137u) * 0.0008);
    const float a5 = static_cast<float>((r2 % 117u) * 0.01);
    const float a6 = static_cast<float>((r2 % 59u) * 0.02);

    for (int32_t k = 0; k < b0; ++k) m[k] = phi[k] = 0.0f;

    // Noise floor: flat, a step up, a rising slope, a falling one and a fading top band.
    for (int32_t k = b0; k < 1536; ++k) {
        const double r = rng_next(e);
        double mag;
        if (k < b4) {
            mag = r * 2.3283e-12;
        } else if (k < b5) {
            mag = r * 1e-11;
        } else if (k < b6) {
            mag = (static_cast<double>(k - b5) * slope / (b6 - b5) + 2.3283e-12) * r;
        } else if (k < b7) {
            mag = ((1.0 - static_cast<double>(k - b6) / (b7 - b6)) * 1.7e-11 + 2.3283e-13) * r;
        } else {
            mag = (1.0 - static_cast<double>(k - b7) / (1536 - b7)) * 2.3283e-12 * r;
        }
        m[k] = static_cast<float>(mag);
        phi[k] = random_phase(rng_next(e));
    }

    struct Cluster {
        float amount;
        int32_t centre;
        uint32_t spread;
        int32_t offset;
    };
    const Cluster clusters[6] = {{a1, b1, 9, 4},   {a2, b2, 9, 4},   {a3, b3, 17, 7},
                                 {a4, b4, 27, 14}, {a5, b5, 63, 29}, {a6, b6, 193, 47}};
    for (const Cluster& c : clusters) {
        peak_cluster(e, m, c.amount, 1536, [&](uint32_t r) {
            return static_cast<int64_t>(r % c.spread) + c.centre - c.offset;
        });
    }

    const uint32_t mode = e.rng_state;
    if (mode % 5u >= 3u) {
        // Mono. Bin 2048 is part of the half spectrum: it is cleared with the top bins so that
        // nothing of the previous snare's samples becomes a Nyquist tone.
        for (int32_t k = 1536; k < 2048; ++k) m[k] = 0.0f;
        m[2048] = phi[2048] = 0.0f;
        synthesize_half_spectrum(e, 12, m, phi);
        copy_to_later_table(phi, m, 4096);
    } else {
        // Stereo: a conjugate mirror below the split, above it a mirror whose phase offset grows
        // with frequency, so that the imaginary output becomes a decorrelated second channel.
        const int32_t split = (mode & 1u) ? b2 : b3;
        for (int32_t k = 1536; k <= 2561; ++k) m[k] = phi[k] = 0.0f;
        for (int32_t k = 0; k < split; ++k) {
            m[4096 - k] = m[k];
            phi[4096 - k] = -phi[k];
        }
        for (int32_t k = split; k < 1536; ++k) {
            m[4096 - k] = m[k];
            const uint32_t r = rng_next(e);
            const double d =
                (static_cast<double>(r) * kPhaseScale - static_cast<double>(kPi)) * k / b4;
            phi[4096 - k] = static_cast<float>(phi[k] + d);
        }
        synthesize_full_spectrum(e, 12, m, phi);
        for (int32_t n = 0; n < 4096; ++n) {
            const double x = m[n];
            const double y = phi[n];
            m[n] = static_cast<float>((x + y) * kSideScale);
            phi[n] = static_cast<float>((x - y) * kSideScale);
        }
    }
    float* left = v.snare_left;
    float* right = v.snare_right;

    attack(left, right, static_cast<int32_t>((rng_next(e) % 43u + 3u) * 44100u / 10000u));

    const int32_t d = ms_samples(rng_next(e) % 106u + 35u);
    if (d > 4096) {
        extend_snare_loop(e);
        v.snare_length = 8192;
    } else {
        v.snare_length = 4096;
    }

    const uint32_t rd = rng_next(e);
    const uint32_t shape = rd % 4u;
    if (rd >= 2147483648u) {
        decay_cut(left, right, shape, d, v.snare_length);
    } else {
        // Held tail: the decay falls to a floor that then fades linearly to the table end.
        if (v.snare_length < 8192) {
            extend_snare_loop(e);
            v.snare_length = 8192;
        }
        const float f = static_cast<float>(rd * 3.4924596548e-11 + 0.02);
        if (shape == 3) {
            const double dd = d;
            apply_gain(left, right, d, [&](auto n) { return 1.0 - n * (1.0 - f) / dd; });
        } else {
            decay_to_floor(left, right, shape, d, f);
        }
        const int32_t tail = 8192 - d;
        const double tl = tail;
        const double floor = f;
        apply_gain(left + d, right + d, tail, [&](auto n) { return (1.0 - n / tl) * floor; });
    }

    const double q = 1.0 - (rng_next(e) & 0x7d0u) * (1.0 / 44100.0);
    darken(left, right, q, d, v.snare_length);

    // Optional bit reduction: quantised to 1/Q and held over four samples.
    const uint32_t rb = rng_next(e);
    if (rb % 7u == 0u) {
        static constexpr double kSteps[3] = {8.0, 16.0, 32.0};
        const double steps = kSteps[rb % 3u];
        for (float* a : {left, right}) {
            for (int32_t n = 0; n < v.snare_length; n += 4) {
                const int32_t level = static_cast<int32_t>(a[n] * steps + 64.0);
                a[n] = static_cast<float>((level - 64) / steps);
                a[n + 1] = a[n + 2] = a[n + 3] = a[n];
            }
        }
    }

    // Soft knee above 1 (towards 2), hard limit below -1. Nearly all samples lie within
    // [-1, 1]; four at a time are passed over when they all do.
    for (float* a : {left, right}) {
        for (int32_t n = 0; n < v.snare_length; n += 4) {
            if (all_within_unit(a + n)) continue;
            for (int32_t i = n; i < n + 4; ++i) {
                const double x = a[i];
                if (x > 1.0) {
                    a[i] = static_cast<float>((x - 1.0) * (1.0 / x) + 1.0);
                } else if (x < -1.0) {
                    a[i] = -1.0f;
                }
            }
        }
    }

    v.snare_end = v.snare_length - 1;
    v.snare_ghost_gain = static_cast<float>((rb % 5001u + 800u) * 0.0001);
    const uint32_t send = rb % 271u;
    v.snare_send = send < 200u ? 0.0f : static_cast<float>(0.7079 - (send - 200u) * 0.006);
    checkpoint(e, "design_snare");
}

namespace {

// The hats' decay of `len` samples: truncating in one case of four, otherwise falling to a
// floor with a linear tail. Returns the floor of a held tail, or 0.
float hat_decay(float* a, uint32_t r, int32_t d, int32_t len, bool halve_held) {
    const uint32_t shape = r % 4u;
    if (r > 3221225472u) {
        decay_cut(a, nullptr, shape, d, len);
        return 0.0f;
    }
    if (halve_held) d = d / 2;
    const float f = static_cast<float>(r * 3.4924596548e-11 + 0.02);
    decay_to_floor(a, nullptr, shape, d, f);
    const int32_t tail = len - d;
    const double tl = tail;
    const double floor = f;
    apply_gain(a + d, nullptr, tail, [&](auto n) { return (1.0 - n / tl) * floor; });
    return f;
}

}  // namespace

void design_hat(Engine& e) {
    HatVoice& v = e.hat;
    float* m = v.hat_short;
    float* phi = v.hat_long;

    const uint32_t r1 = rng_next(e);
    const int32_t h0 = bin(r1 % 241u + 90u);
    const int32_t h1 = bin(r1 % 237u + 210u);
    const int32_t h2 = bin(r1 % 341u + 460u);
    const int32_t h3 = r1 % 3u == 0u ? bin(r1 % 1801u + 860u) : bin(r1 % 1801u + 1400u);
    const int32_t h4 = bin(r1 % 6001u + 7200u);

    for (int32_t k = 0; k < h0; ++k) m[k] = phi[k] = 0.0f;
    // Noise rising steeply to the corner h4, falling above it.
    for (int32_t k = h0; k < h4; ++k) {
        const double r = rng_next(e);
        const double x = static_cast<double>(k) / h4;
        const double s = x * x * (3.0 - 2.0 * x);
        m[k] = static_cast<float>(r * (s * s) * 1e-10);
        phi[k] = random_phase(rng_next(e));
    }
    for (int32_t k = h4; k <= 2048; ++k) {
        const double r = rng_next(e);
        const double y = static_cast<double>(h4) / k;
        m[k] = static_cast<float>(r * (y * y) * 2e-10);
        phi[k] = random_phase(rng_next(e));
    }

    const uint32_t rc = e.rng_state;
    const float c1 = static_cast<float>((rc % 107u) * 0.00471);
    const float c2 = static_cast<float>((rc % 91u) * 0.00555);
    const float c3 = static_cast<float>((rc % 79u) * 0.00641);
    const float c4 = static_cast<float>((rc % 47u) * 0.01086);
    const uint32_t uh1 = static_cast<uint32_t>(h1);
    peak_cluster(e, m, c1, 4096,
                 [&](uint32_t r) { return static_cast<int64_t>(r % uh1) + h0 - 9; });
    peak_cluster(e, m, c2, 4096,
                 [&](uint32_t r) { return static_cast<int64_t>(r % 19u) + h1 - 5; });
    peak_cluster(e, m, c3, 4096,
                 [&](uint32_t r) { return static_cast<int64_t>(r % 25u) + h2 - 8; });
    peak_cluster(e, m, c4, 4096,
                 [&](uint32_t r) { return static_cast<int64_t>(r % 47u) + h3 - 9; });

    synthesize_half_spectrum(e, 12, m, phi);
    // The long table is four periods of the short one.
    copy_to_later_table(v.hat_long, v.hat_short, 4096);
    std::memcpy(v.hat_long + 4096, v.hat_long, 4096 * sizeof(float));
    std::memcpy(v.hat_long + 8192, v.hat_long, 8192 * sizeof(float));

    // The clap's first two peak clusters work with the floor of the last held hat decay.
    v.hat_carry_amount_1 = 0.0f;
    v.hat_carry_amount_2 = 0.0f;
    auto carry = [&](float f) {
        if (f > 0.0f) {
            v.hat_carry_amount_1 = f;
            v.hat_carry_amount_2 = static_cast<float>(1.0 - f);
        }
    };

    attack(v.hat_short, nullptr, static_cast<int32_t>((rng_next(e) % 13u + 2u) * 44100u / 10000u));
    int32_t d = ms_samples(rng_next(e) % 106u + 35u);
    if (d > 4096) d = 4096;
    carry(hat_decay(v.hat_short, rng_next(e), d, 4096, true));

    attack(v.hat_long, nullptr, static_cast<int32_t>((rng_next(e) % 13u + 2u) * 44100u / 10000u));
    d = ms_samples(rng_next(e) % 306u + 65u);
    const uint32_t rl = rng_next(e);
    carry(hat_decay(v.hat_long, rl, d, 16384, false));
    v.hat_soft_gain = static_cast<float>((rl % 5801u + 2200u) * 0.0001);
    checkpoint(e, "design_hat");
}

namespace {

// 2 pi f / 44100 with the reciprocal in extended precision.
inline double oscillator_step(float hz) {
    return static_cast<double>(static_cast<long double>(kTwoPi) * hz * (1.0L / 44100.0L));
}

// The per-sample factor that reaches x after n samples.
inline double reach(double x, double n) { return cr_pow(x, 1.0 / n); }

}  // namespace

void design_kick(Engine& e) {
    KickVoice& k = e.kick;
    const uint32_t r = rng_next(e);
    const float f = static_cast<float>(r * 5e-9 + 29.0);
    k.kick_step = oscillator_step(f);
    const float ex = static_cast<float>((r % 11u + r % 13u) * 0.25 - 4.5);
    const double n = cr_pow(2.0, static_cast<double>(ex)) * 44100.0 * 0.75;
    k.kick_decay = reach(0.01, n);
    k.kick_fade_samples = static_cast<int32_t>((r % 21u + 4u) * 44100u / 10000u);
    k.kick_fade = reach(0.05, k.kick_fade_samples);
    uint32_t sweep_samples;
    switch (r % 4u) {
        case 2:
            k.kick_sweep = (r % 173u + 7u) * 0.1;
            sweep_samples = (r % 323u + 50u) * 44100u / 10000u;
            break;
        case 3:
            k.kick_sweep = (r % 373u + 10u) * 0.1;
            sweep_samples = (r % 123u + 20u) * 44100u / 10000u;
            break;
        default:
            k.kick_sweep = (r % 43u) * 0.1 + 0.2;
            sweep_samples = (r % 1593u + 140u) * 44100u / 10000u;
            break;
    }
    k.kick_sweep_decay = reach(0.01, sweep_samples);
    checkpoint(e, "design_kick");
}

void design_tom(Engine& e) {
    TomVoice& t = e.tom;
    const uint32_t r = rng_next(e);
    float f;
    double ex;
    if ((r & 1u) == 0u) {
        f = static_cast<float>(r % 561u + 340u);
        ex = (static_cast<int32_t>(r % 13u + r % 17u) - 60) * 0.1;
        t.tom_sweep = r % 15u + 2u;
    } else {
        f = static_cast<float>(r % 221u + 110u);
        ex = (static_cast<int32_t>(r % 13u + r % 19u) - 50) * 0.1;
        t.tom_sweep = r % 15u + 4u;
    }
    t.tom_step = oscillator_step(f);
    t.tom_decay = reach(0.01, cr_pow(2.0, ex) * 44100.0);
    t.tom_fade_samples = static_cast<int32_t>((r % 37u + 4u) * 44100u / 10000u);
    t.tom_fade = reach(0.05, t.tom_fade_samples);
    checkpoint(e, "design_tom");
}

void design_perc(Engine& e) {
    PercVoice& p = e.perc;
    const uint32_t r = rng_next(e);
    float f;
    double ex;
    if ((r & 1u) == 0u) {
        f = static_cast<float>(r % 221u + 64u);
        ex = (static_cast<int32_t>(r % 13u + r % 17u) - 60) * 0.1;
        p.perc_sweep = r % 9u + 1u;
    } else {
        f = static_cast<float>(r % 31u + 64u);
        ex = (static_cast<int32_t>(r % 43u) - 28) * 0.1;
        p.perc_sweep = (r % 25u + 9u) * 0.1;
    }
    p.perc_step = oscillator_step(f);
    p.perc_decay = reach(0.01, cr_pow(2.0, ex) * 44100.0);
    p.perc_fade_samples = static_cast<int32_t>((r % 27u + 6u) * 44100u / 10000u);
    p.perc_fade = reach(0.05, p.perc_fade_samples);
    p.perc_pitch_curve = 1.0;
    p.perc_pan = static_cast<float>((r % 331u) * 0.001 + 0.05);
    const int32_t d = static_cast<int32_t>(r % 521u) - 250;
    p.perc_send = d > 0 ? static_cast<float>(d * 0.001) : 0.0f;
    checkpoint(e, "design_perc");
}

void design_clap(Engine& e) {
    ClapVoice& v = e.clap;
    float* m = v.clap_left;
    float* phi = v.clap_right;

    for (int32_t k = 1536; k < 4096; ++k) m[k] = phi[k] = 0.0f;

    const uint32_t r1 = rng_next(e);
    const int32_t c0 = bin(r1 % 31u + 80u);
    const uint32_t p1 = r1 % 121u + 370u;
    const uint32_t p2 = r1 % 211u + p1 + 140u;
    const uint32_t p3 = r1 % 251u + p2 + 150u;
    const uint32_t p4 = r1 % 273u + p3 + 150u;
    const int32_t bp1 = bin(p1);
    const int32_t bp2 = bin(p2);
    const int32_t bp3 = bin(p3);
    const int32_t bp4 = bin(p4);
    const int32_t spans[3] = {bp1 - c0, bp2 - c0, bp3 - c0};
    const int32_t span = spans[r1 % 3u];
    const uint32_t w = (r1 % 63u) / 8u;
    const int32_t top = bin(r1 % 1941u + 750u);
    const double level = (r1 % 177u + 7u) * (w <= 1u ? 0.001 : 0.01);
    static constexpr int32_t kExponents[8] = {3, 3, 2, 2, 3, 3, 4, 4};
    const double ex = kExponents[w];

    for (int32_t k = 0; k < c0; ++k) m[k] = phi[k] = 0.0f;
    for (int32_t k = c0; k < top; ++k) {
        const double r = rng_next(e);
        const double x = static_cast<double>(k) / top;
        const double s = x * x * (3.0 - 2.0 * x);
        m[k] = scaled_power_float(r, s, ex, kUnit, level);
        phi[k] = random_phase(rng_next(e));
    }
    // Variants 0 and 1 have a peak around the corner; the five bins from the corner up get no
    // floor and keep what the tables held.
    int32_t start = top;
    if (w <= 1u) {
        const float amount = static_cast<float>((e.rng_state % 299u + 500u) * 0.02);
        peak_cluster(e, m, amount, 1536,
                     [&](uint32_t r) { return static_cast<int64_t>(r % 12u) + top - 7; });
        start = top + 5;
    }
    for (int32_t k = start; k < 1536; ++k) {
        const double r = rng_next(e);
        const double x = static_cast<double>(top) / k;
        const double s = x * x * (3.0 - 2.0 * x);
        m[k] = scaled_power_float(r, s, ex, kUnit, level);
        phi[k] = random_phase(rng_next(e));
    }

    // The first two clusters spend the amounts the hat design left; the last three start spent.
    const HatVoice& hat = e.hat;
    struct Cluster {
        float amount;
        uint32_t spread;
        int32_t base;
    };
    const Cluster clusters[5] = {{hat.hat_carry_amount_1, 7, c0 - 3},
                                 {hat.hat_carry_amount_2, 9, bp1 - 4},
                                 {0.0f, 10, bp2 - 5},
                                 {0.0f, 11, bp3 - 5},
                                 {0.0f, 8, bp4 - 4}};
    for (const Cluster& c : clusters) {
        peak_cluster(e, m, c.amount, 1536,
                     [&](uint32_t r) { return static_cast<int64_t>(r % c.spread) + c.base; });
    }

    // Mirror: identical channels below c0, fully decorrelated at the chosen peak.
    for (int32_t k = 0; k < c0; ++k) {
        m[4096 - k] = m[k];
        phi[4096 - k] = -phi[k];
    }
    for (int32_t k = c0; k < 1536; ++k) {
        m[4096 - k] = m[k];
        const uint32_t r = rng_next(e);
        phi[4096 - k] = static_cast<float>(
            phi[k] +
            (static_cast<double>(r) * kPhaseScale - static_cast<double>(kPi)) * (k - c0) / span);
    }
    synthesize_full_spectrum(e, 12, m, phi);

    float energy = 0.0f;
    for (int32_t n = 0; n < 4096; ++n)
        energy = static_cast<float>(energy + static_cast<double>(m[n]) * m[n]);
    const float mean = static_cast<float>(energy * (1.0 / 4096.0));
    float g = mean > 0.0f ? static_cast<float>(std::sqrt(static_cast<double>(mean))) : 1.0f;
    g = static_cast<float>(1.0 / g);
    if (g <= 0.0f) g = 1.0f;
    apply_gain(m, phi, 4096, [&](auto) { return static_cast<double>(g); });

    float* left = v.clap_left;
    float* right = v.clap_right;
    const uint32_t rm = rng_next(e);
    if (rm % 3u == 2u) {
        copy_to_later_table(right, left, 4096);
    } else {
        // Sum and difference, the sum on the left or on the right.
        float* sum = rm % 3u == 0u ? left : right;
        float* difference = rm % 3u == 0u ? right : left;
        for (int32_t n = 0; n < 4096; ++n) {
            const double x = left[n];
            const double y = right[n];
            sum[n] = static_cast<float>((x + y) * kSideScale);
            difference[n] = static_cast<float>((x - y) * kSideScale);
        }
    }

    // Loop extension to four periods entered through half-period splices.
    for (float* a : {left, right}) {
        for (int32_t n = 512; n < 3584; ++n) a[n + 4096] = a[n];
        for (int32_t i = 0; i < 512; ++i) {
            const double t = i * 0.001953125;
            a[4096 + i] =
                static_cast<float>(a[2048 + i] + (static_cast<double>(a[i]) - a[2048 + i]) * t);
        }
        for (int32_t i = 0; i < 512; ++i) {
            const double t = i * 0.001953125;
            const float s = static_cast<float>(
                a[3584 + i] + (static_cast<double>(a[1536 + i]) - a[3584 + i]) * t);
            a[3584 + i] = s;
            a[7680 + i] = s;
        }
        for (int32_t n = 0; n < 4096; ++n) a[8192 + n] = a[12288 + n] = a[4096 + n];
    }

    attack(left, right, static_cast<int32_t>((rm % 31u + 3u) * 44100u / 10000u));

    const uint32_t rl = rng_next(e);
    int32_t d = ms_samples(w <= 1u ? rl % 51u + 9u : rl % 91u + 20u);
    v.clap_length = d > 4096 ? 8192 : 4096;

    const uint32_t rd = rng_next(e);
    const uint32_t shape = rd % 4u;
    if (rd >= 2147483648u) {
        decay_cut(left, right, shape, d, v.clap_length);
    } else {
        v.clap_length = 16384;
        const float f = static_cast<float>(w <= 1u ? rd * 1.5e-11 + 0.02 : rd * 2.49e-11 + 0.02);
        decay_to_floor(left, right, shape, d, f);
        const int32_t tail = static_cast<int32_t>(rd % 5385u) + 10009 - 2 * d;
        const double tl = tail;
        const double floor = f;
        apply_gain(left + d, right + d, tail, [&](auto n) {
            const auto u = 1.0 - n / tl;
            return u * u * floor;
        });
        for (int32_t n = d + tail; n < 16384; ++n) left[n] = right[n] = 0.0f;
    }

    const uint32_t rq = rng_next(e);
    const double q = 1.0 - (rq & (w <= 1u ? 0x259u : 0xC80u)) * (1.0 / 44100.0);
    if (w <= 1u) d = d / 2;
    darken(left, right, q, d, v.clap_length);

    v.clap_end = v.clap_length - 1;
    v.clap_level = static_cast<float>((rq % 221u) * 0.001 + 0.21);
    v.clap_soft_level = static_cast<float>(((rq % 421u) * 0.001 + 0.07) * v.clap_level);
    const uint32_t pan = rq % 85u + 8u;
    v.clap_gain_left = e.spectral.pan_left_table[pan];
    v.clap_gain_right = e.spectral.pan_right_table[pan];
    checkpoint(e, "design_clap");
}

}  // namespace tavix
