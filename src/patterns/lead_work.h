// Working state shared by the steps of the lead pattern generator: the generator copy, the three
// tones, the placement range, the note rows and the working note list.
#pragma once
#include <cstdint>

#include "engine/rng.h"
#include "patterns/meter.h"
#include "patterns/pattern_store.h"

namespace tavix {

// Remainder of a random value by a small positive count, on the unsigned 32-bit value.
inline int32_t lead_mod(uint32_t x, int32_t k) {
    return static_cast<int32_t>(x % static_cast<uint32_t>(k));
}

// One row of the lead pattern. Reads outside the pattern see an empty step and writes there are
// dropped, so a rule that computes a step just outside the two bars cannot reach other memory.
struct LeadRow {
    int32_t (*codes)[40];
    int32_t (*degrees)[40];
    int32_t steps;  // pattern_steps

    bool inside(int32_t s) const { return s >= 0 && s < steps; }
    int32_t code(int32_t s) const { return inside(s) ? (*codes)[s] : kEventNone; }
    int32_t degree(int32_t s) const { return inside(s) ? (*degrees)[s] : 0; }
    bool note(int32_t s) const { return code(s) > kEventNone; }
    bool free(int32_t s) const { return code(s) == kEventNone; }

    void set_code(int32_t s, int32_t c) {
        if (inside(s)) pattern_put(*codes, s, c);
    }
    void set_degree(int32_t s, int32_t d) {
        if (inside(s)) pattern_put(*degrees, s, d);
    }
    void set_note(int32_t s, int32_t d) {
        set_code(s, kEventNote);
        set_degree(s, d);
    }
    void clear(int32_t s) {
        set_code(s, kEventNone);
        set_degree(s, 0);
    }
    // Moves the note at s to `to`: the degree goes along, s is cleared.
    void move(int32_t s, int32_t to) {
        const int32_t d = degree(s);
        set_note(to, d);
        clear(s);
    }
};

struct LeadWork {
    PatternStore& ps;
    const Meter& meter;
    int32_t B;  // bar_steps
    int32_t P;  // pattern_steps
    int32_t c;  // group_count
    uint32_t x;

    int32_t a = 0, e = 0, b = 0;  // the current, next and third tone
    int32_t i0 = 0, i1 = 0;       // placement range of group indices
    int32_t m = 0;                // placement mode
    int32_t k = 0;                // change counter of the row being developed
    int32_t n = 0;                // length of the working note list

    LeadWork(PatternStore& store, const Meter& mt, uint32_t seed)
        : ps(store), meter(mt), B(mt.bar_steps), P(mt.pattern_steps), c(mt.group_count), x(seed) {}

    uint32_t next() { return x = rng_step(x); }

    LeadRow row(int r) { return {&ps.lead_steps[r], &ps.lead_degrees[r], P}; }

    // Step of group index j over both bars; indices past the second bar wrap onto it.
    int32_t group_pos(int32_t j) const {
        if (j < c) return meter.group_starts[j];
        return meter.group_starts[j % c] + B;
    }

    // The working note list lives in row 3: positions in the codes, degrees in the degrees.
    int32_t list_pos(int32_t i) const { return ps.lead_steps[3][i]; }
    int32_t list_deg(int32_t i) const { return ps.lead_degrees[3][i]; }

    // Lists the notes of `r` in step order.
    void build_list(const LeadRow& r) {
        n = 0;
        for (int32_t s = 0; s < P; ++s) {
            if (!r.note(s)) continue;
            pattern_put(ps.lead_steps[3], n, s);
            pattern_put(ps.lead_degrees[3], n, r.degree(s));
            ++n;
        }
    }
    void set_list_deg(int32_t i, int32_t d) { pattern_put(ps.lead_degrees[3], i, d); }
};

// Lays out row 0 on the placement range from the generator position x (its own copy of it),
// updating the tones and the placement mode.
void place_lead_notes(LeadWork& w, uint32_t x);

// The development chains of rows 1 and 2.
void develop_lead_row1(LeadWork& w);
void develop_lead_row2(LeadWork& w);

}  // namespace tavix
