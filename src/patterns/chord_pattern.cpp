/*
 * Turns one seed into the chord part of a section, written into the engine's pattern store. The
 * steps come first: at most two notes on group starts and one release. Then a plan from a fixed
 * table gives each bar its mode, and the last two bars may be overwritten. All picks are residues
 * of the same seed, so they are linked to each other.
 */
#include "patterns/chord_pattern.h"

#include "engine/engine.h"

namespace tavix {

namespace {

enum Fill { kEachBar, kPairs, kFours, kEveryEighthFromFive };

// Values a plan leaves out are zero. kPairs reads the first two, kEachBar and kEveryEighthFromFive
// only the first.
struct ModePlan {
    Fill fill;
    int32_t values[4];
};

// The mode plan of the section by choice: steady, alternating in pairs, or once every four
// bars; choice 19 sounds only in bars 5, 13, 21, ...
constexpr ModePlan kPlans[24] = {
    {kEachBar, {7}},         {kEachBar, {10}},
    {kEachBar, {11}},        {kEachBar, {15}},
    {kPairs, {12, 13}},      {kPairs, {4, 13}},
    {kPairs, {12, 5}},       {kPairs, {0, 7}},
    {kPairs, {7, 0}},        {kPairs, {3, 10}},
    {kPairs, {10, 3}},       {kPairs, {4, 13}},
    {kPairs, {13, 4}},       {kPairs, {5, 14}},
    {kPairs, {14, 5}},       {kFours, {7, 0, 0, 0}},
    {kFours, {0, 7, 0, 0}},  {kFours, {0, 0, 7, 0}},
    {kFours, {0, 0, 0, 7}},  {kEveryEighthFromFive, {15}},
    {kFours, {15, 0, 0, 0}}, {kFours, {0, 15, 0, 0}},
    {kFours, {0, 0, 15, 0}}, {kFours, {0, 0, 0, 15}},
};

}  // namespace

void make_chord_pattern(Engine& e, uint32_t seed) {
    PatternStore& p = e.patterns;
    const Meter& m = e.meter;
    const int32_t bars = e.section.section_bars;

    for (int32_t i = 0; i < m.pattern_steps; ++i) {
        pattern_put(p.chord_steps, i, kEventNone);
        pattern_put(p.chord_degrees, i, 0);
    }
    if (m.group_count > 0) {
        // Both picks can hit the same start, leaving one note. With 3 groups and seed 100 they are
        // 100 % 3 = 1 and (100 % 81) / 27 = 0.
        const uint32_t groups = static_cast<uint32_t>(m.group_count);
        pattern_put(p.chord_steps, m.group_starts[seed % groups], kEventNote);
        pattern_put(p.chord_steps, m.group_starts[(seed % (27u * groups)) / 27u], kEventNote);
    }
    // Written after the notes, so the release wins if a group starts on the bar's last step.
    pattern_put(p.chord_steps, m.bar_steps - 1, kEventRelease);

    // Sections under five bars stop at choice 18, which keeps the last five plans for longer ones.
    const uint32_t choice = bars >= 5 ? seed % 24u : seed % 19u;
    const ModePlan& plan = kPlans[choice];
    switch (plan.fill) {
        case kEachBar:
            for (int32_t b = 0; b < bars; ++b) pattern_put(p.chord_bar_modes, b, plan.values[0]);
            break;
        case kPairs:
            for (int32_t b = 0; b < bars; b += 2) {
                for (int32_t k = 0; k < 2; ++k)
                    pattern_put(p.chord_bar_modes, b + k, plan.values[k]);
            }
            break;
        case kFours:
            for (int32_t b = 0; b < bars; b += 4) {
                for (int32_t k = 0; k < 4; ++k)
                    pattern_put(p.chord_bar_modes, b + k, plan.values[k]);
            }
            break;
        case kEveryEighthFromFive:
            for (int32_t b = 0; b < bars; ++b) pattern_put(p.chord_bar_modes, b, 0);
            for (int32_t b = 5; b < bars; b += 8) pattern_put(p.chord_bar_modes, b, plan.values[0]);
            break;
    }

    // Most plans may end the section with modes 12 and 13 in its last two bars.
    const bool keeps_ending =
        choice == 1 || choice == 2 || (choice >= 4 && choice <= 6) || (choice >= 9 && choice <= 12);
    if (!keeps_ending && seed % 15u > 11u) {
        pattern_put(p.chord_bar_modes, bars - 2, 12);
        pattern_put(p.chord_bar_modes, bars - 1, 13);
    }
}

}  // namespace tavix
