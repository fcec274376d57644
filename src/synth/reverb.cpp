#include "synth/reverb.h"

#include "app/engine.h"
#include "synth/lanes.h"
#include "synth/render_clones.h"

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

// One nested all-pass chain: stage 1 holds stage 2 in its delay, which holds stage 3. y is the
// chain's output, p1 and p2 the inner stages' results of the previous sample, so each nesting
// level adds one sample of delay.
struct AllpassChain {
    float y, p1, p2;
    float g0, g1, g2;
    uint16_t d0, d1, d2;
    float* l0;
    float* l1;
    float* l2;

    template <typename Slots>
    [[gnu::always_inline]] inline void run(float in, const Slots& at, int i) {
        double v = g0 * static_cast<double>(p1) + in;
        y = static_cast<float>(p1 - g0 * v);
        at.at(l0, 0, i) = static_cast<float>(v);

        v = g1 * static_cast<double>(p2) + at.at(l0, d0, i);
        p1 = static_cast<float>(p2 - g1 * v);
        at.at(l1, 0, i) = static_cast<float>(v);

        const double z = at.at(l2, d2, i);
        v = g2 * z + at.at(l1, d1, i);
        p2 = static_cast<float>(z - g2 * v);
        at.at(l2, 0, i) = static_cast<float>(v);
    }
};

AllpassChain load_chain(Reverb& v, int side) {
    float* s = v.reverb_tank_state + 3 * side;
    const uint16_t* d = v.reverb_allpass_delay + 3 * side;
    const float* g = v.reverb_allpass_gain + 3 * side;
    float(*lines)[kDelaySlots] = side == 0 ? v.reverb_left_lines : v.reverb_right_lines;
    return AllpassChain{s[0], s[1], s[2], g[0], g[1], g[2], d[0], d[1], d[2],
                        lines[0], lines[1], lines[2]};
}

void store_chain(Reverb& v, int side, const AllpassChain& c) {
    float* s = v.reverb_tank_state + 3 * side;
    s[0] = c.y;
    s[1] = c.p1;
    s[2] = c.p2;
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
    float tank_in_left = v.reverb_tank_in_left;
    float tank_in_right = v.reverb_tank_in_right;
    float last_left = v.reverb_out_left;
    float last_right = v.reverb_out_right;
    const float hp_coeff = v.reverb_hp_coeff, hp_keep = v.reverb_hp_keep;
    const float loop_coeff = v.reverb_loop_coeff, loop_keep = v.reverb_loop_keep;
    const float tank_coeff = v.reverb_tank_coeff, tank_keep = v.reverb_tank_keep;
    const float cross_left = v.reverb_cross_left, cross_right = v.reverb_cross_right;
    const float out_gain = v.reverb_out_gain;
    const uint16_t pre_delay = v.reverb_pre_delay;
    uint16_t tap_delay[4];
    float tap_gain[4];
    for (int k = 0; k < 4; ++k) {
        tap_delay[k] = v.reverb_tap_delay[k];
        tap_gain[k] = v.reverb_tap_gain[k];
    }
    const bool swap = (v.reverb_layout & 1) != 0;
    float* const pre_line = v.reverb_pre_line;
    float* const tap_line = v.reverb_tap_line;
    AllpassChain left = load_chain(v, 0);
    AllpassChain right = load_chain(v, 1);

    const auto sample = [&](const auto& at, int i) __attribute__((always_inline)) {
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
        const float early_left = swap ? narrow : wide;
        const float early_right = swap ? wide : narrow;

        x = tap_now + x;
        loop_state = static_cast<float>(static_cast<double>(x) * loop_coeff +
                                        static_cast<double>(loop_state) * loop_keep);
        tap_now = loop_state;
        send[i] = x;

        // The cross terms use the previous sample's chain outputs.
        tank_in_left = static_cast<float>(
            (pre - early_left * 0.1 + static_cast<double>(cross_left) * right.y) * tank_coeff +
            static_cast<double>(tank_in_left) * tank_keep);
        tank_in_right = static_cast<float>(
            (pre - early_right * 0.1 + static_cast<double>(cross_right) * left.y) * tank_coeff +
            static_cast<double>(tank_in_right) * tank_keep);

        left.run(tank_in_left, at, i);
        right.run(tank_in_right, at, i);

        last_left = static_cast<float>((static_cast<double>(early_left) + left.y) * out_gain);
        last_right = static_cast<float>((static_cast<double>(early_right) + right.y) * out_gain);
        out_left[i] = last_left;
        out_right[i] = last_right;
    };
    if (lanes::in_order(now_at, n) && straight(now_at[0], n, v)) {
        const StraightSlots at{now_at[0]};
        for (int i = 0; i < n; ++i) sample(at, i);
    } else {
        const WrappingSlots at{now_at};
        for (int i = 0; i < n; ++i) sample(at, i);
    }

    v.reverb_hp_state = hp_state;
    v.reverb_loop_state = loop_state;
    v.reverb_tank_in_left = tank_in_left;
    v.reverb_tank_in_right = tank_in_right;
    v.reverb_out_left = last_left;
    v.reverb_out_right = last_right;
    store_chain(v, 0, left);
    store_chain(v, 1, right);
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
