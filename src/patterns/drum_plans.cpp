/*
 * Turns seeds into the drum plans of a section, stored in the engine's DrumPlans: kick fill and
 * accent bars, snare ghost bars, hat and clap steps, and a percussion fill. Each maker seeds its
 * own Rng and takes several choices as residues of one state, so those choices are linked. The
 * number and order of next() calls matter, because one more draw changes what is chosen after it.
 * The makers write separate fields and none reads another's, but the section length, meter and
 * clock they use must be set before.
 */
#include "patterns/drum_plans.h"

#include <algorithm>

#include "engine/engine.h"
#include "patterns/pattern_store.h"

namespace tavix {

namespace {

// The result is signed so that callers can subtract an offset and then clamp or test for values
// below zero. m must not be zero.
inline int32_t mod(uint32_t x, uint32_t m) { return static_cast<int32_t>(x % m); }

// x as a fraction of 2^32: the single-precision value of 2.3283e-10, slightly below 2^-32, in
// double arithmetic.
constexpr double kUnit = static_cast<double>(2.3283e-10f);

template <size_t N>
void fill_bars(int32_t (&bars)[N], int32_t count, int32_t value) {
    for (int32_t t = 0; t < count; ++t) pattern_put(bars, t, value);
}

// Blocks of `len` bars from bar 0 while the block start lies inside the section; the block may
// run past the section end.
template <size_t N>
void fill_blocks(int32_t (&bars)[N], int32_t section_bars, const int32_t* block, int32_t len) {
    for (int32_t start = 0; start < section_bars; start += len) {
        for (int32_t i = 0; i < len; ++i) pattern_put(bars, start + i, block[i]);
    }
}

// Bars first, first + period, ... inside the section.
template <size_t N>
void mark_every(int32_t (&bars)[N], int32_t section_bars, int32_t first, int32_t period,
                int32_t value) {
    for (int32_t t = first; t < section_bars; t += period) pattern_put(bars, t, value);
}

// Folds a fill kind above 3 to 1 or 2 by its parity.
inline int32_t fold_fill_kind(int32_t kind) { return kind > 3 ? 1 + kind % 2 : kind; }

// The step length picks one of three bands: under 50 ms, under 85 ms, and longer. In each, an
// offset residue gives its low values to pattern 0, which is thus the likeliest. Under 50 ms, x %
// 13 of 0 to 6 gives odd pattern 0, 7 to 11 gives 1, and 12 gives 6.
void kick_patterns(DrumPlans& p, uint32_t x, float step_seconds) {
    const double t = step_seconds;
    if (t < 0.05) {
        p.kick_even_pattern = 0;
        const int32_t v = mod(x, 13) - 6;
        p.kick_odd_pattern = v < 1 ? 0 : (v < 6 ? 1 : 6);
        const int32_t fill = mod(x, 21) - 14;
        p.kick_fill_kind = fill < 4 ? 0 : fill;
    } else if (t < 0.085) {
        const int32_t v = mod(x, 21) - 13;
        p.kick_even_pattern = v < 2 ? 0 : (v < 7 ? 2 + v % 2 : 4);
        const int32_t w = mod(x, 14) - 4;
        // For w of 3 or 4 neither branch writes, so kick_odd_pattern keeps its value from before
        // the call. 5 and 6 give patterns 6 and 7, and 7 to 9 give 1.
        if (w < 3) {
            p.kick_odd_pattern = 0;
        } else if (w > 4) {
            p.kick_odd_pattern = w + 1 > 7 ? 1 : w + 1;
        }
        p.kick_fill_kind = 2;
    } else {
        // u is x's fraction of 2^32 scaled by the step length, so longer steps reach the first
        // table more often: at 0.1 s it takes a fraction above 0.7, at 0.2 s one above 0.35.
        const double u = static_cast<double>(x) * kUnit * t * 10.0;
        const int32_t v = mod(x, 21) - 14;
        const int32_t w = mod(x, 29) - 17;
        if (u > 0.7) {
            p.kick_even_pattern = v < 1 ? 0 : (v > 4 ? v - 4 : v);
            p.kick_odd_pattern = w < 1 ? 0 : (w < 8 ? w : (w < 10 ? w - 6 : w - 5));
            // Kinds 1 to 8 fold to 1, 2 or 3: 3 stays, 4 becomes 1 and 5 becomes 2. Neither table
            // of this band can give kind 0.
            p.kick_fill_kind = fold_fill_kind(static_cast<int32_t>(x & 7u) + 1);
        } else {
            p.kick_even_pattern = v < 1 ? 0 : (v > 4 ? v - 3 : v);
            p.kick_odd_pattern = w < 1 ? 0 : (w < 8 ? w : (w < 10 ? w - 5 : w - 4));
            p.kick_fill_kind = fold_fill_kind(mod(x, 9) + 1);
        }
    }
}

void kick_fill_bars(DrumPlans& p, uint32_t x, int32_t sb) {
    static constexpr int32_t kPairs[2][2] = {{0, 1}, {1, 0}};
    static constexpr int32_t kFours[4][4] = {
        {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    static constexpr int32_t kEights[8] = {0, 0, 0, 0, 0, 0, 0, 1};
    // x % 63 of 0 to 23 clamps to 0, which means no fill bars. Above that, up to four residues
    // share a layout: 37 gives 37 / 4 - 5 = 4, bar 1 of every four.
    const int32_t s = std::max(mod(x, 63) / 4 - 5, 0);
    auto& bars = p.kick_fill_bars;
    switch (s) {
        case 0:
            fill_bars(bars, sb, 0);
            break;
        case 1:
            fill_blocks(bars, sb, kPairs[0], 2);
            break;
        case 2:
            fill_blocks(bars, sb, kPairs[1], 2);
            break;
        case 3:
        case 4:
        case 5:
        case 6:
            fill_blocks(bars, sb, kFours[s - 3], 4);
            break;
        case 7:
            fill_blocks(bars, sb, kEights, 8);
            break;
        case 8:
            fill_bars(bars, sb, 0);
            mark_every(bars, sb, static_cast<int32_t>(x & 7u), 8, 1);
            break;
        case 9:
            fill_bars(bars, sb, 1);
            mark_every(bars, sb, static_cast<int32_t>(x & 3u), 4, 0);
            break;
        default:
            fill_bars(bars, sb, 1);
            mark_every(bars, sb, static_cast<int32_t>(x & 7u), 8, 0);
            break;
    }
}

void kick_accent_bars(DrumPlans& p, uint32_t x, int32_t sb) {
    static constexpr int32_t kPair[2] = {1, 0};
    auto& bars = p.kick_accent_bars;
    const int32_t s = std::max(mod(x, 72) / 5 - 8, 0);
    const int32_t m4 = std::min(mod(x, 41) / 9, 3);
    const int32_t m8 = std::min(mod(x, 43) / 5, 7);
    switch (s) {
        case 0:
            break;  // the previous plan's accent bars stay in force
        case 1:
            fill_blocks(bars, sb, kPair, 2);
            break;
        case 2:
            // Writes whole pairs only, so with an odd section length the last bar keeps its
            // earlier value.
            for (int32_t t = 1; t < sb; t += 2) {
                pattern_put(bars, t, 1);
                pattern_put(bars, t - 1, 0);
            }
            break;
        case 3:
            fill_bars(bars, sb, 0);
            mark_every(bars, sb, m4, 4, 1);
            break;
        case 4:
            fill_bars(bars, sb, 1);
            mark_every(bars, sb, m4, 4, 0);
            break;
        case 5:
            fill_bars(bars, sb, 0);
            mark_every(bars, sb, m8, 8, 1);
            break;
        default:
            fill_bars(bars, sb, 1);
            mark_every(bars, sb, m8, 8, 0);
            break;
    }

    // Stronger accents.
    const int32_t y = mod(x, 55) / 32 + 2;
    // x % 53 below 28 leaves s2 at 0 and adds nothing. Otherwise y, 2 or 3, overwrites single bars
    // of the layout above, or of the one kept from before.
    const int32_t s2 = std::max(mod(x, 53) / 7 - 3, 0);
    const int32_t m = std::min(mod(x, 44) / 5, 7);
    switch (s2) {
        case 1:
            mark_every(bars, sb, m / 2, 4, y);
            break;
        case 2:
            mark_every(bars, sb, m, 8, y);
            break;
        case 3:
            pattern_put(bars, sb - 2 + m / 4, y);
            break;
        case 4:
            pattern_put(bars, sb - 1, y);
            pattern_put(bars, sb / 2 - 1, y);
            break;
        default:
            break;
    }
    // Runs last because it tests what the final bar holds by now. A bar still at 0 gets 1, 2 or 3
    // when x % 40 is 24 or more; 31, for example, gives 31 / 6 - 3 = 2.
    if (pattern_get(bars, sb - 1) < 1) pattern_put(bars, sb - 1, std::max(mod(x, 40) / 6 - 3, 0));
}

}  // namespace

// The patterns use the seed itself. One draw then feeds both the fill bars and the accent bars, so
// these two are linked through the same x.
void make_kick_plan(Engine& e, uint32_t seed) {
    DrumPlans& p = e.plans;
    const int32_t sb = e.section.section_bars;
    Rng x{seed};
    kick_patterns(p, x.state, e.clock.step_seconds);
    x.next();
    kick_fill_bars(p, x.state, sb);
    kick_accent_bars(p, x.state, sb);
}

namespace {

// Which ghost bars of the first eight a figure choice switches on: 'D', 'B' or 'G' and a bar.
struct GhostMark {
    // 'D' and 'B' mark ghost_d_bars and ghost_b_bars, while 'G' marks ghost_c_bars. No letter
    // stands for ghost_a_bars.
    char figure;
    int8_t bar;
};
// count must match the marks listed: unlisted ones are zero, and a count too high would read them
// as bar 0 of 'G'.
struct GhostChoice {
    int8_t count;
    GhostMark marks[7];
};

// Rows 0 to 13 stay within bars 0 to 3 and are repeated every four bars; later rows are repeated
// every eight. A new row must go on the right side of that boundary. Equal rows such as 3 and 4
// raise the odds of their figure.
constexpr GhostChoice kGhostChoices[51] = {
    {1, {{'D', 0}}},
    {1, {{'D', 1}}},
    {1, {{'D', 2}}},
    {1, {{'D', 3}}},
    {1, {{'D', 3}}},
    {1, {{'B', 3}}},
    {2, {{'D', 0}, {'D', 2}}},
    {2, {{'D', 1}, {'D', 3}}},
    {2, {{'D', 0}, {'B', 2}}},
    {2, {{'D', 1}, {'B', 3}}},
    {2, {{'D', 2}, {'B', 3}}},
    {3, {{'D', 0}, {'D', 2}, {'B', 3}}},
    {3, {{'D', 1}, {'D', 3}, {'B', 3}}},
    {3, {{'D', 1}, {'D', 3}, {'B', 2}}},
    {1, {{'D', 0}}},
    {1, {{'D', 1}}},
    {1, {{'D', 2}}},
    {1, {{'D', 3}}},
    {1, {{'D', 4}}},
    {1, {{'D', 5}}},
    {1, {{'D', 6}}},
    {1, {{'D', 7}}},
    {2, {{'D', 1}, {'D', 5}}},
    {2, {{'D', 2}, {'D', 6}}},
    {2, {{'D', 3}, {'D', 7}}},
    {2, {{'D', 1}, {'B', 5}}},
    {2, {{'D', 2}, {'B', 6}}},
    {2, {{'D', 3}, {'B', 7}}},
    {3, {{'D', 1}, {'D', 5}, {'B', 7}}},
    {3, {{'D', 2}, {'D', 6}, {'B', 7}}},
    {3, {{'D', 3}, {'D', 7}, {'B', 7}}},
    {3, {{'D', 3}, {'D', 5}, {'D', 7}}},
    {5, {{'D', 0}, {'D', 2}, {'D', 4}, {'D', 6}, {'B', 7}}},
    {5, {{'D', 1}, {'D', 3}, {'D', 5}, {'D', 7}, {'B', 7}}},
    {4, {{'D', 1}, {'D', 3}, {'D', 5}, {'B', 7}}},
    {3, {{'D', 5}, {'D', 7}, {'B', 7}}},
    {4, {{'D', 1}, {'D', 5}, {'B', 7}, {'G', 7}}},
    {4, {{'D', 1}, {'D', 5}, {'B', 3}, {'G', 7}}},
    {6, {{'D', 0}, {'D', 2}, {'D', 4}, {'D', 6}, {'B', 7}, {'G', 7}}},
    {6, {{'D', 0}, {'D', 2}, {'D', 4}, {'D', 6}, {'D', 7}, {'G', 7}}},
    {6, {{'D', 1}, {'D', 3}, {'D', 5}, {'D', 7}, {'B', 3}, {'G', 7}}},
    {6, {{'D', 0}, {'D', 2}, {'D', 4}, {'D', 6}, {'B', 3}, {'G', 7}}},
    {7, {{'D', 1}, {'D', 3}, {'D', 5}, {'D', 7}, {'B', 3}, {'B', 7}, {'G', 7}}},
    {7, {{'D', 0}, {'D', 2}, {'D', 4}, {'D', 6}, {'B', 3}, {'B', 7}, {'G', 7}}},
    {2, {{'D', 6}, {'B', 7}}},
    {2, {{'D', 6}, {'D', 7}}},
    {2, {{'D', 5}, {'B', 7}}},
    {3, {{'D', 6}, {'D', 7}, {'B', 7}}},
    {3, {{'D', 5}, {'D', 7}, {'B', 7}}},
    {3, {{'D', 6}, {'G', 7}, {'B', 7}}},
    {3, {{'D', 5}, {'G', 7}, {'B', 7}}},
};

}  // namespace

void make_snare_plan(Engine& e, uint32_t seed) {
    DrumPlans& p = e.plans;
    const int32_t sb = e.section.section_bars;
    Rng x{seed};
    // The four kinds come from the seed before any draw: a and c run from 1 to 6, b from 1 to 12.
    // d also ends within 1 to 6, with 3 twice as likely because 0 becomes 3.
    p.ghost_a_kind = mod(x.state, 6) + 1;
    p.ghost_b_kind = mod(x.state, 47) / 4 + 1;
    p.ghost_c_kind = mod(x.state, 29) / 5 + 1;
    p.ghost_d_kind = mod(x.state, 49) / 7;
    if (p.ghost_d_kind == 0) p.ghost_d_kind = 3;

    auto& a = p.ghost_a_bars;
    auto& b = p.ghost_b_bars;
    auto& g = p.ghost_c_bars;
    auto& d = p.ghost_d_bars;
    fill_bars(a, sb, 0);
    fill_bars(b, sb, 0);
    fill_bars(g, sb, 0);
    fill_bars(d, sb, 0);

    const uint32_t r = x.next();
    int32_t v = mod(r, 83);
    // Residues 77 to 82 all go to row 7, and 66 to 76 count again as rows 0 to 10, so row 7 has
    // eight residues in all. 51 to 65 match no row and mark nothing.
    if (v > 76) v = 7;
    if (v > 65) v -= 66;
    if (v <= 50) {
        const GhostChoice& c = kGhostChoices[v];
        for (int32_t i = 0; i < c.count; ++i) {
            const GhostMark& mk = c.marks[i];
            auto& bars = mk.figure == 'D' ? d : (mk.figure == 'B' ? b : g);
            pattern_put(bars, mk.bar, 1);
        }
    }
    // The first period is copied over the rest before the end and mid-section marks go in, so
    // those are not repeated. With period 4, bar 9 copies bar 1.
    const int32_t period = v <= 13 ? 4 : 8;
    for (int32_t t = period; t < sb; ++t) {
        pattern_put(a, t, a[t % period]);
        pattern_put(b, t, b[t % period]);
        pattern_put(g, t, g[t % period]);
        pattern_put(d, t, d[t % period]);
    }

    // Figures towards the section end.
    if (r % 13u < 5u) pattern_put(a, sb - 1, 1);
    if (r % 17u < 9u) pattern_put(b, sb - 1, 1);
    if (r % 19u < 13u) pattern_put(g, sb - 1, 1);
    if (r % 27u < 9u) pattern_put(d, sb - 1, 1);
    if (r % 51u < 11u) pattern_put(a, sb - 2, 1);
    if (r % 53u < 10u) pattern_put(b, sb - 2, 1);
    if (r % 57u < 11u) pattern_put(d, sb - 2, 1);
    if (r % 59u < 7u) pattern_put(a, sb - 3, 1);
    if (r % 61u < 8u) pattern_put(b, sb - 3, 1);
    if (r % 63u < 8u) pattern_put(d, sb - 3, 1);

    // Mid-section figures.
    if (r % 41u < 17u) pattern_put(r % 43u < 21u ? a : b, sb / 2 - 1, 1);
    if (r % 45u < 13u) {
        const int32_t q = sb / 2 + 1;
        pattern_put(b, r % 43u < 21u ? q : q + 1, 1);
    }
    if (r % 46u < 17u) {
        // Dividing by 5 spreads the residues over bars 0 to sb - 1, and the - 1 leaves the last
        // bar one residue fewer. With 8 bars, r % 39 = 38 gives bar 7.
        const int32_t q = mod(r, static_cast<uint32_t>(5 * sb - 1)) / 5;
        pattern_put(r % 48u < 18u ? a : b, q, 1);
    }

    // Bars that keep the accented snare variant.
    auto& alt = p.snare_alt_bars;
    const int32_t va = mod(r, 71);
    // 54 and 63 also give 0, so 56 of the 71 residues clear the bars. Choices 1 to 7 get two
    // residues each and 8 gets one.
    const int32_t k = va < 54 ? 0 : va % 9;
    static constexpr int32_t kOffOn[2] = {0, 1};
    static constexpr int32_t kOnOff[2] = {1, 0};
    switch (k) {
        case 0:
            fill_bars(alt, sb, 0);
            break;
        case 1:
            fill_bars(alt, sb, 1);
            break;
        case 2:
            fill_blocks(alt, sb, kOffOn, 2);
            break;
        case 3:
            for (int32_t t = 0; t < sb; ++t) pattern_put(alt, t, t % 4 == 3 ? 1 : 0);
            break;
        case 4: {
            const int32_t q = mod(r, 83) / 21;
            for (int32_t t = 0; t < sb; ++t) pattern_put(alt, t, t % 4 == q ? 1 : 0);
            break;
        }
        case 5: {
            const int32_t q = mod(r, 167) / 21;
            for (int32_t t = 0; t < sb; ++t) pattern_put(alt, t, t % 8 == q ? 1 : 0);
            break;
        }
        case 6:
            fill_bars(alt, sb, 0);
            pattern_put(alt, mod(r, static_cast<uint32_t>(19 * sb)) / 19, 1);
            break;
        case 7:
            fill_blocks(alt, sb, kOnOff, 2);
            break;
        default:
            fill_bars(alt, sb, 0);
            pattern_put(alt, sb - 1, 1);
            break;
    }
}

namespace {

inline bool is_main_accent(int32_t accent) { return accent >= 1 && accent <= 3; }

// A hat on step i of the first bar and the same step of the second.
inline void put_both(int32_t (&h)[34], int32_t bar_steps, int32_t i, int32_t value) {
    pattern_put(h, i, value);
    pattern_put(h, i + bar_steps, value);
}

// The fixed steps up to 15 fit a bar of eight steps played twice. x % 9 also settles x % 3, so
// each move meets just one figure: x % 9 = 1 takes {0, 3, 4, 7}, sets 0 and clears 4, leaving 0, 3
// and 7.
void hat_template_bar(int32_t (&h)[34], uint32_t x, int32_t bs) {
    static constexpr int32_t kFigures[3][4] = {{0, 1, 4, 5}, {0, 3, 4, 7}, {1, 3, 5, 7}};
    for (int32_t i : kFigures[x % 3u]) pattern_put(h, i, 1);
    // Moves between the two halves of the bar: (step set to 1, step set to 0).
    static constexpr int32_t kMoves[9][2] = {{-1, -1}, {0, 4}, {4, 0},   {1, 5},  {5, 1},
                                             {3, 7},   {7, 3}, {-1, -1}, {-1, -1}};
    const auto& mv = kMoves[x % 9u];
    if (mv[0] >= 0) {
        pattern_put(h, mv[0], 1);
        pattern_put(h, mv[1], 0);
    }
    // Copied before the switch, whose cases 1 to 4 then make the two bars differ at their first or
    // last step.
    for (int32_t i = 0; i < bs; ++i) pattern_put(h, i + bs, h[i]);
    switch (x % 7u) {
        case 1:
            pattern_put(h, 0, 1);
            pattern_put(h, 8, 0);
            break;
        case 2:
            pattern_put(h, 0, 0);
            pattern_put(h, 8, 1);
            break;
        case 3:
            pattern_put(h, 7, 1);
            pattern_put(h, 15, 0);
            break;
        case 4:
            pattern_put(h, 7, 0);
            pattern_put(h, 15, 1);
            break;
        default:
            break;
    }
}

void hat_free_bar(int32_t (&h)[34], uint32_t x, int32_t bs, int32_t ps, const int32_t* accents) {
    const uint32_t choice = x % 9u;
    switch (choice) {
        case 0:
            for (int32_t i = 0; i < ps; ++i) pattern_put(h, i, 1);
            break;
        case 1: {
            const int32_t parity = x % 11u < 8u ? 0 : 1;
            for (int32_t i = 0; i < bs; ++i) {
                if (i % 2 == parity) put_both(h, bs, i, 1);
            }
            break;
        }
        case 2:
            for (int32_t i = 0; i < bs; ++i) {
                if (is_main_accent(accents[i])) put_both(h, bs, i, 1);
            }
            break;
        case 3:
        case 7:
            for (int32_t i = 0; i < bs; ++i) {
                // For x = 7 the products 7, 14, 21, ... leave 7, 3, 10, 6, 2, 9, 5, 1 modulo 11,
                // so hats fall on steps 1, 4, 6 and 7 of an eight-step bar. Products beyond 32
                // bits wrap.
                if ((static_cast<uint32_t>(i + 1) * x) % 11u < 6u) put_both(h, bs, i, 1);
            }
            break;
        case 4:
        case 5:
        case 6: {
            // A counter of steps since the last main accent, reset at an accent (in 5 and 6 only
            // once it has run past 3 or 4).
            const int32_t reset_above = choice == 4 ? -1 : (choice == 5 ? 3 : 4);
            // k becomes 1 on the bar's first step and at each accent that resets it, so the figure
            // restarts there. Choice 6 places a hat wherever k is 1.
            int32_t k = 0;
            for (int32_t i = 0; i < bs; ++i) {
                if (is_main_accent(accents[i]) && k > reset_above) k = 0;
                k += 1;
                const bool hit =
                    (static_cast<uint32_t>(k) * x) % 11u < 6u || (choice == 6 && k < 2);
                if (hit) put_both(h, bs, i, 1);
            }
            break;
        }
        default:
            for (int32_t i = 0; i < ps; ++i) {
                if ((static_cast<uint32_t>(i + 1) * x) % 11u < 7u) pattern_put(h, i, 1);
            }
            break;
    }
}

}  // namespace

// Works in layers, each able to overwrite the one before: full hats as 1, soft hats as 3 on empty
// steps, gaps, single additions, and last the bar end.
void make_hat_plan(Engine& e, uint32_t seed) {
    DrumPlans& p = e.plans;
    const Meter& m = e.meter;
    const int32_t bs = m.bar_steps;
    const int32_t ps = m.pattern_steps;
    auto& h = p.hat_steps;
    Rng x{seed};

    for (int32_t i = 0; i < ps; ++i) pattern_put(h, i, 0);
    if (m.bar_template == 1 && x.state % 343u < 200u) {
        hat_template_bar(h, x.state, bs);
    } else {
        hat_free_bar(h, x.state, bs, ps, m.step_accents);
    }

    // Soft hats on empty steps.
    switch ((x.state % 17u) / 5u) {
        case 1:
            for (int32_t i = 0; i < bs; ++i) {
                // Only the first bar is tested; put_both then sets the same step of the second bar
                // whatever it held.
                if (pattern_get(h, i) != 0) continue;
                // On step 0 the product is 0, so an empty first step gets a soft hat for sure. The
                // draw that follows happens only on empty steps, so the hats already placed decide
                // how far the generator moves for all later choices.
                const uint32_t t = (2u * static_cast<uint32_t>(i) * x.state) % 13u;
                x.next();
                if (t < 7u) put_both(h, bs, i, 3);
            }
            break;
        case 2:
            for (int32_t i = 0; i < ps; ++i) {
                if (pattern_get(h, i) != 0) continue;
                const uint32_t t = (2u * static_cast<uint32_t>(i) * x.state) % 13u;
                x.next();
                if (t < 7u) pattern_put(h, i, 3);
            }
            break;
        case 3:
            for (int32_t i = 0; i < ps; ++i) {
                if (pattern_get(h, i) == 0) pattern_put(h, i, 3);
            }
            break;
        default:
            break;
    }

    // Gaps and additions.
    const uint32_t ubs = static_cast<uint32_t>(bs);
    uint32_t r = x.next();
    if (r % 19u < 10u) {
        const int32_t q = static_cast<int32_t>((r % (7u * ubs - 1u)) / 7u);
        put_both(h, bs, q, 0);
        if (r % 20u < 12u) {
            put_both(h, bs, q + 1, 0);
            // Only the first two steps of the gap reach into the second bar.
            if (r % 22u < 10u) {
                pattern_put(h, q + 2, 0);
                if (r % 24u < 10u) pattern_put(h, q + 3, 0);
            }
        }
    }
    if (r % 21u < 10u) {
        const int32_t q = static_cast<int32_t>((r % (8u * ubs - 1u)) / 8u);
        put_both(h, bs, q, 0);
        if (r % 25u < 13u) put_both(h, bs, q + 1, 0);
    }
    if (r % 23u < 12u) {
        // Twice the divisor in the modulus spans both bars, so q runs from 0 to 2 * bs - 1. The
        // gaps above divide by the full factor and stay within one bar.
        const int32_t q = static_cast<int32_t>((r % (16u * ubs - 1u)) / 8u);
        pattern_put(h, q, 0);
        if (r % 26u < 10u) pattern_put(h, q + 1, 0);
    }
    r = x.next();
    if (r % 27u < 14u) {
        const int32_t q = static_cast<int32_t>((r % (18u * ubs - 1u)) / 9u);
        pattern_put(h, q, 0);
        if (r % 28u < 10u) pattern_put(h, q + 1, 0);
    }
    if (r % 29u < 14u) pattern_put(h, static_cast<int32_t>((r % (20u * ubs - 1u)) / 10u), 0);
    // Additions come after the gaps, so they can refill a cleared step or turn a soft hat into a
    // full one.
    if (r % 7u < 3u) put_both(h, bs, static_cast<int32_t>((r % (4u * ubs - 1u)) / 4u), 1);
    if (r % 13u < 4u) put_both(h, bs, static_cast<int32_t>((r % (5u * ubs - 1u)) / 5u), 1);
    if (r % 15u < 4u) pattern_put(h, static_cast<int32_t>((r % (12u * ubs - 1u)) / 6u), 1);

    // A hat before the bar's end on an accented step, and the bar-end mark.
    r = x.next();
    // Searches back from the second-last step. The first accent of 1 or 4 ends the search even if
    // a hat is already there.
    if (r % 14u < 6u) {
        for (int32_t s = bs - 2; s >= 3; --s) {
            if (m.step_accents[s] == 1 || m.step_accents[s] == 4) {
                if (pattern_get(h, s) == 0) pattern_put(h, s, 1);
                break;
            }
        }
    }
    if (r % 5u < 2u) {
        pattern_put(h, bs - 1, r % 17u < 9u ? 1 : 3);
        pattern_put(h, ps - 1, 0);
    }

    // Extra figures; faster tempi (shorter steps) favour the lower table.
    const double u = static_cast<double>(r) * kUnit * e.clock.step_seconds * 18.0;
    // even is settled first because odd depends on it: with o below 6, odd is 0 only beside a
    // nonzero even, so the two are never both 0. Figures stay within 0 to 13; ev = 45, for
    // example, gives 8.
    int32_t even;
    int32_t odd;
    if (u > 0.5) {
        const int32_t ev = mod(r, 51);
        even = ev < 8 ? 0 : (ev < 22 ? 1 : (ev < 43 ? ev % 7 + 2 : ev - 37));
        const int32_t o = mod(r, 55);
        if (o < 6) {
            odd = even == 0 ? mod(r, 13) + 1 : 0;
        } else {
            odd = o < 26 ? 1 : (o < 47 ? o % 7 + 2 : o - 41);
        }
    } else {
        const int32_t ev = mod(r, 42);
        even = ev < 8 ? 0 : (ev < 22 ? 1 : (ev < 40 ? ev % 6 + 6 : ev - 28));
        const int32_t o = mod(r, 46);
        if (o < 6) {
            odd = even == 0 ? mod(r, 13) + 1 : 0;
        } else {
            odd = o < 26 ? 1 : (o < 44 ? o % 6 + 6 : o - 32);
        }
    }
    p.hat_even_figure = even;
    p.hat_odd_figure = odd;
}

namespace {

// Random 0/1 steps that never hold one value more than three steps in a row.
template <size_t N>
void run_limited(int32_t (&steps)[N], int32_t count, Rng& x) {
    // The steps must be cleared beforehand, since the draws write only ones. last starts at 0 as
    // if a 0 came before, so opening zeros are cut after two, while later runs may reach three:
    // draws for 1, 1, 1, 1 give 1, 1, 1, 0.
    int32_t last = 0;
    int32_t run = 0;
    for (int32_t t = 0; t < count; ++t) {
        if (x.next() % 7u > 2u) pattern_put(steps, t, 1);
        int32_t v = pattern_get(steps, t);
        if (v == last && run > 1) {
            v = v == 1 ? 0 : 1;
            pattern_put(steps, t, v);
        }
        if (v == last) {
            run += 1;
        } else {
            last = v;
            run = 0;
        }
    }
}

}  // namespace

// The meter needs at least one group, because group_count is a factor of the divisors that pick a
// group start.
void make_clap_plan(Engine& e, uint32_t seed) {
    DrumPlans& p = e.plans;
    const Meter& m = e.meter;
    const int32_t bs = m.bar_steps;
    const int32_t ps = m.pattern_steps;
    const uint32_t c = static_cast<uint32_t>(m.group_count);
    auto& k = p.clap_steps;
    Rng x{seed};

    for (int32_t i = 0; i < ps; ++i) pattern_put(k, i, 0);
    int32_t s = mod(x.state, 27);
    if (s > 15) {
        // Residues above 15 fold back onto lower rows: 16 to 18 give 0 to 2, 19 and 20 give 1 and
        // 2, and 21 to 26 give 7, 8, 9 twice over.
        s -= 16;
        if (s > 2) {
            s -= 2;
            if (s > 2) s = s % 3 + 7;
        }
    }

    // Rows 10..15 place their hits as 7..9 and differ only in the mode.
    const int32_t placement = s >= 10 ? 7 + (s - 10) % 3 : s;
    if (placement <= 2) {
        // One hit on a group start of either bar: with 3 groups, x % 30 = 22 gives g = 4, which is
        // group 1 of the second bar.
        const uint32_t g = (x.state % (10u * c)) / 5u;
        const int32_t step = g < c ? m.group_starts[g] : m.group_starts[g - c] + bs;
        pattern_put(k, step, 1);
    } else if (placement <= 6) {
        pattern_put(k, m.group_starts[(x.state % (5u * c)) / 5u], 1);
    } else if (placement <= 8) {
        const uint32_t u1 = placement == 7 ? 3u : 2u;
        const uint32_t u2 = placement == 7 ? 2u : 1u;
        for (uint32_t j = 0; j < 2u * c; ++j) {
            const int32_t g = j < c ? m.group_starts[j] : m.group_starts[j - c] + bs;
            // One draw serves both sides of a group start. Placement 7 hits before it for 3
            // residues of 7 and after it for 2 of 5; placement 8 is denser, with 4 of 7 and 3 of
            // 5. The g > 0 test keeps the first start from writing step -1.
            const uint32_t r = x.next();
            if (g > 0 && r % 7u > u1) pattern_put(k, g - 1, 1);
            if (r % 5u > u2) pattern_put(k, g + 1, 1);
        }
    } else {
        run_limited(k, ps, x);
    }

    // The sends use the generator value reached after the hits are placed.
    const uint32_t r = x.state;
    switch (placement) {
        case 7:
            p.clap_send = static_cast<float>(0.14 + 0.001 * (r % 421u));
            p.clap_echo_send = static_cast<float>(0.001 * (r % 401u));
            break;
        case 8:
            p.clap_send = static_cast<float>(0.001 * (r % 521u));
            p.clap_echo_send = static_cast<float>(0.001 * (r % 301u));
            break;
        case 9:
            p.clap_send = static_cast<float>(0.001 * (r % 321u));
            p.clap_echo_send = static_cast<float>(0.001 * (r % 261u));
            break;
        default:
            p.clap_send = 0.5f;
            p.clap_echo_send = static_cast<float>(0.2 + 0.001 * (r % 301u));
            break;
    }
    static constexpr int32_t kModes[16] = {0, 5, 6, 1, 2, 3, 4, 0, 0, 0, 5, 5, 5, 6, 6, 6};
    p.clap_mode = kModes[s];

    // Variants: 1 with the channels straight, 2 swapped.
    if (x.state % 17u < 10u) {
        for (int32_t i = 0; i < ps; ++i) {
            if (k[i] <= 0) continue;
            // Four residues in nine draw once more, and the low bit of the state then reached
            // picks the variant.
            if (x.next() % 9u > 4u) x.next();
            k[i] = (x.state & 1u) ? 1 : 2;
        }
    } else {
        int32_t v = (x.next() & 1u) ? 2 : 1;
        for (int32_t i = 0; i < ps; ++i) {
            if (k[i] <= 0) continue;
            k[i] = v;
            v = v == 2 ? 1 : 2;
        }
    }
    // Modes 1 to 6 may move up to 7 to 12, while mode 0 stays. The test reads the state left by
    // the variant draws, so it has to follow them.
    if (p.clap_mode > 0 && x.state % 95u > 47u) p.clap_mode += 6;
}

void make_perc_fill(Engine& e, uint32_t seed) {
    DrumPlans& p = e.plans;
    const int32_t ps = e.meter.pattern_steps;
    auto& f = p.perc_fill;
    Rng x{seed};

    for (int32_t i = 0; i < ps; ++i) pattern_put(f, i, 0);
    // The branch depends on the engine's own generator, read without advancing it, while the
    // values come from the seed.
    if (e.rng_state % 7u == 1u) {
        // A rotating triple of variants.
        int32_t a = mod(x.state, 69) / 23;
        int32_t b = (a + 1) % 3;
        int32_t c = (a + 2) % 3;
        // With rng_state at 1 modulo 7, its residue by 28 is 1, 8, 15 or 22, so two of these four
        // shift the triple from 0, 1, 2 to 1, 2, 3, which leaves no step at 0.
        if (e.rng_state % 28u > 13u) {
            a += 1;
            b += 1;
            c += 1;
        }
        // Whole triples are written, so the last one may pass the pattern end: with 16 steps it
        // covers 15 to 17.
        for (int32_t start = 0; start < ps; start += 3) {
            pattern_put(f, start, a);
            pattern_put(f, start + 1, b);
            pattern_put(f, start + 2, c);
        }
        p.perc_fill_length = 3;
        return;
    }
    run_limited(f, ps, x);
    for (int32_t t = 0; t < ps; ++t) {
        if (f[t] <= 0) continue;
        const uint32_t v = (x.next() % 105u) / 35u;
        if (v == 1u) f[t] = 2;
        if (v == 2u) f[t] = 3;
    }
    // Uses the state left by the variant draws: 13 residues of 27 give a shorter length of 3 to
    // 15, the others the whole pattern.
    p.perc_fill_length = x.state % 27u < 13u ? mod(x.state, 13) + 3 : ps;
}

}  // namespace tavix
