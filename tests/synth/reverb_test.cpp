#include "synth/reverb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "arrange/play.h"
#include "design/reverb_design.h"
#include "engine/engine.h"

namespace tavix {
namespace {

// One sample of the reverb as the render loop runs it: advance the write position, feed.
void run(Engine& e, float send, float* left = nullptr, float* right = nullptr) {
    e.render.delay_write_pos = static_cast<uint16_t>(e.render.delay_write_pos + 1);
    e.render.reverb_send = send;
    render_reverb(e);
    if (left) *left = e.reverb.reverb_out_left;
    if (right) *right = e.reverb.reverb_out_right;
}

// The designed settings (everything but the lines and the running states).
std::vector<double> settings(const Reverb& v) {
    std::vector<double> s = {v.reverb_hp_coeff,  v.reverb_hp_keep,           v.reverb_loop_coeff,
                             v.reverb_loop_keep, double(v.reverb_pre_delay), v.reverb_tank_coeff,
                             v.reverb_tank_keep, v.reverb_cross_left,        v.reverb_cross_right,
                             v.reverb_out_gain};
    for (int k = 0; k < 4; ++k)
        s.insert(s.end(), {double(v.reverb_tap_delay[k]), v.reverb_tap_gain[k]});
    for (int k = 0; k < 6; ++k) {
        s.insert(s.end(), {double(v.reverb_allpass_delay[k]), v.reverb_allpass_gain[k]});
    }
    return s;
}

TEST(ReverbDesign, RangesAndEqualDesignsOverManyStates) {
    auto e = make_engine();
    int tap_min = 1 << 20, tap_max = 0;
    for (uint32_t i = 0; i < 3000; ++i) {
        const uint32_t state = i * 2654435761u;
        e->rng_state = state;
        const int16_t layout = e->reverb.reverb_layout;
        design_reverb(*e);
        ASSERT_EQ(e->rng_state, rng_step(state)) << "one draw";
        const Reverb& v = e->reverb;
        EXPECT_EQ(v.reverb_layout, (layout + 1) % 4);
        for (uint16_t d : v.reverb_tap_delay) {
            tap_min = std::min<int>(tap_min, d);
            tap_max = std::max<int>(tap_max, d);
        }
        EXPECT_GE(v.reverb_pre_delay, 1102);
        EXPECT_LE(v.reverb_pre_delay, 2945);
        // Both chains have the same total delay before truncation.
        EXPECT_NEAR(v.reverb_cross_left, v.reverb_cross_right, 2e-4);
        for (float g : v.reverb_tap_gain) {
            EXPECT_GT(g, 0.0f);
            EXPECT_LT(g, 1.0f);
        }

        // The same value again: the same reverb, with the stereo layout moved on.
        const std::vector<double> first = settings(v);
        e->rng_state = state;
        design_reverb(*e);
        EXPECT_EQ(settings(e->reverb), first);
        EXPECT_EQ(e->reverb.reverb_layout, (layout + 2) % 4);
    }
    EXPECT_EQ(tap_min, 1879);
    EXPECT_EQ(tap_max, 5433);
}

// An impulse reaches the output first through the shorter of the pre-delay and the shortest
// tap, and not a sample earlier.
TEST(Reverb, ImpulseArrivesAfterTheShortestPath) {
    auto e = make_engine();
    e->rng_state = 777;
    design_reverb(*e);
    const Reverb& v = e->reverb;
    const int first = std::min<int>(v.reverb_pre_delay,
                                    *std::min_element(v.reverb_tap_delay, v.reverb_tap_delay + 4));
    float l = 0.0f, r = 0.0f;
    run(*e, 1.0f, &l, &r);
    for (int n = 1; n < first; ++n) {
        run(*e, 0.0f, &l, &r);
        ASSERT_EQ(l, 0.0f) << n;
        ASSERT_EQ(r, 0.0f) << n;
    }
    run(*e, 0.0f, &l, &r);
    EXPECT_TRUE(l != 0.0f || r != 0.0f);
}

// A silent send lets the tail decay; a new design arriving in the tail changes its colour but
// neither cuts it off nor makes it jump.
TEST(Reverb, TailDecaysSmoothlyThroughANewDesign) {
    auto e = make_engine();
    e->rng_state = 4242;
    design_reverb(*e);
    uint32_t noise = 1;
    for (int n = 0; n < 22050; ++n) {
        noise = rng_step(noise);
        run(*e, static_cast<float>(rng_signed_unit(noise) * 0.5));
    }
    auto window = [&](int count, double& rms, double& max_step) {
        float prev = e->reverb.reverb_out_left;
        double sum = 0.0;
        max_step = 0.0;
        for (int n = 0; n < count; ++n) {
            float l = 0.0f;
            run(*e, 0.0f, &l);
            ASSERT_TRUE(std::isfinite(l));
            sum += double(l) * l;
            max_step = std::max(max_step, std::fabs(double(l) - prev));
            prev = l;
        }
        rms = std::sqrt(sum / count);
    };
    double rms_before = 0, step_before = 0, rms_after = 0, step_after = 0, rms_late = 0,
           step_late = 0;
    window(11025, rms_before, step_before);
    design_reverb(*e);
    window(2000, rms_after, step_after);
    window(44100, rms_late, step_late);
    EXPECT_GT(rms_after, 0.1 * rms_before) << "the tail goes on";
    EXPECT_LT(step_after, 2.0 * step_before) << "no jump at the new design";
    EXPECT_LT(rms_late, 0.5 * rms_after) << "and decays";
}

// At the end of every buffer the offset lands on every recursive state of the reverb.
TEST(Reverb, EndOfBufferOffsetReachesEveryState) {
    auto e = make_engine();  // no design: every gain 0, so the states stay exactly 0
    uint8_t out[kBufferBytes];
    render_buffer(*e, out);
    const Reverb& v = e->reverb;
    EXPECT_EQ(v.reverb_hp_state, 1e-18f);
    EXPECT_EQ(v.reverb_loop_state, 1e-18f);
    EXPECT_EQ(v.reverb_tank_in_left, 1e-18f);
    EXPECT_EQ(v.reverb_tank_in_right, 1e-18f);
    for (float s : v.reverb_tank_state) EXPECT_EQ(s, 1e-18f);
    EXPECT_EQ(v.reverb_tap_line[e->render.delay_write_pos], 1e-18f);
    EXPECT_EQ(e->render.denormal_offset, -1e-18f);
}

}  // namespace
}  // namespace tavix
