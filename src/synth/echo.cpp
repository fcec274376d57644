#include "synth/echo.h"

#include "app/engine.h"

namespace tavix {

namespace {

// Converts a delay in steps to samples with 16-bit wrap. A length that lands on 65534 or 65535
// is shortened by one step (or set to 65533 when that step is the whole length).
void retime(int32_t& steps, uint16_t& length, int32_t step_samples) {
    uint16_t len = static_cast<uint16_t>(static_cast<uint32_t>(steps) *
                                         static_cast<uint32_t>(step_samples));
    if (len > 65533) {
        len = static_cast<uint16_t>(len - static_cast<uint16_t>(step_samples));
        if (len == 0) {
            len = 65533;
        } else {
            steps -= 1;
        }
    } else if (len < 4) {
        len = 4;
    }
    length = len;
}

inline float read_back(const float* line, uint16_t w, uint16_t n) {
    return line[static_cast<uint16_t>(w - n)];
}

// The fed-back part of a new slot, kept in double until the whole slot value is stored.
inline double cross_feed(float a, float b, float same, float cross, float feedback) {
    return (static_cast<double>(a) * same + static_cast<double>(b) * cross) * feedback;
}

}  // namespace

void retime_lead_echo(Engine& e) {
    Echoes& x = e.echoes;
    retime(x.lead_echo_steps_left, x.lead_echo_len_left, e.clock.step_samples);
    retime(x.lead_echo_steps_right, x.lead_echo_len_right, e.clock.step_samples);
}

void retime_arp_echo(Engine& e) {
    retime(e.echoes.arp_echo_steps, e.echoes.arp_echo_len, e.clock.step_samples);
}

void retime_chord_echo(Engine& e) {
    Echoes& x = e.echoes;
    retime(x.chord_echo_steps_left, x.chord_echo_len_left, e.clock.step_samples);
    retime(x.chord_echo_steps_right, x.chord_echo_len_right, e.clock.step_samples);
}

void render_lead_echo(Engine& e) {
    Echoes& x = e.echoes;
    RenderState& r = e.render;
    const uint16_t w = r.delay_write_pos;
    float* left = e.delays.lead_echo_left;
    float* right = e.delays.lead_echo_right;
    const float el = read_back(left, w, x.lead_echo_len_left);
    const float er = read_back(right, w, x.lead_echo_len_right);
    const double send = e.lead.lead_echo_send;
    left[w] = static_cast<float>(
        cross_feed(el, er, x.lead_echo_same, x.lead_echo_cross, x.lead_echo_feedback) +
        static_cast<double>(e.lead.lead_out_left) * x.lead_echo_in_left * send);
    right[w] = static_cast<float>(
        cross_feed(er, el, x.lead_echo_same, x.lead_echo_cross, x.lead_echo_feedback) +
        static_cast<double>(e.lead.lead_out_right) * x.lead_echo_in_right * send);
    r.mix_left = r.mix_left + el;
    r.mix_right = r.mix_right + er;
}

void render_arp_echo(Engine& e) {
    Echoes& x = e.echoes;
    RenderState& r = e.render;
    const uint16_t w = r.delay_write_pos;
    float* left = e.delays.arp_echo_left;
    float* right = e.delays.arp_echo_right;
    const float el = read_back(left, w, x.arp_echo_len);
    const float er = read_back(right, w, x.arp_echo_len);
    const double ol = e.arp.arp_out_left;
    const double orr = e.arp.arp_out_right;
    const double send = e.arp.arp_echo_send;
    left[w] = static_cast<float>((ol * x.arp_echo_in_same + orr * x.arp_echo_in_cross) * send +
                                 cross_feed(el, er, x.arp_echo_same, x.arp_echo_cross,
                                            x.arp_echo_feedback));
    right[w] = static_cast<float>((ol * x.arp_echo_in_cross + orr * x.arp_echo_in_same) * send +
                                  cross_feed(er, el, x.arp_echo_same, x.arp_echo_cross,
                                             x.arp_echo_feedback));
    r.mix_left = r.mix_left + el;
    r.mix_right = r.mix_right + er;
}

void render_chord_echo(Engine& e) {
    Echoes& x = e.echoes;
    RenderState& r = e.render;
    const uint16_t w = r.delay_write_pos;
    float* left = e.delays.chord_echo_left;
    float* right = e.delays.chord_echo_right;
    const float el = read_back(left, w, x.chord_echo_len_left);
    const float er = read_back(right, w, x.chord_echo_len_right);
    r.reverb_send = static_cast<float>(
        r.reverb_send + (static_cast<double>(el) + er) * e.chord.chord_send);
    const double send = e.chord.chord_echo_send;
    left[w] = static_cast<float>(
        cross_feed(el, er, x.chord_echo_same, x.chord_echo_cross, x.chord_echo_feedback) +
        static_cast<double>(e.chord.chord_out_right) * send);
    right[w] = static_cast<float>(
        cross_feed(er, el, x.chord_echo_same, x.chord_echo_cross, x.chord_echo_feedback) +
        static_cast<double>(e.chord.chord_out_left) * send);
    r.mix_left = r.mix_left + el;
    r.mix_right = r.mix_right + er;
}

}  // namespace tavix
