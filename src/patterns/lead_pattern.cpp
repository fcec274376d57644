// The lead pattern: a two-bar phrase on a run of beat-group starts (row 0), two developed variants
// of it (rows 1 and 2), releases at the phrase ends and the plan of rows over the section's bars.
#include "patterns/lead_pattern.h"

#include <algorithm>

#include "engine/engine.h"
#include "patterns/lead_work.h"

namespace tavix {

namespace {

// The next tone, by a drawn choice, from the current tone t and the third tone w.
int32_t next_tone(uint32_t x, int32_t choice, int32_t t, int32_t w, int32_t mod_offset) {
    switch (choice) {
        case 2:
            return 6 - (t + w);
        case 3:
            return lead_mod(x, 5);
        case 4:
            return lead_mod(x, mod_offset) / 7 - 1;
        default:
            return (t + w) / 2;
    }
}

// The three tones of the phrase (degrees above the chord root).
void choose_tones(LeadWork& w) {
    w.next();
    if (w.x & 1u) w.x = w.x + rng_step(w.x);
    const uint32_t x = w.x;
    int32_t a = lead_mod(x, 3);
    int32_t b = lead_mod(2u * x, 344) / 115;
    if (b != 0) b = (a + 3 - b) % 3;
    a *= 2;
    b *= 2;
    w.a = a;
    w.b = b;
    w.e = next_tone(x, lead_mod(x, 13) / 3, a, b, 49);
}

// The run of group indices over both bars that the phrase covers.
void choose_range(LeadWork& w, int32_t phrased) {
    const uint32_t x = w.x;
    const int32_t c = w.c;
    int32_t i0 = 0;
    int32_t i1 = 0;
    auto tail = [&]() {
        i1 = std::max(2 * c - i0 - 1, 1);
        i1 = lead_mod(x, 17 * i1) / 17 + i0 + 2;
    };
    if (phrased == 1) {
        i0 = lead_mod(x, 19 * c) / 19;
        if (c - i0 > 2 && lead_mod(x, 7) < 3) {
            tail();
        } else {
            i1 = lead_mod(x, 17 * c) / 17 + c + 1;
        }
    } else {
        i0 = lead_mod(x, 95 * c) / 19;
        if (i0 > 4 * c - 1) i0 = i0 % 3;
        if (i0 > c) i0 -= c;
        if (i0 >= 2 * c) i0 -= 2 * c;
        if (c > 2 && i0 > 2 * c - 3) i0 = 2 * c - 3;
        tail();
    }
    i1 = std::min(i1, i0 + 6);
    if (i1 < i0 + 2 && i0 < 2 * c - 2) i1 = i0 + 2;
    w.i0 = i0;
    w.i1 = i1;
}

// The first note of a row, or -1.
int32_t first_note(const LeadRow& r) {
    for (int32_t s = 0; s < r.steps; ++s) {
        if (r.code(s) == kEventNote) return s;
    }
    return -1;
}

// The last step ends the phrase: a note there becomes a short note, otherwise a cut release.
void close_on_last_step(LeadRow& r) {
    const int32_t last = r.steps - 1;
    r.set_code(last, r.code(last) == kEventNote ? kEventShort : kEventCut);
}

// A release after every note followed by three empty steps, and an end at the last step.
void end_after_gaps(LeadRow& r) {
    const int32_t P = r.steps;
    for (int32_t i = 0; i < P - 3; ++i) {
        if (r.code(i) != kEventNote) continue;
        if (r.note(i + 1) || r.note(i + 2) || r.note(i + 3)) continue;
        r.set_code(i + 3, kEventRelease);
    }
    if (r.code(P - 1) == kEventNote) {
        r.set_code(P - 1, kEventShort);
    } else if (r.code(P - 2) == kEventNote || r.code(P - 3) == kEventNote) {
        r.set_code(P - 1, kEventCut);
    }
}

// The highest second-bar group start not after f, as a group index (may be -1 when `to_minus`).
int32_t group_below(const LeadWork& w, int32_t f, bool to_minus) {
    int32_t g = w.c - 1;
    const int32_t floor = to_minus ? 0 : 1;
    while (g >= floor && w.meter.group_starts[g] + w.B > f) --g;
    return g;
}

// Marks the phrase end of a row whose first note is f, as the second choice does it; returns the
// step marked, or -1 when the row was closed on its last step instead.
int32_t mark_end_after(LeadWork& w, LeadRow& r, int32_t f, int32_t q) {
    const int32_t g2 = group_below(w, f, true) + 1;
    if (g2 < w.c) {
        const int32_t s = w.meter.group_starts[lead_mod(w.x, 37 * (w.c - g2)) / 37] + w.B;
        r.set_code(s, q);
        return s;
    }
    close_on_last_step(r);
    return -1;
}

// Release codes at the phrase ends, by a choice taken from the engine's random state.
void mark_phrase_ends(LeadWork& w, uint32_t state) {
    const int32_t q = static_cast<int32_t>((w.x + 3u) & 1u);
    LeadRow r0 = w.row(0);
    LeadRow r1 = w.row(1);
    LeadRow r2 = w.row(2);
    switch (lead_mod(state, 43) / 14) {
        case 0:
            end_after_gaps(r0);
            end_after_gaps(r1);
            end_after_gaps(r2);
            break;
        case 1: {
            const int32_t f0 = first_note(r0);
            if (f0 >= 0) {
                const int32_t g = group_below(w, f0, false);
                if (g < w.c - 1) {
                    r0.set_code(w.meter.group_starts[lead_mod(w.x, 37 * (w.c - g)) / 37] + w.B, q);
                } else {
                    close_on_last_step(r0);
                }
            }
            close_on_last_step(r1);
            close_on_last_step(r2);
            break;
        }
        case 2: {
            int32_t e0 = 0;
            const int32_t f0 = first_note(r0);
            if (f0 >= 0) {
                const int32_t s = mark_end_after(w, r0, f0, q);
                if (s >= 0) e0 = s;
            }
            for (LeadRow* r : {&r1, &r2}) {
                const int32_t f = first_note(*r);
                if (f >= 0 && f == f0 && f < e0) {
                    r->set_code(e0, q);
                } else if (f >= 0) {
                    mark_end_after(w, *r, f, q);
                }
            }
            break;
        }
        default:
            break;
    }
}

// The rows of the even bars of one period of each bar plan; -1 is a silent bar.
struct BarPlan {
    int32_t period;  // in bars
    int32_t rows[8];
};

constexpr BarPlan kBarPlans[37] = {
    {2, {0}},
    {4, {0, 1}},
    {4, {0, -1}},
    {4, {-1, 0}},
    {8, {0, -1, 1, -1}},
    {8, {0, -1, 0, 1}},
    {8, {0, 1, 0, -1}},
    {8, {-1, 0, -1, 1}},
    {8, {0, 1, -1, 1}},
    {8, {0, 0, 0, 1}},
    {8, {0, 0, 1, 1}},
    {8, {0, 0, 1, 0}},
    {8, {0, 1, 0, 0}},
    {8, {0, 1, 1, 0}},
    {8, {0, 1, 1, 1}},
    {8, {0, 0, 1, 2}},
    {8, {0, 1, 2, 1}},
    {8, {0, 0, 1, 2}},
    {16, {0, -1, 0, -1, 0, -1, 0, 1}},
    {16, {0, -1, 0, -1, 0, -1, 1, -1}},
    {16, {0, -1, 1, -1, 0, -1, 2, -1}},
    {16, {0, -1, 1, -1, 0, -1, 1, 2}},
    {16, {0, -1, 0, 1, 0, -1, 0, 2}},
    {16, {0, -1, 0, 1, 0, -1, 0, -1}},
    {16, {0, 1, 0, -1, 0, 2, 0, -1}},
    {16, {0, 1, 0, -1, 0, 1, 0, 2}},
    {16, {0, 1, -1, 1, 0, 1, -1, 2}},
    {16, {0, 0, 0, 1, 0, 0, 0, 2}},
    {16, {0, 0, 1, 1, 0, 0, 1, 2}},
    {16, {0, 0, 1, 1, 0, 0, 2, 2}},
    {16, {0, -1, 0, 1, 0, -1, 2, 1}},
    {16, {0, 0, 0, 0, 0, 0, 0, 1}},
    {16, {0, 1, 1, 0, 0, 1, 1, 2}},
    {16, {0, 0, 1, 0, 0, 0, 2, 0}},
    {16, {0, -1, 1, 0, 0, -1, 2, 0}},
    {16, {0, 1, 3, 1, 0, 1, 2, -1}},
    {16, {0, -1, 1, -1, 0, -1, -1, -1}},
};

}  // namespace

int32_t lead_bar_choice(uint32_t x, int32_t section_bars) {
    if (section_bars > 9) {
        const int32_t v = lead_mod(x, 56);
        return v > 36 ? v - 19 : v;
    }
    return std::min(lead_mod(x, 20), 17);
}

int32_t lead_bar_period(int32_t choice) { return kBarPlans[choice].period; }

void lead_bar_plan(int32_t choice, int32_t section_bars, int32_t (&rows)[48]) {
    const BarPlan& plan = kBarPlans[choice];
    const int32_t bars = std::min(section_bars, 48);
    for (int32_t t = 0; t < bars; ++t) {
        pattern_put(rows, t, (t % 2 == 0) ? plan.rows[(t % plan.period) / 2] : rows[t - 1]);
    }
    // These lengths end on a half period: the last two bars repeat the two before them.
    if (section_bars == 10 || section_bars == 14 || section_bars == 18) {
        pattern_put(rows, bars - 2, rows[bars - 4]);
        pattern_put(rows, bars - 1, rows[bars - 3]);
    }
}

void place_lead_notes(LeadWork& w, uint32_t x) {
    uint32_t y = x;
    auto next = [&y]() { return y = rng_step(y); };
    LeadRow r0 = w.row(0);
    int32_t t = w.a;
    int32_t u = w.e;
    int32_t third = w.b;
    const int32_t m = lead_mod(y, 81) / 27;
    int32_t prev = -1;
    int32_t f = 0;
    int32_t pc = 0;

    for (int32_t i = w.i0; i < w.i1; ++i) {
        int32_t p = w.group_pos(i);
        // Each mode shifts the group start a little: early, late, or either way.
        if (m == 0) {
            next();
            if (lead_mod(y, 5) + f > 1 && p > 0) {
                p -= 1;
                f = 1;
            } else {
                f = 0;
            }
        } else if (m == 1) {
            next();
            if (lead_mod(y, 7) > 3) p += 1;
        } else {
            next();
            const int32_t d = lead_mod(y, 7) / 2;
            if (d < 3) {
                if ((f & d) != 0 && p > 0) {
                    p -= 1;
                } else {
                    p = p + d - 1;  // may be -1 before the first step: that write is dropped
                }
                f = d == 0 ? 1 : 0;
            }
        }
        r0.set_note(p, t);

        // A passing note in the gap since the previous note, on the next tone.
        const int32_t gap = std::min(p - prev, 5);
        const int32_t v = lead_mod(y, 17);
        if (v - 2 * pc > 6) {
            auto passing = [&](int32_t s) {
                r0.set_note(s, u);
                t = third;
                pc += 1;
            };
            switch (gap) {
                case 2:
                    if (v > 12) r0.set_code(prev + 1, kEventNote);
                    r0.set_degree(prev + 1, t);
                    t = u;
                    pc += 1;
                    break;
                case 3:
                    if (v == 12 || v == 13)
                        passing(prev + 1);
                    else if (v >= 14)
                        passing(prev + 2);
                    break;
                case 4:
                    if (v == 13)
                        passing(prev + 1);
                    else if (v == 14 || v == 15)
                        passing(prev + 2);
                    else if (v == 16)
                        passing(prev + 3);
                    break;
                case 5:
                    if (v == 11 || v == 12)
                        passing(p - 3);
                    else if (v == 13 || v == 14)
                        passing(p - 2);
                    else if (v >= 15)
                        passing(p - 1);
                    break;
                default:
                    break;
            }
        }

        // The tones move on.
        third = 2 * ((t / 2 + lead_mod(2u * y, 257) / 115 + 1) % 3);
        if (lead_mod(y, 48) > 27 && i < w.i1 - 1) t = u;
        u = next_tone(y, lead_mod(y, 18) / 4, t, third, 45);
        prev = p;
    }
    w.a = t;
    w.e = u;
    w.b = third;
    w.m = m;
}

void make_lead_pattern(Engine& e, uint32_t seed) {
    PatternStore& ps = e.patterns;
    LeadWork w(ps, e.meter, seed);

    choose_tones(w);

    LeadRow r0 = w.row(0);
    for (int32_t s = 0; s < w.P; ++s) {
        r0.set_code(s, kEventNone);
        r0.set_degree(s, 0);
    }
    ps.lead_phrased = lead_mod(w.x, 1553) / 777;

    choose_range(w, ps.lead_phrased);
    place_lead_notes(w, w.x);

    for (int r = 1; r <= 2; ++r) {
        LeadRow row = w.row(r);
        for (int32_t s = 0; s < w.P; ++s) {
            row.set_code(s, r0.code(s));
            row.set_degree(s, r0.degree(s));
        }
    }

    develop_lead_row1(w);
    develop_lead_row2(w);
    mark_phrase_ends(w, e.rng_state);
    lead_bar_plan(lead_bar_choice(w.next(), e.section.section_bars), e.section.section_bars,
                  ps.lead_bar_rows);
}

}  // namespace tavix
