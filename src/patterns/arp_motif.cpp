#include "patterns/arp_motif.h"

#include "engine/engine.h"

namespace tavix {

namespace {

constexpr int32_t kMotifSteps = 48;

// How the filter-motion mode moves on at a section end.
enum ModeAction : int32_t {
    kTable1,
    kTable2,
    kTable4,
    kTable5,
    kNextMode,   // mode + 1, no table
    kOdd5Else4,  // table 5 when the state is odd, else table 4
    kOdd2Else1,
    kTo30,
    kOdd4ElseTo29,
    kTo33,
    kOdd4ElseTo32,
};

constexpr ModeAction kModeActions[34] = {
    kTable1,    kTable2,   kTable1,       kTable2,   kTable2,    kTable2,       kTable1,
    kNextMode,  kTable4,   kNextMode,     kNextMode, kTable5,    kNextMode,     kNextMode,
    kNextMode,  kTable5,   kTable2,       kNextMode, kOdd5Else4, kNextMode,     kNextMode,
    kOdd5Else4, kNextMode, kNextMode,     kNextMode, kOdd5Else4, kTable2,       kTable2,
    kOdd2Else1, kTo30,     kOdd4ElseTo29, kTable1,   kTo33,      kOdd4ElseTo32,
};

constexpr int32_t kStartModes[18] = {0, 2, 6, 6, 7, 7, 7, 9, 9, 12, 16, 17, 26, 28, 31, 31, 32, 32};
constexpr int32_t kModeTable1[29] = {0,  0,  0,  1,  2,  2,  2,  3,  4,  5,  6,  6,  7,  9, 12,
                                     16, 16, 17, 26, 27, 27, 28, 28, 29, 29, 31, 31, 32, 32};
// Tables 2 and 3 are the same table, read with different moduli.
constexpr int32_t kModeTable2[28] = {0,  0,  0,  1,  2,  2,  2,  3,  4,  5,  6,  6,  7,  9,
                                     16, 16, 17, 26, 27, 27, 28, 28, 29, 29, 31, 31, 32, 32};
constexpr int32_t kModeTable4[21] = {0, 0,  0,  1,  2,  2,  2,  3,  4,  6, 6,
                                     7, 16, 26, 27, 28, 28, 29, 31, 31, 32};
constexpr int32_t kModeTable5[26] = {0, 0,  1,  1,  2,  2,  3,  3,  3,  4,  5,  5,  6,
                                     7, 16, 16, 16, 17, 17, 19, 22, 27, 27, 31, 31, 32};

inline int32_t draw_transpose(uint32_t r) {
    return static_cast<int32_t>(r % 6u + (r & 3u) + r % 7u) - 7;
}

// The mode after `mode` at a section end; `s` is the random state, read without drawing.
int32_t next_filter_mode(int32_t mode, uint32_t s, bool refresh) {
    if (mode < 0 || mode > 33) mode = 0;
    ModeAction action = refresh ? kTable5 : kModeActions[mode];
    const bool odd = (s & 1u) != 0;
    switch (action) {
        case kOdd5Else4:
            action = odd ? kTable5 : kTable4;
            break;
        case kOdd2Else1:
            action = odd ? kTable2 : kTable1;
            break;
        case kOdd4ElseTo29:
            if (!odd) return 29;
            action = kTable4;
            break;
        case kOdd4ElseTo32:
            if (!odd) return 32;
            action = kTable4;
            break;
        default:
            break;
    }
    switch (action) {
        case kTable1:
            return s % 48u <= 28u ? kModeTable1[s % 48u] : mode;
        case kTable2:
            return s % 37u <= 27u ? kModeTable2[s % 37u] : mode;
        case kTable4:
            return kModeTable4[s % 21u];
        case kTable5:
            return kModeTable5[s % 26u];
        case kNextMode:
            return mode + 1;
        case kTo30:
            return 30;
        case kTo33:
            return 33;
        default:
            return mode;
    }
}

// Calls vary_arp when the window is old enough for this draw, else ages it.
void vary_when_due(Engine& e, uint32_t due) {
    if (static_cast<int64_t>(due) <= e.patterns.arp_window_age) {
        vary_arp(e);
    } else {
        e.patterns.arp_window_age += 1;
    }
}

}  // namespace

bool arp_mode_is_resting(int32_t mode) {
    switch (mode) {
        case 8:
        case 10:
        case 11:
        case 13:
        case 14:
        case 15:
        case 18:
        case 20:
        case 21:
        case 23:
        case 24:
        case 25:
        case 30:
        case 33:
            return false;
        default:
            return true;
    }
}

void make_arp_motif(Engine& e, uint32_t seed) {
    PatternStore& p = e.patterns;
    Rng x{seed + 1u};
    for (int32_t i = 0; i < kMotifSteps; ++i) {
        const uint32_t v = x.next();
        p.arp_steps[i] = (v % 36u) / 12u < 2u ? kEventNote : kEventNone;
        p.arp_degrees[i] = static_cast<int32_t>(v % 12u) - 3;
    }
    for (int32_t i = kMotifSteps; i < 50; ++i) p.arp_steps[i] = p.arp_degrees[i] = 0;

    // A rest before a note glides into it.
    for (int32_t i = kMotifSteps - 1; i >= 0; --i) {
        if (p.arp_steps[i] == kEventNone && p.arp_steps[i + 1] == kEventNote) {
            p.arp_steps[i] = kEventGlide;
        }
    }
    // Some glides start earlier; the rest left behind takes the target's degree, so a run of
    // moved marks carries the target's degree back to the step after the glide start.
    for (int32_t i = kMotifSteps - 1; i >= 0; --i) {
        if (p.arp_steps[i] == kEventNone && p.arp_steps[i + 1] == kEventGlide) {
            if (x.next() % 59u < 26u) {
                p.arp_steps[i] = kEventGlide;
                p.arp_steps[i + 1] = kEventNone;
                p.arp_degrees[i + 1] = p.arp_degrees[i + 2];
            }
        }
    }

    const int32_t bar = e.meter.bar_steps;
    p.arp_retiring = 0;
    p.arp_pos = 0;
    p.arp_window_start = 0;
    p.arp_window_length = static_cast<int32_t>(x.state % static_cast<uint32_t>(bar - 1)) + 3;
    if (p.arp_window_length > bar) p.arp_window_length = e.meter.pattern_steps;
}

void vary_arp(Engine& e) {
    PatternStore& p = e.patterns;
    const uint32_t r = rng_next(e);
    const int32_t old_start = p.arp_window_start;
    const int32_t old_length = p.arp_window_length;
    const int32_t bar = e.meter.bar_steps;
    const int32_t steps = e.meter.pattern_steps;
    int32_t s = old_start;
    int32_t l = old_length;
    switch (r % 9u) {
        case 1:
            s += 1;
            if (s > bar) s = 0;
            break;
        case 2:
            s += 2;
            if (s > bar) s -= bar;
            break;
        case 3:
            s = s != 0 ? s - 1 : 3;
            if (s > bar) s -= bar;
            break;
        case 4:
            l += 1;
            if (s + l > kMotifSteps) l = 3;
            break;
        case 5:
            l += 2;
            if (s + l > kMotifSteps) l = 3;
            break;
        case 6:
            l -= 2;
            if (l < 3) l = bar - 1;
            break;
        case 7:
            l = static_cast<int32_t>(r % static_cast<uint32_t>(steps - 3)) + 3;
            s = 49 - l;
            s = s > 0 ? static_cast<int32_t>((r % (18u * static_cast<uint32_t>(s))) / 18u) : 0;
            break;
        default:  // 0 and 8
            l = static_cast<int32_t>(r % static_cast<uint32_t>(bar - 1)) + 3;
            if (l > bar) l = steps;
            s = 49 - l;
            s = s > 0 ? static_cast<int32_t>((r % (15u * static_cast<uint32_t>(s))) / 15u) : 0;
            break;
    }
    // A moved start or a shortened window can reach past the motif (for example a start
    // moved from 0 to 3 under a 48-step window, or a long window after a late start); the
    // window is cut at the motif's end so the loop never reads past it.
    if (s + l > kMotifSteps) l = kMotifSteps - s;
    p.arp_window_start = s;
    p.arp_window_length = l;

    if (r % 129u > 100u) p.arp_transpose = draw_transpose(rng_next(e));
    if (e.rng_state % 14u > 8u) p.arp_pos = 0;
    if (s != old_start || l != old_length) p.arp_window_age = 0;
}

void vary_arp_section(Engine& e) {
    PatternStore& p = e.patterns;
    SectionState& sec = e.section;
    const uint32_t r = rng_next(e);

    switch (p.arp_variation_style) {
        case 1:
            if (static_cast<int64_t>(r % 5u) < p.arp_window_age) {
                vary_arp(e);
            } else {
                p.arp_window_age += 1;
            }
            if (sec.section_bars > 6 && e.rng_state % 25u > 19u) sec.layer_change_bar = 1;
            break;
        case 2:
            vary_when_due(e, r % 5u);
            break;
        case 3:
            vary_when_due(e, r & 3u);
            if (sec.section_bars > 5 && e.rng_state % 25u > 14u) sec.layer_change_bar = 1;
            break;
        case 4:
            vary_when_due(e, r & 1u);
            if (sec.section_bars > 5 && e.rng_state % 25u > 9u) sec.layer_change_bar = 1;
            break;
        default:
            break;
    }

    // A pending mid-section change lands on an early bar, often an even one or a multiple
    // of four (as bar q + 2).
    if (sec.layer_change_bar != 0) {
        const uint32_t s = e.rng_state;
        int32_t q = sec.section_bars - 4;
        if (q > 0) q = static_cast<int32_t>(s % static_cast<uint32_t>(q));
        if (s % 36u > 6u) q = 2 * (q / 2);
        if (s % 91u > 40u) q = 4 * (q / 4);
        sec.layer_change_bar = q + 2;
    }

    if ((e.rng_state & 127u) > 100u) p.arp_transpose = draw_transpose(rng_next(e));

    ArpVoice& a = e.arp;
    const uint32_t s = e.rng_state;
    if (sec.arp_sections < 1) {
        a.arp_filter_mode = kStartModes[s % 18u];
    } else {
        a.arp_filter_mode = next_filter_mode(a.arp_filter_mode, s, p.arp_mode_refresh != 0);
        if (sec.arp_sections > 4 && static_cast<int32_t>(s % 13u) + 4 < sec.arp_sections) {
            p.arp_retiring = 1;
        }
        if (p.arp_retiring != 0 && arp_mode_is_resting(a.arp_filter_mode)) {
            sec.arp_sections = 0;
            sec.arp_layer = 0;
        }
    }
    p.arp_mode_refresh = 0;
}

}  // namespace tavix
