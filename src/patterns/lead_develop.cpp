// Development of the lead's rows 1 and 2 from row 0: a chain of melodic changes (point change,
// inversion, transposition, reordering, single change) and rhythmic changes (rhythm change,
// phrase edge, nudges, removals, passing note, segment shift). Each operation draws on the
// current generator value; the change counter k makes later changes less likely once several
// have happened.
#include <algorithm>

#include "patterns/lead_work.h"

namespace tavix {

namespace {

// What differs between the developments of row 1 and row 2.
struct RowRules {
    bool second;               // row 2: the variants of the point change and rhythm case 3
    int32_t change_weight;     // k added by the point change, inversion and transposition
    int32_t change_threshold;  // inversion and transposition happen above this
    int32_t rhythm_weight[4];  // k added by rhythm cases 0..3
    int32_t nudge_weight[3];   // k added by nudge cases 0..2
};

constexpr RowRules kRow1Rules = {false, 1, 6, {0, 1, 1, 1}, {0, 0, 0}};
constexpr RowRules kRow2Rules = {true, 2, 7, {3, 2, 2, 1}, {2, 2, 3}};

// Degree change of the point change, by the drawn choice 2..4.
int32_t point_delta(uint32_t x, int32_t v) {
    if (v == 2) return 1;
    if (v == 3) return -1;
    return static_cast<int32_t>(x & 7u) - 4;
}

void point_change(LeadWork& w, LeadRow& r, const RowRules& rules) {
    const uint32_t x = w.x;
    const int32_t v = lead_mod(x, 5);
    if (v <= 1) return;
    int32_t target = -1;
    if (rules.second) {
        if (w.n <= 1) return;
        w.k += rules.change_weight;
        target = lead_mod(x, 11 * w.n) / 13;
    } else {
        w.k += rules.change_weight;
        const int32_t p = lead_mod(x, 11 * w.P) / 13;
        for (int32_t i = 0; i < w.P; ++i) {
            const int32_t s = (p + i) % w.P;
            if (r.note(s)) {
                target = s;
                break;
            }
        }
        if (target < 0) return;
    }
    r.set_degree(target, r.degree(target) + point_delta(x, v));
}

// Mirrors the row's degrees inside the range of its notes.
void invert(LeadWork& w, LeadRow& r, const RowRules& rules) {
    if (lead_mod(w.x, 11) - w.k <= rules.change_threshold) return;
    w.k += rules.change_weight;
    int32_t lo = 7;
    int32_t hi = 0;
    for (int32_t s = 0; s < w.P; ++s) {
        if (!r.note(s)) continue;
        lo = std::min(lo, r.degree(s));
        hi = std::max(hi, r.degree(s));
    }
    if (lo % 2 != 0) lo += 1;
    if (hi % 2 != 0) hi -= 1;
    for (int32_t s = 0; s < w.P; ++s) r.set_degree(s, hi - (r.degree(s) - lo));
}

void transpose(LeadWork& w, LeadRow& r, const RowRules& rules) {
    const uint32_t x = w.x;
    if (lead_mod(x, 12) - w.k <= rules.change_threshold) return;
    w.k += rules.change_weight;
    const int32_t shift = (lead_mod(x, 72) + lead_mod(x, 63)) / 9 - 7;
    for (int32_t s = 0; s < w.P; ++s) {
        if (r.note(s)) r.set_degree(s, r.degree(s) + shift);
    }
}

// The notes, in step order, take their degrees from the list in another order.
void reorder(LeadWork& w, LeadRow& r) {
    const uint32_t x = w.x;
    if (lead_mod(x, 13) - w.k <= 5) return;
    w.k += 1;
    const int32_t n = w.n;
    auto take = [&](auto source_of) {
        for (int32_t i = 0; i < n; ++i) r.set_degree(w.list_pos(i), w.list_deg(source_of(i)));
    };
    switch (lead_mod(x, 95) / 19) {
        case 0:  // rotated forward
            if (n - 1 > 2) {
                const int32_t s = lead_mod(x, 7 * (n - 1)) / 7 + 1;
                take([&](int32_t i) { return (s + i) % n; });
            }
            break;
        case 1:  // rotated and reversed
            if (n - 1 > 1) {
                const int32_t s = lead_mod(x, 7 * (n - 1)) / 7 + 1;
                take([&](int32_t i) { return ((s - i) % n + n) % n; });
            }
            break;
        case 2:  // retrograde
            take([&](int32_t i) { return n - 1 - i; });
            break;
        case 3:  // retrograde starting one note earlier
            take([&](int32_t i) { return ((n - 2 - i) % n + n) % n; });
            break;
        default:  // two notes swap their degrees
            if (n > 1) {
                const int32_t s1 = lead_mod(x, 7 * n) / 7;
                const int32_t s2 = (s1 + lead_mod(x, 9 * (n - 1)) / 9) % n;
                const int32_t d1 = w.list_deg(s1);
                const int32_t d2 = w.list_deg(s2);
                r.set_degree(w.list_pos(s1), d2);
                r.set_degree(w.list_pos(s2), d1);
            }
            break;
    }
}

void single_change(LeadWork& w, LeadRow& r) {
    const uint32_t x = w.x;
    if (!(w.k < 1 || (x & 1u))) return;
    w.k += 1;
    if (w.n <= 0) return;
    const int32_t s = w.list_pos(lead_mod(x, 7 * w.n) / 7);
    const int32_t step = lead_mod(x, 5) + 1;
    static constexpr int32_t kSign[4] = {1, -1, 1, -1};
    const int32_t choice = lead_mod(x, 400) / 100;
    const int32_t delta = choice < 2 ? kSign[choice] : kSign[choice] * step;
    r.set_degree(s, r.degree(s) + delta);
}

// A group start shifted by one step in the direction of the placement mode.
int32_t nudge_by_mode(int32_t p, int32_t m, bool up) {
    if (m == 0) return p + 1;
    if (m == 1) return p - 1;
    return up ? p + 1 : p - 1;
}

// Degree of a note added at the phrase edge, from the base degree g.
int32_t edge_degree(int32_t g, int32_t choice) {
    switch (choice) {
        case 0:
            return g;
        case 1:
            return g - 1;
        case 2:
            return g + 1;
        case 3:
            return 4;
        case 4:
            return 2;
        default:
            return 0;
    }
}

void rhythm_change(LeadWork& w, LeadRow& r, const RowRules& rules) {
    const uint32_t x = w.next();
    const int32_t n = w.n;
    switch (lead_mod(x, 140) / 30) {
        case 0:  // the phrase starts later: notes before a late list note go
            if (n > 5) {
                w.k += rules.rhythm_weight[0];
                const int32_t q = n - (lead_mod(x, 31) / 8 + 4);
                if (q >= 0) {
                    for (int32_t s = 0; s < w.list_pos(q); ++s) r.clear(s);
                }
            }
            break;
        case 1:
            if (n > 2) {
                w.k += rules.rhythm_weight[1];
                r.clear(w.list_pos(0));
            }
            break;
        case 2:  // a pickup note on the group before the phrase
            if (w.i0 > 0) {
                w.k += rules.rhythm_weight[2];
                int32_t p = w.group_pos(w.i0 - 1);
                if (lead_mod(x, 151) < 75) p = nudge_by_mode(p, w.m, x & 1u);
                p = std::max(p, 0);
                const int32_t g = n > 1 ? w.list_deg(w.i0 % n) : w.b;
                const int32_t spread = lead_mod(x, 3);
                static constexpr int32_t kDelta[3] = {0, -1, 1};
                const int32_t choice = lead_mod(x, 5);
                const int32_t d = choice < 3    ? g + kDelta[choice]
                                  : choice == 3 ? g + 1 + spread
                                                : g - 1 - spread;
                r.set_note(p, d);
            }
            break;
        case 3:
            if (n > 1) {
                w.k += rules.rhythm_weight[3];
                if (rules.second) {
                    const int32_t p = w.list_pos(0);
                    if (!r.note(p)) break;
                    if ((x & 148u) / 75u == 0) {
                        if (p > 0) r.move(p, p - 1);
                    } else if (r.free(p + 1)) {
                        r.move(p, p + 1);
                    }
                    break;
                }
                const int32_t p = w.group_pos(w.i0);
                if (!r.note(p)) break;
                switch (x & 3u) {
                    case 0:
                        if (p > 0) r.move(p, p - 1);
                        break;
                    case 1:
                        if (r.free(p + 1)) r.move(p, p + 1);
                        break;
                    case 2:
                        if (p > 0 && r.degree(p - 1) < 1) {
                            r.set_note(p - 1, lead_mod(x, 37) < 18 ? w.b : w.list_deg(0));
                        }
                        break;
                    default:
                        if (p > 1) r.move(p, p - 2);
                        break;
                }
            }
            break;
        default:
            break;
    }
}

void phrase_edge(LeadWork& w, LeadRow& r) {
    const uint32_t x = w.next();
    const int32_t n = w.n;
    const int32_t c = w.c;
    switch (lead_mod(x, 131) / 30) {
        case 1:  // the last note goes
            if (n > 1) {
                w.k += 1;
                const int32_t s = w.list_pos(n - 1);
                if (s != 0) r.clear(s);
            }
            break;
        case 2:  // one or two notes after the phrase
            if (w.i1 < 2 * c - 1) {
                w.k += 1;
                int32_t p = w.group_pos(w.i1 + 1);
                if (lead_mod(x, 151) < 75) p = nudge_by_mode(p, w.m, x & 1u);
                p = std::max(p, 0);
                const int32_t g = n > 1 ? w.list_deg(w.i1 % n) : w.b;
                r.set_note(p, edge_degree(g, lead_mod(x, 7)));
                if (n < 8 && (x & 7u) < 5 && w.i1 + 2 < 2 * c) {
                    int32_t p2 = w.group_pos(w.i1 + 2);
                    if (lead_mod(x, 153) < 76) p2 = nudge_by_mode(p2, w.m, (x & 15u) < 8);
                    p2 = std::max(p2, 0);
                    r.set_note(p2, edge_degree(g, lead_mod(x, 53) / 8));
                }
            }
            break;
        case 3:  // the note at the phrase's end group moves by a step
            if (n > 1) {
                w.k += 1;
                const int32_t p = w.group_pos(w.i1);
                if (!r.note(p)) break;
                if ((x & 1u) == 0) {
                    if (p > 0) r.move(p, p - 1);
                } else if (r.free(p + 1)) {
                    r.move(p, p + 1);
                }
            }
            break;
        default:
            break;
    }
}

// Moves the note at p one step back (choice 0) or ahead (choice 1) onto a free step.
void nudge_note(LeadRow& r, int32_t p, int32_t choice) {
    if (!r.note(p)) return;
    if (choice == 0) {
        if (p > 0 && r.free(p - 1)) r.move(p, p - 1);
    } else if (r.free(p + 1)) {
        r.move(p, p + 1);
    }
}

// Every note may walk up to three free steps; a note that moved ahead is looked at again.
void walk_notes(LeadWork& w, LeadRow& r) {
    int32_t i = 0;
    while (i < w.P) {
        if (!r.note(i)) {
            ++i;
            continue;
        }
        const uint32_t x = w.next();
        const int32_t choice = lead_mod(x, 7);
        if (choice == 0) {
            ++i;
            continue;
        }
        const int32_t dist = (choice + 1) / 2;
        const bool ahead = choice % 2 == 0;
        bool clear = ahead || i >= dist;
        for (int32_t j = 1; j <= dist && clear; ++j) clear = r.free(ahead ? i + j : i - j);
        if (!clear) {
            ++i;
        } else if (ahead) {
            r.move(i, i + dist);
            i += dist;
        } else {
            r.move(i, i - dist);
            ++i;
        }
    }
}

void nudges(LeadWork& w, LeadRow& r, const RowRules& rules) {
    const uint32_t x = w.x;
    const int32_t n = w.n;
    const int32_t choice = lead_mod(x, 19) / 5;
    // With an empty list the choices that pick list notes change nothing.
    if ((choice == 0 || choice == 1) && n != 0) {
        w.k += rules.nudge_weight[choice];
        nudge_note(r, w.group_pos(lead_mod(x, 9 * n) / 9), lead_mod(x, 30) / 15);
        if (choice == 1) {
            nudge_note(r, w.group_pos(lead_mod(x, 19 * n) / 19),
                       static_cast<int32_t>((x & 31u) / 16u));
        }
    } else if (choice == 2) {
        w.k += rules.nudge_weight[2];
        walk_notes(w, r);
    }
}

// The list is rebuilt from the row with degrees above 8 folded down; then up to two notes go.
void tidy_and_remove(LeadWork& w, LeadRow& r, const RowRules& rules) {
    const uint32_t x = w.next();
    w.build_list(r);
    for (int32_t i = 0; i < w.n; ++i) {
        if (w.list_deg(i) <= 8) continue;
        const int32_t d = w.list_deg(i) - 7;
        r.set_degree(w.list_pos(i), d);
        w.set_list_deg(i, d);
    }
    const int32_t n = w.n;
    // Row 2 has made its changes already, so its counter makes removals rarer.
    const int32_t k = rules.second ? w.k : 0;
    if (n > 3 && lead_mod(x, 31) + k < 20) r.clear(w.list_pos(lead_mod(x, n)));
    if (n > 6 && lead_mod(x, 33) + k < 23) r.clear(w.list_pos(lead_mod(x, 3 * n) / 3));
}

void passing_note(LeadWork& w, LeadRow& r) {
    const uint32_t x = w.x;
    const int32_t n = w.n;
    if (n <= 2 || lead_mod(x, 35) >= 23) return;
    const int32_t s = lead_mod(x, 5 * (n - 1)) / 5;
    const int32_t p = w.list_pos(s);
    const int32_t q = w.list_pos(s + 1);
    if (q - p - 1 <= 0 || !r.note(q)) return;
    const int32_t ds = w.list_deg(s);
    const int32_t dq = w.list_deg(s + 1);
    int32_t d = 0;
    switch (lead_mod(x, 6)) {
        case 0:
            d = (ds + dq) / 2;
            break;
        case 1:
            d = ds;
            break;
        case 2:
            d = dq;
            break;
        case 3:
            d = dq + 1;
            break;
        case 4:
            d = dq - 1;
            break;
        default:
            d = static_cast<int32_t>(x & 7u) - 2;
            break;
    }
    r.set_note(lead_mod(x, 17 * (q - p - 1)) / 17 + p + 1, d);
}

// A stretch of the row is moved onto an earlier group (phrase starting late) or, for a phrase
// that starts at the top and ends early, onto a later one.
void segment_shift(LeadWork& w, LeadRow& r) {
    const uint32_t x = w.x;
    const int32_t n = w.n;
    if (lead_mod(x, 11) - w.k + n / 3 <= 5) return;
    if (n == 0) return;  // no list to measure the stretch by
    const int32_t c = w.c;
    if (w.i0 > 0) {
        const int32_t d = lead_mod(x, 93) / 31 + 1;
        const int32_t j = std::max(w.i0 - d, 0);
        const int32_t shift = w.group_pos(w.i0) - w.group_pos(j);
        const int32_t e = lead_mod(x, 14 * n) / 14 + 1;
        const int32_t end = e < n ? w.list_pos(e) : w.P - 1;
        for (int32_t i = shift; i < end; ++i) {
            if (r.note(i)) r.move(i, i - shift);
        }
    } else if (w.list_pos(n - 1) < w.B + 4 && w.i1 < 2 * c - 2) {
        const int32_t last = w.list_pos(n - 1);
        int32_t j = 0;
        while (j < 2 * c && w.group_pos(j) < last) ++j;
        const int32_t j2 = lead_mod(x, 93) / 31 + j + 1;
        if (j2 >= 2 * c) return;
        const int32_t shift = w.group_pos(j2) - w.group_pos(j);
        const int32_t e = lead_mod(x, 14 * n) / 14;
        const int32_t start = e < n ? w.list_pos(e) : w.P - 1;
        for (int32_t i = start; i <= w.P - shift - 1; ++i) {
            if (r.note(i)) r.move(i, i + shift);
        }
    }
}

}  // namespace

void develop_lead_row1(LeadWork& w) {
    LeadRow r = w.row(1);
    const RowRules& rules = kRow1Rules;
    w.next();
    w.k = 0;
    point_change(w, r, rules);
    invert(w, r, rules);
    transpose(w, r, rules);
    w.build_list(r);
    reorder(w, r);
    single_change(w, r);
    rhythm_change(w, r, rules);
    phrase_edge(w, r);
    nudges(w, r, rules);
    tidy_and_remove(w, r, rules);
    passing_note(w, r);
    segment_shift(w, r);
}

void develop_lead_row2(LeadWork& w) {
    LeadRow r1 = w.row(1);
    LeadRow r = w.row(2);
    const RowRules& rules = kRow2Rules;
    // Row 2 starts as row 0 overlaid with row 1's notes; its list is row 1's.
    for (int32_t s = 0; s < w.P; ++s) {
        if (r1.note(s)) r.set_note(s, r1.degree(s));
    }
    w.build_list(r1);
    w.next();
    w.k = 0;
    point_change(w, r, rules);
    invert(w, r, rules);
    transpose(w, r, rules);
    rhythm_change(w, r, rules);
    phrase_edge(w, r);
    nudges(w, r, rules);
    tidy_and_remove(w, r, rules);
}

}  // namespace tavix
