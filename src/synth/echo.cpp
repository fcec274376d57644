#include "synth/echo.h"

#include "app/engine.h"
#include "synth/render_clones.h"
#include "synth/render.h"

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

// Stores a new slot value rounded to float, with the denormal guard added when asked: the same
// as storing it and adding the guard to the slot afterwards.
inline void put(float* line, uint16_t w, double value, const EchoRun& run) {
    float v = static_cast<float>(value);
    if (run.guard) v = v + run.offset;
    line[w] = v;
}

// Mixes what the echo read.
inline void finish_sample(const EchoRun& run, int k, float el, float er) {
    run.mix_left[k] = run.mix_left[k] + el;
    run.mix_right[k] = run.mix_right[k] + er;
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

TAVIX_RENDER_RUN void render_lead_echo_run(Engine& e, const EchoRun& run) {
    const Echoes x = e.echoes;
    float* const left = e.delays.lead_echo_left;
    float* const right = e.delays.lead_echo_right;
    const double send = e.lead.lead_echo_send;
    for (int k = 0; k < run.n; ++k) {
        const uint16_t w = run.write_pos[k];
        const float el = read_back(left, w, x.lead_echo_len_left);
        const float er = read_back(right, w, x.lead_echo_len_right);
        put(left, w,
            cross_feed(el, er, x.lead_echo_same, x.lead_echo_cross, x.lead_echo_feedback) +
                static_cast<double>(run.in_left[k]) * x.lead_echo_in_left * send,
            run);
        put(right, w,
            cross_feed(er, el, x.lead_echo_same, x.lead_echo_cross, x.lead_echo_feedback) +
                static_cast<double>(run.in_right[k]) * x.lead_echo_in_right * send,
            run);
        finish_sample(run, k, el, er);
    }
}

TAVIX_RENDER_RUN void render_arp_echo_run(Engine& e, const EchoRun& run) {
    const Echoes x = e.echoes;
    float* const left = e.delays.arp_echo_left;
    float* const right = e.delays.arp_echo_right;
    const double send = e.arp.arp_echo_send;
    for (int k = 0; k < run.n; ++k) {
        const uint16_t w = run.write_pos[k];
        const float el = read_back(left, w, x.arp_echo_len);
        const float er = read_back(right, w, x.arp_echo_len);
        const double ol = run.in_left[k];
        const double orr = run.in_right[k];
        put(left, w,
            (ol * x.arp_echo_in_same + orr * x.arp_echo_in_cross) * send +
                cross_feed(el, er, x.arp_echo_same, x.arp_echo_cross, x.arp_echo_feedback),
            run);
        put(right, w,
            (ol * x.arp_echo_in_cross + orr * x.arp_echo_in_same) * send +
                cross_feed(er, el, x.arp_echo_same, x.arp_echo_cross, x.arp_echo_feedback),
            run);
        finish_sample(run, k, el, er);
    }
}

TAVIX_RENDER_RUN void render_chord_echo_run(Engine& e, const EchoRun& run) {
    const Echoes x = e.echoes;
    float* const left = e.delays.chord_echo_left;
    float* const right = e.delays.chord_echo_right;
    const double chord_send = e.chord.chord_send;
    const double send = e.chord.chord_echo_send;
    for (int k = 0; k < run.n; ++k) {
        const uint16_t w = run.write_pos[k];
        const float el = read_back(left, w, x.chord_echo_len_left);
        const float er = read_back(right, w, x.chord_echo_len_right);
        run.send[k] = static_cast<float>(run.send[k] + (static_cast<double>(el) + er) * chord_send);
        put(left, w,
            cross_feed(el, er, x.chord_echo_same, x.chord_echo_cross, x.chord_echo_feedback) +
                static_cast<double>(run.in_right[k]) * send,
            run);
        put(right, w,
            cross_feed(er, el, x.chord_echo_same, x.chord_echo_cross, x.chord_echo_feedback) +
                static_cast<double>(run.in_left[k]) * send,
            run);
        finish_sample(run, k, el, er);
    }
}

namespace {

// One sample at the render state's write position, fed by `in_left`/`in_right`, no guard.
EchoRun single(RenderState& r, const float& in_left, const float& in_right) {
    return EchoRun{&r.delay_write_pos, &in_left, &in_right, &r.mix_left, &r.mix_right,
                   &r.reverb_send,     false,    0.0f,      1};
}

}  // namespace

void render_lead_echo(Engine& e) {
    render_lead_echo_run(e, single(e.render, e.lead.lead_out_left, e.lead.lead_out_right));
}

void render_arp_echo(Engine& e) {
    render_arp_echo_run(e, single(e.render, e.arp.arp_out_left, e.arp.arp_out_right));
}

void render_chord_echo(Engine& e) {
    render_chord_echo_run(e, single(e.render, e.chord.chord_out_left, e.chord.chord_out_right));
}

}  // namespace tavix
