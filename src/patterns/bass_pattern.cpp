#include "patterns/bass_pattern.h"

#include "engine/engine.h"

namespace tavix {

namespace {

inline bool is_release(int32_t code) { return code == kEventRelease || code == kEventCut; }

// The generator's view of the two-bar pattern. Steps at or beyond the pattern length lie
// outside it: they read as empty and a write there is dropped.
struct Steps {
    int32_t* s;
    int32_t len;
    int32_t get(int32_t i) const { return i >= 0 && i < len ? s[i] : 0; }
    void put(int32_t i, int32_t code) {
        if (i >= 0 && i < len) s[i] = code;
    }
};

struct Onsets {
    int32_t v[34];
    uint32_t n;
    void remove(uint32_t k) {
        for (uint32_t i = k; i + 1 < n; ++i) v[i] = v[i + 1];
        n -= 1;
    }
};

// Drops onsets: for j from the last index down to 1, remove one when the drawn t + n exceeds
// the threshold. `by_t` picks the removal index from t (first bar) or from the release style.
void thin(Onsets& V, uint32_t x, uint32_t threshold, bool by_t, uint32_t y) {
    const uint32_t n0 = V.n;
    for (uint32_t j = n0 - 1; j >= 1; --j) {
        const uint32_t t = ((j + V.n) * x) % 43u;
        if (t + V.n > threshold) {
            const uint32_t k = ((j + 1u) * (by_t ? t : y) + x) % V.n;
            V.remove(k);
        }
    }
}

struct Phrasing {
    int32_t m;  // 0: short notes shaped by the release style, 1: notes held to the next onset
    uint32_t t1, t2;
};

Phrasing draw_phrasing(uint32_t x, uint32_t n) {
    Phrasing p;
    p.m = x % 38u < 22u ? 0 : 1;
    p.t1 = (x % (13u * n - 1u)) / 13u;
    p.t2 = (x % (7u * n - 1u)) / 7u + p.t1;
    if (p.t2 > n) p.t2 -= n;
    return p;
}

// The notes of one bar; `off` is the bar's first step and `last` its last step.
void place_notes(Steps& S, const Onsets& V, uint32_t x, uint32_t y, Phrasing ph, int32_t off,
                 int32_t last) {
    int32_t m = ph.m;
    for (uint32_t i = 0; i < V.n; ++i) {
        const int32_t at = V.v[i];
        const uint32_t q = (((i + 1u) * x) % 27u) / 5u;
        int32_t p = at + off;
        if (q == 1 || q == 4) {
            if (at != 0) p -= 1;  // one step early
        } else if (q == 3 || q == 5) {
            p += 1;  // one step late
        } else if (q == 2 && p > 0) {
            S.put(p - 1, kEventShort);  // pickup just before
        }
        S.put(p, kEventNote);

        if (m == 0) {
            switch (y) {
                case 0:
                case 1:
                    if (p < last) {
                        S.put(p + 1, y == 0 ? kEventRelease : kEventCut);
                    } else {
                        S.put(p, kEventShort);
                    }
                    break;
                default:
                    if (p < last - 1) {
                        S.put(p + 2, y == 2 ? kEventRelease : kEventCut);
                    } else {
                        S.put(last, kEventCut);
                    }
                    break;
            }
        } else {
            const int32_t end = i + 1 < V.n ? V.v[i + 1] + off - 1 : last;
            if (p < end) S.put(end, kEventCut);
        }
        if (i == ph.t1 || i == ph.t2) m = 1 - m;
    }
}

// The onset at or before step d, searching backwards with wrap-around.
int32_t onset_at_or_before(const Steps& S, int32_t d) {
    const int32_t P = S.len;
    int32_t u = d;
    for (int32_t k = 0; k < P; ++k) {
        u = d - k;
        if (u < 0) u += P;
        if (starts_note(S.get(u))) return u;
    }
    return (d + 1) % P;
}

// Scans forward from after u to the next onset or release; returns the release step, or -1.
int32_t next_release(const Steps& S, int32_t u) {
    for (int32_t i = u + 1; i < S.len; ++i) {
        const int32_t c = S.get(i);
        if (starts_note(c)) return -1;
        if (is_release(c)) return i;
    }
    return -1;
}

void copy_first_bar(Steps& S, int32_t B) {
    for (int32_t i = 0; i < B; ++i) S.put(B + i, S.get(i));
}

// Chord-tone triples for three notes (or the reordering for four and more), by x mod 11.
// 0 = a, 1 = e, 2 = b.
constexpr int32_t kTriples[11][3] = {{0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {0, 1, 2},
                                     {0, 2, 1}, {0, 1, 1}, {0, 2, 2}, {0, 0, 1},
                                     {0, 0, 2}, {1, 0, 0}, {1, 0, 2}};

void assign_tones(Engine& e, uint32_t x, const Steps& S) {
    int32_t(&O)[34] = e.patterns.bass_offsets;
    x = rng_step(x);
    if (x & 1u) x = x + rng_step(x);

    int32_t a = static_cast<int32_t>(x % 3u);
    int32_t b = static_cast<int32_t>(((2u * x) % 344u) / 115u);
    if (b != 0) b = (a + 3 - b) % 3;
    a *= 2;
    b *= 2;
    int32_t tone_e = 0;
    switch (x & 3u) {
        case 0:
            tone_e = 2 * (a + b);
            break;
        case 1:
            tone_e = 6 - (a + b);
            break;
        case 2:
            tone_e = static_cast<int32_t>(x % 5u);
            break;
        default:
            tone_e = static_cast<int32_t>((x % 61u) / 7u) - 3;
            break;
    }

    int32_t V[34];
    uint32_t n = 0;
    for (int32_t s = 0; s < S.len; ++s) {
        if (starts_note(S.get(s))) V[n++] = s;
    }
    int32_t tone[3] = {a, tone_e, b};
    const int32_t* triple = kTriples[x % 11u];
    switch (n < 4 ? n : 4) {
        case 0:
            break;
        case 1:
            pattern_put(O, V[0], a);
            break;
        case 2: {
            static constexpr int32_t kPairs[4][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}};
            const int32_t* pair = kPairs[(x % 55u) / 14u];
            pattern_put(O, V[0], tone[pair[0]]);
            pattern_put(O, V[1], tone[pair[1]]);
            break;
        }
        case 3:
            for (int i = 0; i < 3; ++i) pattern_put(O, V[i], tone[triple[i]]);
            break;
        default: {
            const int32_t f = tone[triple[0]], g = tone[triple[1]], h = tone[triple[2]];
            tone[0] = f;
            tone[1] = g;
            tone[2] = h;
            switch ((x % 97u) / 39u) {
                case 0: {
                    const uint32_t l1 = (x % (37u * (n - 3u) - 1u)) / 37u + 1u;
                    const uint32_t l2 = (x % (41u * (n - l1 - 1u))) / 41u + l1 + 1u;
                    for (uint32_t i = 0; i < n; ++i) {
                        pattern_put(O, V[i], i < l1 ? tone[0] : i < l2 ? tone[1] : tone[2]);
                    }
                    break;
                }
                case 1:
                    // The code tested is that of step i, not of the note's own step.
                    for (uint32_t i = 0; i < n; ++i) {
                        x = rng_step(x);
                        const int32_t c = S.get(static_cast<int32_t>(i));
                        if (c == kEventNote) pattern_put(O, V[i], (x & 1u) ? tone[0] : tone[2]);
                        if (c == kEventShort) pattern_put(O, V[i], x % 7u < 4u ? tone[0] : tone[1]);
                    }
                    break;
                default: {
                    uint32_t k = 0;
                    for (uint32_t i = 0; i < n; ++i) {
                        if (!starts_note(S.get(static_cast<int32_t>(i)))) continue;
                        static constexpr int32_t kCycle[3] = {0, 1, 2};
                        pattern_put(O, V[i], tone[kCycle[k % 3u]]);
                        k += 1;
                    }
                    break;
                }
            }
            break;
        }
    }
}

}  // namespace

void make_bass_pattern(Engine& e, uint32_t seed) {
    const Meter& mt = e.meter;
    const int32_t B = mt.bar_steps;
    const int32_t P = mt.pattern_steps;
    const uint32_t c = static_cast<uint32_t>(mt.group_count);
    Steps S{e.patterns.bass_steps, P};
    for (int32_t i = 0; i < P; ++i) {
        S.put(i, kEventNone);
        pattern_put(e.patterns.bass_offsets, i, 0);
    }
    if (c == 0) return;  // no meter yet

    // The generator's own copy of the random sequence.
    uint32_t x = seed;

    // First bar: onsets at the group starts, or the fixed 2 and 6 of the eight-step template.
    Onsets V{};
    const bool fixed = mt.bar_template == 1 && x % 37u < 9u;
    if (fixed) {
        V.v[0] = 2;
        V.v[1] = 6;
        V.n = 2;
    } else {
        for (uint32_t i = 0; i < c; ++i) V.v[i] = mt.group_starts[i];
        V.n = c;
    }
    thin(V, x, 29u, true, 0u);
    Phrasing ph = draw_phrasing(x, V.n);
    const uint32_t y = x % 39u < 20u ? 0u : (x % 44u) / 11u;
    place_notes(S, V, x, y, ph, 0, B - 1);

    // Second bar: a copy, a copy with one note removed, or newly drawn.
    if (fixed) {
        copy_first_bar(S, B);
    } else {
        const uint32_t s = ((9u * x) % 27u) / 9u;
        if (s == 0) {
            for (uint32_t i = 0; i < c; ++i) V.v[i] = mt.group_starts[i];
            V.n = c;
            x = rng_step(x);
            thin(V, x, 30u, false, y);
            ph = draw_phrasing(x, V.n);
            place_notes(S, V, x, y, ph, B, P - 1);
        } else {
            copy_first_bar(S, B);
            if (s == 1) {
                const int32_t u =
                    onset_at_or_before(S, static_cast<int32_t>(x % static_cast<uint32_t>(P)));
                if (S.get(u) == kEventNote) {
                    const int32_t rel = next_release(S, u);
                    if (rel >= 0) S.put(rel, kEventNone);
                }
                S.put(u, kEventNone);
            }
        }
    }

    // Edits.
    x = rng_step(x);
    if (starts_note(S.get(0)) && starts_note(S.get(B)) && x % 51u > 32u) {
        const int32_t u = x % 53u < 34u ? 0 : B;
        if (S.get(u) == kEventShort) {
            S.put(u, kEventNone);
        } else if (x % 11u < 6u) {
            S.put(B - 1, kEventNote);  // the second downbeat anticipated
            S.put(B, kEventNone);
        } else {
            const int32_t rel = next_release(S, u);
            if (rel >= 0) {
                S.put(u, kEventNone);
                S.put(rel, kEventNone);
            }
        }
    }
    if (x % 57u > 15u) {
        x = rng_step(x);
        const int32_t u = onset_at_or_before(S, static_cast<int32_t>(x % static_cast<uint32_t>(P)));
        switch ((x % 127u) / 32u) {
            case 0:  // pickup before the note
                if (u > 0) S.put(u - 1, kEventShort);
                break;
            case 1:  // the note one step earlier
                if (u > 0) {
                    S.put(u - 1, S.get(u));
                    S.put(u, kEventNone);
                }
                break;
            case 2: {  // the note one step later, its release too when there is room
                const int32_t rel = next_release(S, u);
                if (rel >= 0 && S.get(rel + 1) == kEventNone) {
                    S.put(rel + 1, S.get(rel));
                    S.put(rel, kEventNone);
                }
                S.put(u + 1, S.get(u));
                S.put(u, kEventNone);
                break;
            }
            default: {  // the note and its release removed
                const int32_t rel = next_release(S, u);
                if (rel >= 0) S.put(rel, kEventNone);
                S.put(u, kEventNone);
                break;
            }
        }
    }
    if (x % 59u > 42u) {
        if (x % 61u < 34u) {
            if (S.get(B - 1) == kEventNote) {
                // already anticipated
            } else if (S.get(B) == kEventNote) {
                S.put(B - 1, kEventNote);
                S.put(B, kEventNone);
            } else {
                S.put(B - 1, kEventShort);
            }
        } else {
            S.put(P - 1, kEventShort);
        }
    }

    // Chord tones of the notes.
    assign_tones(e, x, S);
}

}  // namespace tavix
