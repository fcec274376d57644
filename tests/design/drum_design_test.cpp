#include "design/drum_design.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "support/rng.h"
#include "support/sha256.h"

namespace tavix {
namespace {

using test::draws_between;
using test::rng_ahead;
using test::rng_back;

int32_t bin(uint32_t hz) {
    return static_cast<int32_t>(static_cast<double>(static_cast<int64_t>(hz) * 2048) / 22050.0);
}

// Runs one peak cluster on the bare generator: returns the state after it, counts deposits.
uint32_t spend(uint32_t state, float amount, int& deposits) {
    while (amount > 0.0f) {
        state = rng_step(state);
        amount -= static_cast<float>(static_cast<double>(state) * 2.3283e-11);
        ++deposits;
    }
    return state;
}

constexpr uint32_t kStatesStart = 7u;
constexpr int kStates = 120;

uint32_t nth_state(int i) { return rng_ahead(kStatesStart * 2654435761u + 17u * i, 3); }

// The snare's draws: 2 + 2 (1536 - b0) + deposits + (stereo) (1536 - split) + 5, with the
// deposits followed independently on the generator. The channel rule and the length rule come
// along: a mono snare has equal channels; the length follows the decay draws.
TEST(DrumDesign, SnareDrawsChannelsAndLength) {
    int mono_count = 0;
    for (int i = 0; i < kStates; ++i) {
        auto e = make_engine();
        const uint32_t s0 = nth_state(i);
        e->rng_state = s0;
        design_snare(*e);

        const uint32_t r1 = rng_step(s0);
        const uint32_t r2 = rng_step(r1);
        const int32_t b0 = bin(r1 % 61u + 60u);
        const int32_t b2 = bin(r1 % 81u + 240u);
        const int32_t b3 = bin(r1 % 361u + 360u);
        uint32_t s = rng_ahead(r2, 2 * (1536 - b0));
        int deposits = 0;
        const float amounts[6] = {
            static_cast<float>((r2 % 11u) * 0.1 + 0.5), static_cast<float>((r2 % 21u) * 0.05 + 0.5),
            static_cast<float>((r2 % 121u) * 0.004),    static_cast<float>((r2 % 137u) * 0.0008),
            static_cast<float>((r2 % 117u) * 0.01),     static_cast<float>((r2 % 59u) * 0.02)};
        for (float a : amounts) s = spend(s, a, deposits);
        const bool mono = s % 5u >= 3u;
        const int32_t split = (s & 1u) ? b2 : b3;
        const int expected = 2 + 2 * (1536 - b0) + deposits + (mono ? 0 : 1536 - split) + 5;
        ASSERT_EQ(draws_between(s0, e->rng_state), expected) << "state " << s0;

        const SnareVoice& v = e->snare;
        const bool equal =
            std::memcmp(v.snare_left, v.snare_right, sizeof(float) * v.snare_length) == 0;
        EXPECT_EQ(equal, mono) << "state " << s0;
        mono_count += mono;

        // The last five draws: attack, decay length, decay, low-pass, bit reduction.
        const uint32_t rd = rng_back(e->rng_state, 2);
        const uint32_t rl = rng_back(e->rng_state, 3);
        const int32_t d = static_cast<int32_t>((rl % 106u + 35u) * 44100.0 * 0.00100000005f);
        const int32_t length = (d > 4096 || rd < 2147483648u) ? 8192 : 4096;
        EXPECT_EQ(v.snare_length, length) << "state " << s0;
        EXPECT_EQ(v.snare_end, length - 1);
        EXPECT_GE(v.snare_ghost_gain, 0.08f);
        EXPECT_LE(v.snare_ghost_gain, 0.5801f);
        for (int32_t n = 0; n < v.snare_length; ++n) {
            ASSERT_TRUE(std::isfinite(v.snare_left[n]) && std::isfinite(v.snare_right[n]));
            ASSERT_GE(v.snare_left[n], -1.0f);
            ASSERT_LT(v.snare_left[n], 2.0f);
        }
    }
    EXPECT_GT(mono_count, kStates / 5);
    EXPECT_LT(mono_count, kStates * 3 / 5);
}

// Whatever the snare tables held before, the same state designs the same snare (mono snares
// used to pick up the previous table's sample 2048 as a Nyquist tone).
TEST(DrumDesign, SnareDoesNotDependOnPreviousTables) {
    int mono_seen = 0;
    for (int i = 0; i < 12; ++i) {
        const uint32_t s0 = nth_state(i);
        auto fresh = make_engine();
        fresh->rng_state = s0;
        design_snare(*fresh);

        auto used = make_engine();
        for (int n = 0; n < 8194; ++n) {
            used->snare.snare_left[n] = 0.5f + 0.25f * static_cast<float>(n % 3);
            used->snare.snare_right[n] = 1.0f - 0.125f * static_cast<float>(n % 5);
        }
        used->rng_state = s0;
        design_snare(*used);
        ASSERT_EQ(fresh->snare.snare_length, used->snare.snare_length);
        const size_t bytes = sizeof(float) * fresh->snare.snare_length;
        EXPECT_EQ(std::memcmp(fresh->snare.snare_left, used->snare.snare_left, bytes), 0) << s0;
        EXPECT_EQ(std::memcmp(fresh->snare.snare_right, used->snare.snare_right, bytes), 0) << s0;
        mono_seen += std::memcmp(fresh->snare.snare_left, fresh->snare.snare_right, bytes) == 0;
    }
    EXPECT_GT(mono_seen, 0);
}

// The hat's floor if the decay draw r keeps a held tail, else 0.
float held_floor(uint32_t r) {
    return r > 3221225472u ? 0.0f : static_cast<float>(r * 3.4924596548e-11 + 0.02);
}

// The hat's draws: 1 + 2 (2049 - h0) + deposits + 6. The states include some with the lowest
// edge h0 = 8, whose first cluster can address bin -1: the deposit is dropped, the draw counts.
TEST(DrumDesign, HatDraws) {
    std::vector<uint32_t> states;
    for (int i = 0; i < kStates; ++i) states.push_back(nth_state(i));
    for (uint32_t s = 1; states.size() < kStates + 6u; ++s) {
        if (rng_step(s) % 241u <= 6u) states.push_back(s);
    }
    for (const uint32_t s0 : states) {
        auto e = make_engine();
        e->rng_state = s0;
        design_hat(*e);
        const uint32_t r1 = rng_step(s0);
        const int32_t h0 = bin(r1 % 241u + 90u);
        uint32_t s = rng_ahead(r1, 2 * (2049 - h0));
        int deposits = 0;
        const float amounts[4] = {
            static_cast<float>((s % 107u) * 0.00471), static_cast<float>((s % 91u) * 0.00555),
            static_cast<float>((s % 79u) * 0.00641), static_cast<float>((s % 47u) * 0.01086)};
        for (float a : amounts) s = spend(s, a, deposits);
        ASSERT_EQ(draws_between(s0, e->rng_state), 1 + 2 * (2049 - h0) + deposits + 6) << s0;

        const HatVoice& h = e->hat;
        EXPECT_GE(h.hat_soft_gain, 0.22f);
        EXPECT_LE(h.hat_soft_gain, 0.8001f);
        // A truncated short hat is silent after its decay.
        const uint32_t rs = rng_back(e->rng_state, 3);
        if (held_floor(rs) == 0.0f) {
            const uint32_t rl = rng_back(e->rng_state, 4);
            const int32_t d =
                std::min(static_cast<int32_t>((rl % 106u + 35u) * 44100.0 * 0.00100000005f), 4096);
            for (int32_t n = d; n < 4096; ++n) ASSERT_EQ(h.hat_short[n], 0.0f);
        }
    }
}

// The clap's first two peak clusters spend the floor f and 1 - f of the last held hat decay
// (the long hat's before the short hat's); without a held tail they deposit nothing. Its draws:
// 1 + 2 (top - c0) + centre deposits + 2 (1536 - start) + cluster deposits + (1536 - c0) + 4.
TEST(DrumDesign, ClapCarriesHatAmountsAndDraws) {
    int without_tail = 0;
    int with_tail = 0;
    int centre_peaks = 0;
    for (int i = 0; i < kStates; ++i) {
        auto e = make_engine();
        e->rng_state = nth_state(i);
        design_hat(*e);
        const uint32_t hat_end = e->rng_state;
        const float f_long = held_floor(hat_end);
        const float f_short = held_floor(rng_back(hat_end, 3));
        const float f = f_long > 0.0f ? f_long : f_short;
        design_kick(*e);
        design_tom(*e);
        design_perc(*e);
        const uint32_t s0 = e->rng_state;
        design_clap(*e);

        const uint32_t r1 = rng_step(s0);
        const int32_t c0 = bin(r1 % 31u + 80u);
        const int32_t top = bin(r1 % 1941u + 750u);
        const uint32_t w = (r1 % 63u) / 8u;
        uint32_t s = rng_ahead(r1, 2 * (top - c0));
        int centre = 0;
        int32_t start = top;
        if (w <= 1u) {
            s = spend(s, static_cast<float>((s % 299u + 500u) * 0.02), centre);
            start = top + 5;
            ++centre_peaks;
        }
        s = rng_ahead(s, 2 * (1536 - start));
        int clusters = 0;
        if (f > 0.0f) {
            s = spend(s, f, clusters);
            s = spend(s, static_cast<float>(1.0 - f), clusters);
            EXPECT_GT(clusters, 0);
            ++with_tail;
        } else {
            ++without_tail;
        }
        const int expected =
            1 + 2 * (top - c0) + centre + 2 * (1536 - start) + clusters + (1536 - c0) + 4;
        ASSERT_EQ(draws_between(s0, e->rng_state), expected) << "state " << s0;

        // Length: 16384 with a held tail, else 8192 or 4096 by the decay length.
        const ClapVoice& c = e->clap;
        const uint32_t rd = rng_back(e->rng_state, 1);
        const uint32_t rl = rng_back(e->rng_state, 2);
        const uint32_t ms = w <= 1u ? rl % 51u + 9u : rl % 91u + 20u;
        const int32_t d = static_cast<int32_t>(ms * 44100.0 * 0.00100000005f);
        const int32_t length = rd < 2147483648u ? 16384 : (d > 4096 ? 8192 : 4096);
        EXPECT_EQ(c.clap_length, length) << "state " << s0;
        EXPECT_EQ(c.clap_end, length - 1);
        // Channel mode 2 keeps both channels identical throughout.
        const uint32_t rm = rng_back(e->rng_state, 3);
        const bool equal =
            std::memcmp(c.clap_left, c.clap_right, sizeof(float) * c.clap_length) == 0;
        EXPECT_EQ(equal, rm % 3u == 2u) << "state " << s0;
        EXPECT_NEAR(c.clap_gain_left * c.clap_gain_left + c.clap_gain_right * c.clap_gain_right,
                    1.0, 1e-6);
        EXPECT_GE(c.clap_level, 0.21f);
        EXPECT_LE(c.clap_level, 0.4301f);
    }
    EXPECT_GT(without_tail, 0);
    EXPECT_GT(with_tail, 0);
    EXPECT_GT(centre_peaks, 0);
}

// With the corner peak (variants 0 and 1) the five bins from the corner up keep what the tables
// held before; the other variants do not depend on earlier content.
TEST(DrumDesign, ClapCornerBinsKeepPreviousContent) {
    int checked_corner = 0;
    int checked_plain = 0;
    for (int i = 0; i < 60 && (checked_corner < 2 || checked_plain < 2); ++i) {
        const uint32_t s0 = nth_state(i);
        const bool corner = (rng_step(s0) % 63u) / 8u <= 1u;
        auto fresh = make_engine();
        auto used = make_engine();
        for (int n = 0; n < 16386; ++n) used->clap.clap_left[n] = used->clap.clap_right[n] = 0.3f;
        fresh->rng_state = used->rng_state = s0;
        design_clap(*fresh);
        design_clap(*used);
        EXPECT_EQ(fresh->rng_state, used->rng_state);
        const bool same = std::memcmp(fresh->clap.clap_left, used->clap.clap_left,
                                      sizeof(float) * fresh->clap.clap_length) == 0;
        EXPECT_EQ(same, !corner) << "state " << s0;
        (corner ? checked_corner : checked_plain) += 1;
    }
    EXPECT_GE(checked_corner, 1);
    EXPECT_GE(checked_plain, 1);
}

std::string table_digest(const float* left, const float* right, size_t n) {
    test::Sha256 sha;
    sha.update(reinterpret_cast<const uint8_t*>(left), sizeof(float) * n);
    sha.update(reinterpret_cast<const uint8_t*>(right), sizeof(float) * n);
    return sha.hex_digest();
}

// The snare and the clap of one state, pinned. Both spectra scale random values by the unit
// 2.3283e-10 taken as its float value (the snare's slope, the clap's magnitudes); with the
// double 2.3283e-10 both tables of this state come out different.
TEST(DrumDesign, SnareAndClapTablesOfOneState) {
    auto e = make_engine();
    e->rng_state = 3532664823u;
    design_snare(*e);
    EXPECT_EQ(table_digest(e->snare.snare_left, e->snare.snare_right, 8194),
              "5d9cdd612263ca5ea237dae7784cfc542505d7a9b4b83cbdf06a8049ce115ca2");
    design_hat(*e);
    design_kick(*e);
    design_tom(*e);
    design_perc(*e);
    design_clap(*e);
    EXPECT_EQ(table_digest(e->clap.clap_left, e->clap.clap_right, 16386),
              "adf9380f8e2de4f4974b6675594f3b0ea056815a22335b78f490d06592e2651a");
}

// Kick, tom and perc draw once each; their parameters lie in their ranges.
TEST(DrumDesign, ResonatorParameters) {
    const double log001 = std::log(0.01);
    for (int i = 0; i < 400; ++i) {
        auto e = make_engine();
        const uint32_t s0 = nth_state(i);
        e->rng_state = s0;
        design_kick(*e);
        ASSERT_EQ(e->rng_state, rng_step(s0));
        design_tom(*e);
        design_perc(*e);
        ASSERT_EQ(e->rng_state, rng_ahead(s0, 3));
        const uint32_t rp = e->rng_state;

        const KickVoice& k = e->kick;
        const double sweep_samples = log001 / std::log(k.kick_sweep_decay);
        EXPECT_GE(sweep_samples, 87.99);
        EXPECT_LE(sweep_samples, 7638.01);
        EXPECT_GE(k.kick_fade_samples, 17);
        EXPECT_LE(k.kick_fade_samples, 105);
        const double kick_hz = k.kick_step * 44100.0 / (2.0 * M_PI);
        EXPECT_GE(kick_hz, 28.99);
        EXPECT_LE(kick_hz, 50.5);
        EXPECT_NEAR(std::pow(k.kick_fade, k.kick_fade_samples), 0.05, 1e-9);

        const PercVoice& p = e->perc;
        const double seconds = log001 / std::log(p.perc_decay) / 44100.0;
        if (rp & 1u) {
            EXPECT_GE(seconds, std::pow(2.0, -2.8) * 0.9999);
            EXPECT_LE(seconds, std::pow(2.0, 1.4) * 1.0001);
        } else {
            EXPECT_GE(seconds, std::pow(2.0, -6.0) * 0.9999);
            EXPECT_LE(seconds, std::pow(2.0, -3.2) * 1.0001);
        }
        EXPECT_EQ(p.perc_send == 0.0f, rp % 521u <= 250u);
        EXPECT_EQ(p.perc_pitch_curve, 1.0);
        EXPECT_GE(p.perc_pan, 0.05f);
        EXPECT_LE(p.perc_pan, 0.3801f);
        EXPECT_GE(e->tom.tom_fade_samples, 17);
        EXPECT_LE(e->tom.tom_fade_samples, 176);
    }
}

}  // namespace
}  // namespace tavix
