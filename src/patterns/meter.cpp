/*
 * Draws the bar length, then fills the engine's Meter with beat groups and an accent class for
 * each step. Half of the 8-step bars take a fixed template; the others are built by passes that
 * read the classes the earlier ones left in step_accents: 1 for a group start, 2 for a secondary
 * start, 3 for a promoted one, 4 for a filler. The passes therefore have to keep their order, and
 * since they share the engine's generator, an extra draw shifts the later ones.
 */
#include "patterns/meter.h"

#include "engine/engine.h"
#include "music/tempo.h"

namespace tavix {

namespace {

struct TemplateGrouping {
    int32_t count;
    int32_t lengths[3];
    int32_t starts[3];
};

const TemplateGrouping kTemplateGroupings[4] = {
    {2, {4, 4, 0}, {0, 4, 0}},
    {3, {3, 3, 2}, {0, 3, 6}},
    {3, {3, 2, 3}, {0, 3, 5}},
    {3, {2, 3, 3}, {0, 2, 5}},
};

// The accents are the same for all four groupings, so group starts must be read from group_starts
// here: 3, 3, 2 starts a group on step 3, whose class is 0. Entries from group_count on may be
// left over from an earlier meter.
void apply_template(Meter& m, uint32_t r) {
    static constexpr int32_t kAccents[8] = {1, 0, 4, 0, 3, 0, 4, 0};
    for (int s = 0; s < 8; ++s) m.step_accents[s] = kAccents[s];
    m.bar_template = 1;
    const TemplateGrouping& g = kTemplateGroupings[(r % 59u) / 15u];
    m.group_count = g.count;
    for (int k = 0; k < g.count; ++k) {
        m.group_lengths[k] = g.lengths[k];
        m.group_starts[k] = g.starts[k];
    }
}

// Splits the bar into groups of 2..4 steps, marking each group start with class 1.
void place_group_starts(Engine& e) {
    Meter& m = e.meter;
    int32_t p = 0;
    int32_t a_prev = 0;
    while (p < m.bar_steps) {
        m.step_accents[p] = 1;
        const int32_t remaining = m.bar_steps - p;
        if (remaining < 4) {
            p = m.bar_steps;
        } else if (remaining > 5) {
            const uint32_t r = rng_next(e);
            int32_t a = 4 - static_cast<int32_t>(r % 3u);
            // Two drawn groups of 2 in a row are avoided. More than 5 steps remain here and at
            // most 4 are taken, so at least 2 are left for the last group.
            if (a_prev == 2 && a == 2) a = 3 + static_cast<int32_t>(r & 1u);
            p += a;
            a_prev = a;
        } else if (remaining == 4) {
            const uint32_t r = rng_next(e);
            if (r & 1u) m.step_accents[p + 2] = 1;
            p = m.bar_steps;
        } else {  // remaining == 5
            const uint32_t r = rng_next(e);
            m.step_accents[p + ((r & 1u) ? 2 : 3)] = 1;
            p = m.bar_steps;
        }
    }
}

// Takes any nonzero class as a group start, so it must run before the fillers are placed. Starts
// 0, 3, 6 in 8 steps give lengths 3, 3 and, after the loop, 2.
void collect_groups(Meter& m) {
    m.group_count = 1;
    m.group_starts[0] = 0;
    int32_t last = 0;
    for (int32_t s = 1; s < m.bar_steps; ++s) {
        if (m.step_accents[s] == 0) continue;
        m.group_lengths[m.group_count - 1] = s - last;
        last = s;
        m.group_starts[m.group_count] = s;
        m.group_count += 1;
    }
    m.group_lengths[m.group_count - 1] = m.bar_steps - last;
}

void mark_secondary_starts(Engine& e) {
    Meter& m = e.meter;
    uint32_t r = rng_next(e);
    auto mark = [&m](int32_t k) { m.step_accents[m.group_starts[k]] = 2; };
    const int32_t c = m.group_count < 7 ? m.group_count : 7;
    switch (c) {
        case 1: break;
        case 2:
            if (r % 5u != 0) mark(1);
            break;
        case 3: mark(1); break;
        case 4:
            switch (r % 6u) {
                case 0: mark(1); break;
                case 1: mark(2); break;
                case 2: mark(2); mark(1); break;
                case 3: mark(3); break;
                case 4: mark(3); mark(1); break;
                default: mark(3); mark(2); break;
            }
            break;
        case 5: {
            const uint32_t passes = (r & 3u) + 1;
            for (uint32_t i = 0; i < passes; ++i) {
                r = rng_next(e);
                mark(1 + static_cast<int32_t>(r & 3u));
            }
            break;
        }
        default: {  // 6 or 7 groups
            // Passes may hit the same group again, so fewer groups than passes can end up marked.
            // Group 0 is left out and keeps class 1.
            const uint32_t passes = (r % 5u) + 1;
            const uint32_t spread = c == 6 ? 5u : 6u;
            for (uint32_t i = 0; i < passes; ++i) {
                r = rng_next(e);
                mark(1 + static_cast<int32_t>(r % spread));
            }
            break;
        }
    }
}

void promote_main_accents(Engine& e) {
    Meter& m = e.meter;
    int32_t listed[32];
    uint32_t n = 0;
    for (int32_t s = 0; s < m.bar_steps; ++s) {
        if (m.step_accents[s] == 2) listed[n++] = s;
    }
    if (n == 0) return;
    const uint32_t r = rng_next(e);
    // j runs over 0..n and n falls back to the last entry, which doubles its chance: with n = 3 it
    // takes remainders 2 and 3 of 4. The second promotion reuses r and may pick the same step.
    const uint32_t j = r % (n + 1);
    m.step_accents[listed[j == n ? n - 1 : j]] = 3;
    if (n > 2 && r > (1u << 30)) m.step_accents[listed[r % n]] = 3;
}

void place_fillers(Meter& m) {
    for (int32_t s = 2; s <= m.bar_steps - 2; ++s) {
        // A filler needs empty neighbours, and one just placed blocks the next step. Groups of 4
        // starting on 0 and 4 get fillers on 2 and 6; shorter groups get none.
        if (m.step_accents[s - 1] + m.step_accents[s] + m.step_accents[s + 1] == 0) {
            m.step_accents[s] = 4;
        }
    }
}

}  // namespace

void draw_meter(Engine& e) {
    Meter& m = e.meter;
    uint32_t r = rng_next(e);
    if (r % 108u < static_cast<uint32_t>(e.controls.count)) {
        const uint32_t r2 = rng_next(e);
        m.bar_steps = static_cast<int32_t>(r2 % 19u) + 3;
        // The draw gives 3..21, and 16..21 fold onto 5..10, making those lengths twice as likely
        // as the rest.
        if (m.bar_steps > 15) m.bar_steps -= 11;
        if (m.bar_steps % 2 != 0) apply_half_swing(e);
    } else {
        m.bar_steps = 8;
    }
    m.bar_steps_inverse = 1.0f / static_cast<float>(m.bar_steps);
    m.pattern_steps = 2 * m.bar_steps;
    // Step 0 can be skipped because both branches below set its class and the first group length.
    for (int32_t s = 1; s < m.bar_steps; ++s) {
        m.group_lengths[s] = 0;
        m.step_accents[s] = 0;
    }
    r = rng_next(e);
    if (m.bar_steps == 8 && r < (1u << 31)) {
        apply_template(m, r);
    } else {
        m.bar_template = 0;
        place_group_starts(e);
        collect_groups(m);
        mark_secondary_starts(e);
        promote_main_accents(e);
        place_fillers(m);
    }
    checkpoint(e, "draw_meter");
}

}  // namespace tavix
