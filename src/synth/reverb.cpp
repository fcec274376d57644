#include "synth/reverb.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <type_traits>

#include "engine/engine.h"
#include "synth/lanes.h"
#include "engine/clones.h"

namespace tavix {

namespace {

// Where a run reads and writes the lines: the slot `back` samples behind sample i's write
// position. In general that is now[i] - back, wrapping at the end of the line.
struct WrappingSlots {
    const uint16_t* now;
    [[gnu::always_inline]] float& at(float* line, uint16_t back, int i) const {
        return line[static_cast<uint16_t>(now[i] - back)];
    }
};

// A run whose write positions follow each other from now0 and where no slot it reads or writes
// wraps: the slot of sample i is the run's first slot plus i, so each read and write is one step
// along its own line.
struct StraightSlots {
    uint16_t now0;
    [[gnu::always_inline]] float& at(float* line, uint16_t back, int i) const {
        return line[static_cast<uint16_t>(now0 - back) + i];
    }
};

using f64x2 = double __attribute__((vector_size(16)));
using f32x4 = float __attribute__((vector_size(16)));
using i64x2 = int64_t __attribute__((vector_size(16)));

// A pair of doubles rounded to float, in the two low lanes, and back. On x86-64 the processor's
// own two-lane conversions, which every x86-64 has, take one instruction each.
[[gnu::always_inline]] inline f32x4 to_floats(f64x2 v) {
#if defined(__SSE2__)
    return reinterpret_cast<f32x4>(_mm_cvtpd_ps(reinterpret_cast<__m128d>(v)));
#else
    using f32x2 = float __attribute__((vector_size(8)));
    const f32x2 f = __builtin_convertvector(v, f32x2);
    return __builtin_shufflevector(f, f, 0, 1, -1, -1);
#endif
}
[[gnu::always_inline]] inline f64x2 to_doubles(f32x4 v) {
#if defined(__SSE2__)
    return reinterpret_cast<f64x2>(_mm_cvtps_pd(reinterpret_cast<__m128>(v)));
#else
    return __builtin_convertvector(__builtin_shufflevector(v, v, 0, 1), f64x2);
#endif
}

// A pair of values rounded to float, kept in double.
[[gnu::always_inline]] inline f64x2 rounded(f64x2 v) { return to_doubles(to_floats(v)); }

// The two nested all-pass chains, the left one in lane 0 and the right one in lane 1; each lane
// does its chain's operations in their order. In each, stage 1 holds stage 2 in its delay, which
// holds stage 3. y is the chain's output, p1 and p2 the inner stages' results of the previous
// sample, so each nesting level adds one sample of delay. Every value the chains keep is a
// float's, held in double.
struct AllpassChains {
    f64x2 y, p1, p2;
    f64x2 g0, g1, g2;
    uint16_t d0[2], d1[2], d2[2];
    float* l0[2];
    float* l1[2];
    float* l2[2];

    template <typename Slots>
    [[gnu::always_inline]] static f64x2 get(float* const* line, const uint16_t* back,
                                            const Slots& at, int i) {
        return f64x2{at.at(line[0], back[0], i), at.at(line[1], back[1], i)};
    }

    template <typename Slots>
    [[gnu::always_inline]] static void put(float* const* line, const Slots& at, int i, f64x2 v) {
        const f32x4 f = to_floats(v);
        at.at(line[0], 0, i) = f[0];
        at.at(line[1], 0, i) = f[1];
    }

