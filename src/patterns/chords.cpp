#include "patterns/chords.h"

#include "engine/engine.h"

namespace tavix {

namespace {

// Folds a chord index 0..6 into the root degrees 0..4, -2, -1.
inline int32_t fold_chord(uint32_t v) {
    const int32_t a = static_cast<int32_t>(v);
    return a > 4 ? a - 7 : a;
}

// Where the second chord of a row begins, by the row's shape.
int32_t split_point(const Meter& m, uint32_t r, uint32_t shape) {
    const int32_t B = m.bar_steps;
    const int32_t P = m.pattern_steps;
    const int32_t c = m.group_count;
    const int32_t* L = m.group_lengths;
    switch (shape) {
        case 0:
            return P;  // one chord throughout
        case 1:
            return B;
        case 2: {
            if (c <= 3) return P - L[c - 1];
            const uint32_t k = (r % 80u) / 27u;  // drop the last 1, 2 or 3 groups
            int32_t s = P;
            for (uint32_t g = 0; g <= k; ++g) s -= L[c - 1 - static_cast<int32_t>(g)];
            return s;
        }
        case 3:
            if (c > 3 && r % 84u >= 42u) return B + L[0] + L[1];
            return B + L[0];
        default:  // 4
            if (c > 3 && r % 84u >= 42u) return B - L[c - 1] - L[c - 2];
            return B - L[c - 1];
    }
}

constexpr const char* kRowCheckpoints[4] = {"make_chord_row.0", "make_chord_row.1",
                                            "make_chord_row.2", "make_chord_row.3"};

}  // namespace

void make_chord_row(Engine& e, int32_t row) {
    uint32_t r = rng_next(e);
    const int32_t a = fold_chord((r % 49u) / 7u);
    r = rng_next(e);
    const int32_t b = fold_chord((r % 63u) / 9u);
    uint32_t shape = r % 7u;
    if (shape >= 5u) shape -= 2u;  // shapes 3 and 4 are twice as likely

    const Meter& m = e.meter;
    const int32_t split = split_point(m, r, shape);
    int32_t(&dest)[34] = e.patterns.chord_rows[row & 3];
    for (int32_t s = 0; s < m.pattern_steps; ++s) pattern_put(dest, s, s < split ? a : b);
    checkpoint(e, kRowCheckpoints[row & 3]);
}

void plan_chord_sequence(Engine& e) {
    int32_t(&seq)[34] = e.patterns.chord_sequence;
    const int32_t bars = e.section.section_bars;
    for (int32_t i = 0; i < bars; ++i) pattern_put(seq, i, 0);

    const uint32_t k = e.rng_state % 11u;
    const int32_t h = (bars + 1) / 2;
    // Start and stride of the changed bar pairs, and the rows they get (-1: not written).
    struct Plan {
        int32_t start, stride, at0, at1, at2;
    };
    static constexpr Plan kPlans[11] = {
        {0, 0, -1, -1, -1}, {0, 0, -1, -1, -1},  // row 0 throughout
        {1, 2, 1, -1, -1},  {3, 4, 1, -1, -1},  {2, 4, 1, -1, -1},
        {2, 4, 1, 1, -1},   {2, 4, 1, 1, -1},   {1, 4, 1, -1, 2},
        {2, 4, 1, 2, -1},   {1, 4, 1, 2, 1},    {1, 4, 1, 2, 1},
    };
    const Plan& p = kPlans[k];
    if (p.stride == 0) return;
    for (int32_t i = p.start; i < h; i += p.stride) {
        if (p.at0 >= 0) pattern_put(seq, i, p.at0);
        if (p.at1 >= 0) pattern_put(seq, i + 1, p.at1);
        if (p.at2 >= 0) pattern_put(seq, i + 2, p.at2);
    }
}

}  // namespace tavix
