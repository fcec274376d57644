#include "design/mod_delay_design.h"

#include <gtest/gtest.h>

#include "engine/engine.h"

namespace tavix {
namespace {

// One draw each; the centre delay by type; the spread 0 for 180 of the 691 values; types 1,
// 0 and 4 always modulating; the twins equal but for the depth.
TEST(ModDelayDesign, TypesRangesAndTwinsOverManyStates) {
    auto lead = make_engine();
    auto chord = make_engine();
    int spread_zero = 0;
    const uint32_t kStates = 6910;
    for (uint32_t state = 0; state < kStates; ++state) {
        lead->rng_state = chord->rng_state = state;
        design_lead_delay(*lead);
        design_chord_delay(*chord);
        const uint32_t r = rng_step(state);
        ASSERT_EQ(lead->rng_state, r);
        ASSERT_EQ(chord->rng_state, r);
        const LeadVoice& l = lead->lead;
        const ChordVoice& c = chord->chord;
        EXPECT_EQ(l.lead_delay_on, 1);
        EXPECT_EQ(l.lead_delay_base, c.chord_delay_base);
        EXPECT_EQ(l.lead_delay_lfo_inc, c.chord_delay_lfo_inc);
        EXPECT_EQ(l.lead_delay_feedback, c.chord_delay_feedback);
        EXPECT_EQ(l.lead_delay_spread, c.chord_delay_spread);
        EXPECT_GE(l.lead_delay_feedback, -0.9f);
        EXPECT_LE(l.lead_delay_feedback, 0.9f);
        EXPECT_GE(l.lead_delay_spread, 0);
        EXPECT_LE(l.lead_delay_spread, 511);
        spread_zero += l.lead_delay_spread == 0;

        struct Range {
            int lo, hi;
        };
        static constexpr Range kBase[5] = {
            {13, 304}, {220, 643}, {617, 1146}, {1278, 1852}, {13, 304}};
        const uint32_t type = r % 5u;
        EXPECT_GE(l.lead_delay_base, kBase[type].lo) << "type " << type;
        EXPECT_LE(l.lead_delay_base, kBase[type].hi) << "type " << type;
        if (type == 2 || type == 3) {
            EXPECT_GE(l.lead_delay_depth, 0.0f);
        } else {
            EXPECT_GE(l.lead_delay_depth, 0.1f);
            EXPECT_GE(c.chord_delay_depth, 0.1f);
        }
    }
    // r % 691 in 512..690 (and 0) gives 0; r runs over consecutive generator outputs, so the
    // share is close to 180 / 691.
    EXPECT_NEAR(static_cast<double>(spread_zero) / kStates, 180.0 / 691.0, 0.02);
}

TEST(ModDelayDesign, PinnedChorus) {
    // State 62 draws r = 194209857, a type 2 chorus: 157 tenths of a millisecond.
    auto lead = make_engine();
    auto chord = make_engine();
    lead->rng_state = chord->rng_state = 62;
    design_lead_delay(*lead);
    design_chord_delay(*chord);
    const LeadVoice& l = lead->lead;
    EXPECT_EQ(l.lead_delay_base, 692);
    EXPECT_EQ(l.lead_delay_lfo_inc, 0.0111455786973238f);
    EXPECT_EQ(l.lead_delay_depth, 0.2906999886035919f);
    EXPECT_EQ(chord->chord.chord_delay_depth, 0.2651999890804291f);
    EXPECT_EQ(l.lead_delay_feedback, 0.5899999737739563f);
    EXPECT_EQ(l.lead_delay_spread, 161);
}

}  // namespace
}  // namespace tavix