    template <typename Slots>
    [[gnu::always_inline]] inline void run(f64x2 in, const Slots& at, int i) {
        f64x2 v = g0 * p1 + in;
        y = rounded(p1 - g0 * v);
        put(l0, at, i, v);

        v = g1 * p2 + get(l0, d0, at, i);
        p1 = rounded(p2 - g1 * v);
        put(l1, at, i, v);

        const f64x2 z = get(l2, d2, at, i);
        v = g2 * z + get(l1, d1, at, i);
        p2 = rounded(z - g2 * v);
        put(l2, at, i, v);
    }
};

AllpassChains load_chains(Reverb& v) {
    AllpassChains c;
    const float* s = v.reverb_tank_state;
    const float* g = v.reverb_allpass_gain;
    const uint16_t* d = v.reverb_allpass_delay;
    c.y = f64x2{s[0], s[3]};
    c.p1 = f64x2{s[1], s[4]};
    c.p2 = f64x2{s[2], s[5]};
    c.g0 = f64x2{g[0], g[3]};
    c.g1 = f64x2{g[1], g[4]};
    c.g2 = f64x2{g[2], g[5]};
    for (int side = 0; side < 2; ++side) {
        float(*lines)[kDelaySlots] = side == 0 ? v.reverb_left_lines : v.reverb_right_lines;
        c.d0[side] = d[3 * side];
        c.d1[side] = d[3 * side + 1];
        c.d2[side] = d[3 * side + 2];
        c.l0[side] = lines[0];
        c.l1[side] = lines[1];
        c.l2[side] = lines[2];
    }
    return c;
}

void store_chains(Reverb& v, const AllpassChains& c) {
    float* s = v.reverb_tank_state;
    for (int side = 0; side < 2; ++side) {
        s[3 * side] = static_cast<float>(c.y[side]);
        s[3 * side + 1] = static_cast<float>(c.p1[side]);
        s[3 * side + 2] = static_cast<float>(c.p2[side]);
    }
}

// Whether n samples written from now0 on read and write no slot across the end of a line.
bool straight(uint16_t now0, int n, const Reverb& v) {
    const auto clear = [&](uint16_t back) {
        return static_cast<uint16_t>(now0 - back) <= kDelaySlots - n;
    };
    bool ok = clear(0) && clear(v.reverb_pre_delay);
    for (uint16_t d : v.reverb_tap_delay) ok = ok && clear(d);
    for (uint16_t d : v.reverb_allpass_delay) ok = ok && clear(d);
    return ok;
}

}  // namespace

// The reverb for n samples at write positions now[k], fed by send[k] (which it uses up, as the
// single-sample form does with reverb_send). The states live in locals for the run, so the
// line writes cannot make the compiler reload them.
TAVIX_RENDER_RUN void render_reverb_run(Reverb& v, const uint16_t* now_at, float* send,
                                        float* out_left, float* out_right, int n) {
    float hp_state = v.reverb_hp_state;
    float loop_state = v.reverb_loop_state;
    f64x2 tank_in{v.reverb_tank_in_left, v.reverb_tank_in_right};  // float values
    float last_left = v.reverb_out_left;
    float last_right = v.reverb_out_right;
    const float hp_coeff = v.reverb_hp_coeff, hp_keep = v.reverb_hp_keep;
    const float loop_coeff = v.reverb_loop_coeff, loop_keep = v.reverb_loop_keep;
    const float tank_coeff = v.reverb_tank_coeff, tank_keep = v.reverb_tank_keep;
    const f64x2 cross{v.reverb_cross_left, v.reverb_cross_right};
    const float out_gain = v.reverb_out_gain;
    const uint16_t pre_delay = v.reverb_pre_delay;
    uint16_t tap_delay[4];
    float tap_gain[4];
    for (int k = 0; k < 4; ++k) {
        tap_delay[k] = v.reverb_tap_delay[k];
        tap_gain[k] = v.reverb_tap_gain[k];
    }
    const bool swap = (v.reverb_layout & 1) != 0;
    using Swapped = std::true_type;
    using Kept = std::false_type;
    float* const pre_line = v.reverb_pre_line;
    float* const tap_line = v.reverb_tap_line;
    AllpassChains chains = load_chains(v);

    // `swapped` says which tap pair goes to which channel: a run's constant, which the usual
    // path takes as a template argument so that it costs nothing per sample.
    const auto sample = [&](const auto& at, auto swapped, int i) __attribute__((always_inline)) {
        const bool swapping = swapped;
        float x = send[i];
        hp_state = static_cast<float>(static_cast<double>(x) * hp_coeff +
                                      static_cast<double>(hp_state) * hp_keep);
        x = x - hp_state;

        at.at(pre_line, 0, i) = x;
        const float pre = at.at(pre_line, pre_delay, i);

        double t[4];
        for (int k = 0; k < 4; ++k) {
            t[k] = static_cast<double>(at.at(tap_line, tap_delay[k], i)) * tap_gain[k];
        }
        float& tap_now = at.at(tap_line, 0, i);
        tap_now = static_cast<float>((t[1] + t[2] - t[0] - t[3]) * 0.25);

        const float wide = static_cast<float>((t[1] - t[0]) * 0.8);
        const float narrow = static_cast<float>(t[2] - t[3]);
        const float early_left = swapping ? narrow : wide;
        const float early_right = swapping ? wide : narrow;

        x = tap_now + x;
        loop_state = static_cast<float>(static_cast<double>(x) * loop_coeff +
                                        static_cast<double>(loop_state) * loop_keep);
        tap_now = loop_state;
        send[i] = x;

        // The cross terms use the previous sample's chain outputs, each the other side's.
        const f64x2 early{early_left, early_right};
        const f64x2 crossed = cross * __builtin_shufflevector(chains.y, chains.y, 1, 0);
        tank_in = rounded((pre - early * 0.1 + crossed) * tank_coeff + tank_in * tank_keep);

        chains.run(tank_in, at, i);

        const f32x4 out = to_floats((early + chains.y) * out_gain);
        last_left = out[0];
        last_right = out[1];
        out_left[i] = last_left;
        out_right[i] = last_right;
    };
    if (lanes::in_order(now_at, n) && straight(now_at[0], n, v)) {
        const StraightSlots at{now_at[0]};
        if (swap) {
            for (int i = 0; i < n; ++i) sample(at, Swapped{}, i);
        } else {
            for (int i = 0; i < n; ++i) sample(at, Kept{}, i);
        }
    } else {
        const WrappingSlots at{now_at};
        for (int i = 0; i < n; ++i) sample(at, swap, i);
    }

    v.reverb_hp_state = hp_state;
    v.reverb_loop_state = loop_state;
    v.reverb_tank_in_left = static_cast<float>(tank_in[0]);
    v.reverb_tank_in_right = static_cast<float>(tank_in[1]);
    v.reverb_out_left = last_left;
    v.reverb_out_right = last_right;
    store_chains(v, chains);
}

void render_reverb(Engine& e) {
    float out_left = 0.0f, out_right = 0.0f;
    render_reverb_run(e.reverb, &e.render.delay_write_pos, &e.render.reverb_send, &out_left,
                      &out_right, 1);
}

void reverb_end_buffer(Engine& e) {
    Reverb& v = e.reverb;
    const float off = e.render.denormal_offset;
    v.reverb_hp_state = v.reverb_hp_state + off;
    v.reverb_loop_state = v.reverb_loop_state + off;
    v.reverb_tank_in_left = v.reverb_tank_in_left + off;
    v.reverb_tank_in_right = v.reverb_tank_in_right + off;
    const uint16_t now = e.render.delay_write_pos;
    v.reverb_tap_line[now] = v.reverb_tap_line[now] + off;
    for (float& s : v.reverb_tank_state) s = s + off;
}

}  // namespace tavix
