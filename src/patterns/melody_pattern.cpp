// The melody pattern: short notes near the beat-group starts of the first bar on three tones of
// the chord, and a second bar that repeats the first, replays it delayed, or stays empty.
#include "patterns/melody_pattern.h"

#include <algorithm>
#include <utility>

#include "engine/engine.h"

namespace tavix {

namespace {

// The remainder is taken unsigned because a signed one could be negative; k must not be zero. The
// form mod(x, k * q) / q picks 0..k-1 from blocks of q remainders, as mod(x, 230) / 115 picks 0 or
// 1.
inline int32_t mod(uint32_t x, int32_t k) {
    return static_cast<int32_t>(x % static_cast<uint32_t>(k));
}

// One x serves many choices under different moduli, and next() is called only where a fresh value
// is wanted, so an added or moved draw changes the choices after it.
struct MelodyWork {
    uint32_t x;
    int32_t a = 0, b = 0, e = 0;
    int32_t onsets[40] = {};  // the onset list; -1 marks a removed onset
    int32_t n = 0;
    int32_t w = 0;  // 1: the list is doubled and the second bar stays empty

    uint32_t next() { return x = rng_step(x); }
};

// Picks a and b as two different values out of 0, 2 and 4: b is a plus 1 or 2, modulo 3, before
// both are doubled. e can range from -1 to 5.
void choose_tones(MelodyWork& m) {
    m.next();
    if (m.x & 1u) m.x = m.x + rng_step(m.x);
    const uint32_t x = m.x;
    int32_t a = mod(x, 3);
    int32_t b = (mod(x, 230) / 115 + a + 1) % 3;
    a *= 2;
    b *= 2;
    int32_t e = 0;
    switch (mod(x, 14) / 3) {
        case 2:
            e = mod(x, 49) / 7 - 1;
            break;
        case 3:
            e = (x & 3u) > 1 ? b + 1 : b - 1;
            break;
        case 4:
            // 0, 2 and 4 add up to 6, so this is the value a and b left over: 0 and 4 give 2.
            e = 6 - (a + b);
            break;
        default:
            e = (a + b) / 2;
            break;
    }
    if (mod(x, 5) > 2) std::swap(a, e);
    m.a = a;
    m.b = b;
    m.e = e;
}

// The onsets of the first bar, then the range of them that is removed.
void place_onsets(MelodyWork& m, const Meter& mt) {
    const uint32_t x = m.x;
    int32_t* L = m.onsets;
    int32_t n = melody_first_onsets(mt, x, m.onsets);
    m.w = static_cast<int32_t>((x & 63u) / 32u);

    int32_t h = 0;
    int32_t s = 0;
    if (m.w == 0) {
        h = n / 2;
        s = mod(x, 27 * n) / 27;
        if (h != 0) h = mod(x, 37 * h) / 37 + 1;
    } else {
        // Entries k and k + n now name the same step. h stays within the old n, so removal reaches
        // only the first copy and each onset keeps its second entry.
        for (int32_t k = 0; k < n; ++k) L[n + k] = L[k];
        h = n;
        n = 2 * n;
        s = mod(x, 27 * n) / 27;
        h = mod(x, 37 * h) / 37 + 1;
    }
    if (s != 0 && h >= 2) s -= 1;
    if (h >= 3) s = 0;
    // h is the end of the range, not its length, so a start at or past h removes nothing. With n =
    // 4, s = 1 and h = 2, s has become 0 and entries 0 and 1 go. They stay in the list as -1,
    // which keeps the indices of the others.
    if (mod(x, 10) < 7) {
        for (int32_t i = s; i < h; ++i) L[i] = -1;
    }
    m.n = n;
}

// A walking line moves the tone by thirds and seconds around the chord.
int32_t walk_tone(uint32_t x, int32_t t) {
    const bool low = mod(x, 25) < 13;
    switch (t) {
        case 0: {
            const int32_t v = mod(x, 9);
            return v < 3 ? 2 * v : v - 4;
        }
        case 1:
            return low ? 0 : 2;
        case 2:
            return low ? 1 : 3;
        case 3:
            return low ? 2 : 4;
        default: {
            const int32_t v = mod(x, 10);
            return v < 3 ? 2 * v : v - 4;
        }
    }
}

// In a doubled list two entries share a step and the last put wins: ascending loops leave the
// second copy's tone, descending ones the first copy's unless that entry was removed.
void write_notes(MelodyWork& m, PatternStore& ps, uint32_t state) {
    const int32_t n = m.n;
    const int32_t* L = m.onsets;
    auto put = [&](int32_t i, int32_t tone) {
        if (L[i] < 0) return;
        pattern_put(ps.melody_steps, L[i], kEventNote);
        pattern_put(ps.melody_tones, L[i], tone);
    };
    const uint32_t x = m.x;
    const int32_t tones3[3] = {m.a, m.e, m.b};
    switch (std::min(n, 4)) {
        case 1:
            put(0, m.b);
            break;
        case 2:
            put(0, mod(x, 57) < 29 ? m.e : m.a);
            put(1, m.b);
            break;
        case 3:
            put(0, m.a);
            put(1, m.e);
            put(2, m.b);
            break;
        case 4:
            switch (mod(x, 84) / 14) {
                case 0:
                    for (int32_t i = 0; i < n; ++i) put(i, tones3[i % 3]);
                    break;
                case 1: {
                    const int32_t order[3] = {m.b, m.a, m.e};
                    for (int32_t i = 0; i < n; ++i) put(i, order[i % 3]);
                    break;
                }
                case 2:
                    for (int32_t i = 0; i < n; ++i) {
                        // A removed onset takes no draw here, so the removals also affect the
                        // value fill_second_bar continues from.
                        if (L[i] < 0) continue;
                        put(i, tones3[mod(m.next(), 12) / 4]);
                    }
                    break;
                case 3: {
                    // A rising line in three blocks: a, then e, then b.
                    int32_t u = n - 2;
                    int32_t v = 0;
                    if (n > 4) {
                        if (mod(x, 31) < 15)
                            --u;
                        else
                            ++v;
                    }
                    // From six onsets on, an odd x widens the b or a block once more. For n = 6, u
                    // starts at 4; lowered twice it is 2, giving a on 0, e on 1..2 and b on 3..5.
                    if (n > 5 && (x & 1u)) {
                        if (mod(state, 36) < 18)
                            --u;
                        else
                            ++v;
                    }
                    for (int32_t i = n - 1; i > u; --i) put(i, m.b);
                    for (int32_t i = u; i > v; --i) put(i, m.e);
                    for (int32_t i = v; i >= 0; --i) put(i, m.a);
                    break;
                }
                default: {
                    put(n - 1, m.b);
                    put(n - 2, m.e);
                    int32_t t = m.a;
                    for (int32_t i = n - 3; i >= 0; --i) {
                        put(i, t);
                        // The draw is taken even when put skipped a removed onset, so the walk
                        // moves on across gaps.
                        t = walk_tone(m.next(), t);
                    }
                    break;
                }
            }
            break;
        default:
            break;
    }
}

void fill_second_bar(MelodyWork& m, PatternStore& ps, const Meter& mt) {
    const int32_t B = mt.bar_steps;
    const int32_t P = mt.pattern_steps;
    const int32_t c = mt.group_count;
    auto copy_first_bar = [&]() {
        for (int32_t j = 0; j < B; ++j) {
            pattern_put(ps.melody_steps, B + j, ps.melody_steps[j]);
            pattern_put(ps.melody_tones, B + j, ps.melody_tones[j]);
        }
    };
    const uint32_t x = m.next();
    switch (mod(x, 3)) {
        case 0:
            copy_first_bar();
            break;
        case 1: {
            const int32_t g = c - (mod(x, 45) / 15 + 1);
            // g is c - 1, c - 2 or c - 3 and must lie past c / 2, which also rules out zero and
            // negative indices. With c = 3 only g = 2 passes.
            if (c / 2 < g) {
                // A delayed replay from group g on, read from the pattern as it stood.
                int32_t steps[40];
                int32_t tones[40];
                // The copy matters once the replay reads steps it has already replaced: with
                // 8-step bars and s0 = 5, step 15 reads step 5, which by then holds step 0's
                // event.
                std::copy(ps.melody_steps, ps.melody_steps + 40, steps);
                std::copy(ps.melody_tones, ps.melody_tones + 40, tones);
                const int32_t s0 = mt.group_starts[g];
                for (int32_t j = s0; j < P; ++j) {
                    // The opening s0 steps play at s0 and the pattern starts over at 2 * s0,
                    // replacing the end of the first bar too. With P = 16 and s0 = 6, steps 6..11
                    // read 0..5 and 12..15 read 0..3.
                    const int32_t from = j < 2 * s0 ? j - s0 : j - 2 * s0;
                    pattern_put(ps.melody_steps, j, steps[from]);
                    pattern_put(ps.melody_tones, j, tones[from]);
                }
            } else {
                copy_first_bar();
            }
            break;
        }
        default:
            break;
    }
}

}  // namespace

int32_t melody_first_onsets(const Meter& mt, uint32_t x, int32_t (&L)[40]) {
    const int32_t B = mt.bar_steps;
    const int32_t c = mt.group_count;
    for (int32_t i = 0; i < c; ++i) {
        // The modulus shrinks with i, so one x can shift the groups differently. For x = 1400 and
        // starts 0, 3, 6 in 8 steps each shift is +2: the first two land on 2 and 5, and the third
        // is pulled back from 8 to 7.
        int32_t v = mt.group_starts[i] + mod(x, 1650 - i) / 330 - 2;
        const int32_t limit = i == c - 1 ? B : mt.group_starts[i + 1];
        while (v >= limit) --v;
        v = i == 0 ? std::max(v, 0) : std::max(v, L[i - 1] + 1);
        L[i] = v;
    }
    // Onsets pushed out of the bar are dropped.
    int32_t n = c;
    while (n > 0 && L[n - 1] >= B) {
        L[n - 1] = 0;
        --n;
    }
    return n;
}

void make_melody_pattern(Engine& e, uint32_t seed) {
    PatternStore& ps = e.patterns;
    const Meter& mt = e.meter;
    MelodyWork m{seed};

    choose_tones(m);
    // Clearing comes first because write_notes touches only onset steps and the second bar may be
    // left unwritten.
    for (int32_t s = 0; s < mt.pattern_steps; ++s) {
        pattern_put(ps.melody_steps, s, kEventNone);
        pattern_put(ps.melody_tones, s, 0);
    }
    place_onsets(m, mt);
    write_notes(m, ps, e.rng_state);
    if (m.w == 0) fill_second_bar(m, ps, mt);
    for (int32_t s = 0; s < mt.pattern_steps; ++s) {
        // Done last so that notes copied into the second bar become short as well.
        if (ps.melody_steps[s] > kEventNone) pattern_put(ps.melody_steps, s, kEventShort);
    }
}

}  // namespace tavix
