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

constexpr uint32_t kStatesStart = 7u;
constexpr int kStates = 120;

uint32_t nth_state(int i) { return rng_ahead(kStatesStart * 2654435761u + 17u * i, 3); }

bool equal_channels(const float* left, const float* right, int32_t length) {
    return std::memcmp(left, right, sizeof(float) * static_cast<size_t>(length)) == 0;
}

// The hat, kick, tom and perc of a state, as a song designs them before its clap.
std::unique_ptr<Engine> drums_before_clap(uint32_t state) {
    auto e = make_engine();
    e->rng_state = state;
    design_hat(*e);
    design_kick(*e);
    design_tom(*e);
    design_perc(*e);
    return e;
}

// Five states, recorded: stereo and mono snares of both lengths, hats with and without a held
// tail to carry (and short hats cut to silence), claps of the three lengths in both channel
// modes. The draws count every deposit of the peak clusters, so they follow the deposits'
// precision and every bin of the noise floors.
TEST(DrumDesign, DrawsAndShapesOfRecordedStates) {
    struct Snare {
        int draws;
        int32_t length;
        bool mono;
    };
    struct Hat {
        int draws;
        float carry;       // the floor the clap's first cluster spends, 0 without a held tail
        int32_t sounding;  // the short hat's samples before its trailing silence
    };
    struct Clap {
        int draws;
        int32_t length;
        bool equal_channels;
    };
    struct Case {
        uint32_t state;
        Snare snare;
        Hat hat;
        Clap clap;
    };
    const Case cases[] = {
        {2287292944u, {4671, 8192, false}, {4075, 0x1.8de382p-5f, 4096}, {4617, 16384, true}},
        {1752510293u, {3138, 4096, true}, {4075, 0x1.626156p-4f, 4096}, {4610, 16384, false}},
        {2825788059u, {3140, 8192, true}, {4077, 0x1.b7be28p-5f, 2513}, {4611, 16384, false}},
        {2294717872u, {3132, 8192, true}, {4111, 0.0f, 4096}, {4586, 4096, true}},
        {3904634521u, {4604, 8192, false}, {4104, 0x1.d65334p-4f, 2116}, {4607, 8192, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state);
        auto e = make_engine();
        e->rng_state = c.state;
        design_snare(*e);
        const SnareVoice& v = e->snare;
        EXPECT_EQ(draws_between(c.state, e->rng_state), c.snare.draws);
        EXPECT_EQ(v.snare_length, c.snare.length);
        EXPECT_EQ(equal_channels(v.snare_left, v.snare_right, v.snare_length), c.snare.mono);

        auto d = drums_before_clap(c.state);
        const HatVoice& h = d->hat;
        EXPECT_EQ(draws_between(c.state, rng_back(d->rng_state, 3)), c.hat.draws);
        EXPECT_EQ(h.hat_carry_amount_1, c.hat.carry);
        int32_t sounding = 4096;
        while (sounding > 0 && h.hat_short[sounding - 1] == 0.0f) --sounding;
        EXPECT_EQ(sounding, c.hat.sounding);

        const uint32_t before_clap = d->rng_state;
        design_clap(*d);
        EXPECT_EQ(draws_between(before_clap, d->rng_state), c.clap.draws);
        EXPECT_EQ(d->clap.clap_length, c.clap.length);
        EXPECT_EQ(equal_channels(d->clap.clap_left, d->clap.clap_right, d->clap.clap_length),
                  c.clap.equal_channels);
    }
}

// Over many states: a snare's channels are equal in a mono design only (some of each), its
// length is one or two loops of 4096, and its samples are finite, soft-kneed above 1 and
// limited at -1.
TEST(DrumDesign, SnareChannelsLengthsAndLevels) {
    int mono = 0;
    int long_ones = 0;
    int64_t draws = 0;
    for (int i = 0; i < kStates; ++i) {
        auto e = make_engine();
        const uint32_t s0 = nth_state(i);
        e->rng_state = s0;
        design_snare(*e);
        draws += draws_between(s0, e->rng_state);
        const SnareVoice& v = e->snare;
        SCOPED_TRACE(testing::Message() << "state " << s0);
        ASSERT_TRUE(v.snare_length == 4096 || v.snare_length == 8192);
        EXPECT_EQ(v.snare_end, v.snare_length - 1);
        mono += equal_channels(v.snare_left, v.snare_right, v.snare_length);
        long_ones += v.snare_length == 8192;
        EXPECT_GE(v.snare_ghost_gain, 0.08f);
        EXPECT_LE(v.snare_ghost_gain, 0.5801f);
        for (int32_t n = 0; n < v.snare_length; ++n) {
            ASSERT_TRUE(std::isfinite(v.snare_left[n]) && std::isfinite(v.snare_right[n]));
            ASSERT_GE(std::min(v.snare_left[n], v.snare_right[n]), -1.0f);
            ASSERT_LT(std::max(v.snare_left[n], v.snare_right[n]), 2.0f);
        }
    }
    EXPECT_GT(mono, kStates / 5);
    EXPECT_LT(mono, kStates * 3 / 5);
    EXPECT_GT(long_ones, 0);
    EXPECT_LT(long_ones, kStates);
    // Recorded: one deposit more or less in any of them shows.
    EXPECT_EQ(draws, 480079);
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

// Over many states, and some whose lowest hat edge lets the first cluster address bin -1 (the
// deposit is dropped, the draw counts): a held hat tail leaves the clap a floor f and 1 - f to
// spend, and the clap's two clusters then draw, so it draws more than the same clap without
// them; without a held tail there is nothing to carry.
TEST(DrumDesign, ClapSpendsWhatTheHatCarries) {
    std::vector<uint32_t> states;
    for (int i = 0; i < kStates; ++i) states.push_back(nth_state(i));
    for (uint32_t s = 1; states.size() < kStates + 6u; ++s) {
        if (rng_step(s) % 241u <= 6u) states.push_back(s);
    }
    int with_tail = 0;
    int without_tail = 0;
    int equal = 0;
    int64_t hat_draws = 0;
    int64_t clap_draws = 0;
    for (const uint32_t s0 : states) {
        SCOPED_TRACE(testing::Message() << "state " << s0);
        auto e = drums_before_clap(s0);
        hat_draws += draws_between(s0, rng_back(e->rng_state, 3));
        const HatVoice& h = e->hat;
        EXPECT_GE(h.hat_soft_gain, 0.22f);
        EXPECT_LE(h.hat_soft_gain, 0.8001f);
        for (int32_t n = 0; n < 4096; ++n) ASSERT_TRUE(std::isfinite(h.hat_short[n]));
        const float f = h.hat_carry_amount_1;
        if (f == 0.0f) {
            EXPECT_EQ(h.hat_carry_amount_2, 0.0f);
            ++without_tail;
        } else {
            EXPECT_GE(f, 0.02f);
            EXPECT_LE(f, 0.1701f);
            EXPECT_NEAR(f + h.hat_carry_amount_2, 1.0, 1e-7);
            ++with_tail;
        }

        auto bare = make_engine();
        *bare = *e;  // the same engine without the carried amounts
        bare->hat.hat_carry_amount_1 = bare->hat.hat_carry_amount_2 = 0.0f;
        const uint32_t before = e->rng_state;
        design_clap(*e);
        design_clap(*bare);
        const int draws = draws_between(before, e->rng_state);
        const int bare_draws = draws_between(before, bare->rng_state);
        ASSERT_GT(bare_draws, 0);
        clap_draws += draws;
        if (f == 0.0f) {
            EXPECT_EQ(draws, bare_draws);
        } else {
            EXPECT_GT(draws, bare_draws);
        }

        const ClapVoice& c = e->clap;
        ASSERT_TRUE(c.clap_length == 4096 || c.clap_length == 8192 || c.clap_length == 16384);
        EXPECT_EQ(c.clap_end, c.clap_length - 1);
        equal += equal_channels(c.clap_left, c.clap_right, c.clap_length);
        EXPECT_NEAR(c.clap_gain_left * c.clap_gain_left + c.clap_gain_right * c.clap_gain_right,
                    1.0, 1e-6);
        EXPECT_GE(c.clap_level, 0.21f);
        EXPECT_LE(c.clap_level, 0.4301f);
        for (int32_t n = 0; n < c.clap_length; ++n) {
            ASSERT_TRUE(std::isfinite(c.clap_left[n]) && std::isfinite(c.clap_right[n]));
        }
    }
    EXPECT_GT(without_tail, 0);
    EXPECT_GT(with_tail, 0);
    EXPECT_GT(equal, 0);
    EXPECT_LT(equal, static_cast<int>(states.size()));
    // Recorded: one deposit more or less in any of them shows.
    EXPECT_EQ(hat_draws, 515503);
    EXPECT_EQ(clap_draws, 586896);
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
