// The runs find their filter envelopes and LFO positions in one go, leaving the open part of an
// envelope's course at the sample that shuts it; every value must be the one the per-sample rule
// gives: multiplied by the decay while above 0, and 0 from the sample that takes it below 1e-8.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "synth/arp_kernel.h"
#include "synth/bass_kernel.h"
#include "synth/svf.h"

namespace tavix {
namespace {

struct EnvelopeCase {
    double env;
    double decay;
    int n;
};

// Shut in the middle of a run, never shut, shut, shut at once, no decay, held at the limit, and
// an envelope that is not open.
constexpr EnvelopeCase kCases[] = {{1.0, 0.5, 40},  {1.0, 0.999, 256}, {0.0, 0.5, 10},
                                   {2e-8, 0.4, 5},  {1.0, 0.0, 3},     {1e-8, 1.0, 6},
                                   {-0.25, 0.5, 4}, {1.0, 0.5, 1},     {0.3, 0.97, 255}};

uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }

TEST(FilterEnvelope, TheFilterRunsFollowTheSampleRule) {
    for (const EnvelopeCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << "env " << c.env << " decay " << c.decay << " n " << c.n);
        FilterRun f;
        double lfo = 510.5;
        lfo_and_envelope(f, lfo, 0.75, c.env, c.decay, c.n);
        double env = c.env;
        double phase = 510.5;
        ASSERT_EQ(bits(f.env[0]), bits(env));
        for (int k = 0; k < c.n; ++k) {
            ASSERT_EQ(bits(f.lfo[k]), bits(phase)) << "sample " << k;
            env = decayed(env, c.decay);
            ASSERT_EQ(bits(f.env[k + 1]), bits(env)) << "sample " << k;
            phase += 0.75;
            if (phase >= 512.0) phase -= 512.0;
        }
        EXPECT_EQ(bits(lfo), bits(phase));
    }
}

TEST(FilterEnvelope, TheBassLadderRunStopsWhereTheEnvelopeShuts) {
    for (const EnvelopeCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << "env " << c.env << " decay " << c.decay << " n " << c.n);
        BassState b;
        b.bass_filter_env = c.env;
        b.bass_filter_decay = c.decay;
        b.bass_cutoff = 0.2;
        b.bass_env_depth = 0.5;
        bass_kernel::LadderSteps steps;
        const int m = bass_kernel::ladder_run(b, steps, c.n);
        double env = c.env;
        int open = 0;
        for (int k = 0; k < c.n && env > 0.0; ++k) {
            env = decayed(env, c.decay);
            ASSERT_EQ(bits(steps.env[k]), bits(env)) << "sample " << k;
            ++open;
        }
        EXPECT_EQ(m, open);
    }
}

TEST(FilterEnvelope, TheArpFilterRunFollowsTheSampleRule) {
    float sine[513] = {};
    SampleClock clock[256] = {};
    for (const bool fast : {false, true}) {
        for (const EnvelopeCase& c : kCases) {
            SCOPED_TRACE(testing::Message()
                         << "env " << c.env << " decay " << c.decay << " n " << c.n);
            ArpState a;
            a.arp_filter_mode = fast ? 1 : 0;
            a.arp_filter_env = c.env;
            a.arp_filter_decay = c.decay;
            a.arp_lfo_phase = 510.5;
            a.arp_lfo_inc = 0.75;
            a.arp_cutoff = 0.2;
            arp_kernel::ArpFilterStep f[256];
            LadderRun l;
            arp_kernel::arp_filter_run(a, sine, clock, f, l, c.n);
            double env = c.env;
            double lfo = 510.5;
            for (int k = 0; k < c.n; ++k) {
                env = decayed(env, c.decay);
                if (fast) lfo += 0.75;
                lfo += 0.75;
                if (lfo >= 512.0) lfo -= 512.0;
                ASSERT_EQ(bits(f[k].env), bits(env)) << "sample " << k;
                ASSERT_EQ(bits(f[k].lfo), bits(lfo)) << "sample " << k;
            }
        }
    }
}

}  // namespace
}  // namespace tavix
