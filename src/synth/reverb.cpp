#include "synth/reverb.h"

#include "app/engine.h"

namespace tavix {

namespace {

// One nested all-pass chain: stage 1 holds stage 2 in its delay, which holds stage 3. `state`
// holds the chain's output y and the states p1 and p2, the inner stages' results of the
// previous sample, so each nesting level adds one sample of delay.
void allpass_chain(float in, float* state, float (*lines)[kDelaySlots], const uint16_t* d,
                   const float* g, uint16_t now) {
    float& y = state[0];
    float& p1 = state[1];
    float& p2 = state[2];
    double v = g[0] * static_cast<double>(p1) + in;
    y = static_cast<float>(p1 - g[0] * v);
    lines[0][now] = static_cast<float>(v);

    v = g[1] * static_cast<double>(p2) + lines[0][static_cast<uint16_t>(now - d[0])];
    p1 = static_cast<float>(p2 - g[1] * v);
    lines[1][now] = static_cast<float>(v);

    const double z = lines[2][static_cast<uint16_t>(now - d[2])];
    v = g[2] * z + lines[1][static_cast<uint16_t>(now - d[1])];
    p2 = static_cast<float>(z - g[2] * v);
    lines[2][now] = static_cast<float>(v);
}

}  // namespace

void render_reverb(Engine& e) {
    Reverb& v = e.reverb;
    const uint16_t now = e.render.delay_write_pos;
    float& x = e.render.reverb_send;

    v.reverb_hp_state =
        static_cast<float>(static_cast<double>(x) * v.reverb_hp_coeff +
                           static_cast<double>(v.reverb_hp_state) * v.reverb_hp_keep);
    x = x - v.reverb_hp_state;

    v.reverb_pre_line[now] = x;
    const float pre = v.reverb_pre_line[static_cast<uint16_t>(now - v.reverb_pre_delay)];

    double t[4];
    for (int k = 0; k < 4; ++k) {
        t[k] = static_cast<double>(
                   v.reverb_tap_line[static_cast<uint16_t>(now - v.reverb_tap_delay[k])]) *
               v.reverb_tap_gain[k];
    }
    v.reverb_tap_line[now] = static_cast<float>((t[1] + t[2] - t[0] - t[3]) * 0.25);

    const float wide = static_cast<float>((t[1] - t[0]) * 0.8);
    const float narrow = static_cast<float>(t[2] - t[3]);
    if ((v.reverb_layout & 1) == 0) {
        v.reverb_out_left = wide;
        v.reverb_out_right = narrow;
    } else {
        v.reverb_out_left = narrow;
        v.reverb_out_right = wide;
    }

    x = v.reverb_tap_line[now] + x;
    v.reverb_loop_state =
        static_cast<float>(static_cast<double>(x) * v.reverb_loop_coeff +
                           static_cast<double>(v.reverb_loop_state) * v.reverb_loop_keep);
    v.reverb_tap_line[now] = v.reverb_loop_state;

    float* s = v.reverb_tank_state;
    // The cross terms use the previous sample's chain outputs.
    v.reverb_tank_in_left = static_cast<float>(
        (pre - v.reverb_out_left * 0.1 + static_cast<double>(v.reverb_cross_left) * s[3]) *
            v.reverb_tank_coeff +
        static_cast<double>(v.reverb_tank_in_left) * v.reverb_tank_keep);
    v.reverb_tank_in_right = static_cast<float>(
        (pre - v.reverb_out_right * 0.1 + static_cast<double>(v.reverb_cross_right) * s[0]) *
            v.reverb_tank_coeff +
        static_cast<double>(v.reverb_tank_in_right) * v.reverb_tank_keep);

    allpass_chain(v.reverb_tank_in_left, s, v.reverb_left_lines, v.reverb_allpass_delay,
                  v.reverb_allpass_gain, now);
    allpass_chain(v.reverb_tank_in_right, s + 3, v.reverb_right_lines, v.reverb_allpass_delay + 3,
                  v.reverb_allpass_gain + 3, now);

    v.reverb_out_left =
        static_cast<float>((static_cast<double>(v.reverb_out_left) + s[0]) * v.reverb_out_gain);
    v.reverb_out_right =
        static_cast<float>((static_cast<double>(v.reverb_out_right) + s[3]) * v.reverb_out_gain);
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
