#include "synth/echo.h"

#include "engine/engine.h"
#include "synth/lanes.h"
#include "synth/render.h"
#include "engine/clones.h"

namespace tavix {

namespace {

// Samples run one at a time (float and double) or four at a time (lanes::f32x4 and
// lanes::f64x4), with the same operations in the same order in every lane.
[[gnu::always_inline]] inline double widen(float v) { return v; }
[[gnu::always_inline]] inline lanes::f64x4 widen(lanes::f32x4 v) { return lanes::to_double(v); }
[[gnu::always_inline]] inline float narrow(double v) { return static_cast<float>(v); }
[[gnu::always_inline]] inline lanes::f32x4 narrow(lanes::f64x4 v) { return lanes::to_float(v); }

// The fed-back part of a new slot, kept in double until the whole slot value is stored.
template <typename F>
[[gnu::always_inline]] inline auto cross_feed(F a, F b, float same, float cross, float feedback) {
    return (widen(a) * same + widen(b) * cross) * feedback;
}

// The values of one sample's (or four samples') new left and right slots.
template <typename D>
struct Slots {
    D left;
    D right;
};

// An echo with lines `left` and `right` read `len_left` and `len_right` samples back. For each
// sample, `slots(el, er, in_left, in_right, send)` gives the new slot values from what the lines
// held and the voice's outputs (the chord's also adds to the send); each value is stored rounded
// to float, with the denormal guard added when the run asks for it (the same as storing it and
// adding the guard to the slot afterwards), and what was read is added to the mix.
//
// The write positions of a run follow each other, so four samples read four neighbouring slots
// and write four. A delay of at least four samples reads only slots written before the group, as
// sample by sample, so such groups run four at a time; the rest, one at a time.
template <typename Body>
[[gnu::always_inline]] inline void echo_run(const EchoRun& run, float* left, float* right,
                                            uint16_t len_left, uint16_t len_right, Body slots) {
    int k = 0;
    const int n = run.n;
    if (lanes::in_order(run.write_pos, n) && len_left >= lanes::kWidth &&
        len_right >= lanes::kWidth) {
        for (; k + lanes::kWidth <= n; k += lanes::kWidth) {
            const uint16_t w = run.write_pos[k];
            const lanes::f32x4 el = lanes::load_ring(left, static_cast<uint16_t>(w - len_left));
            const lanes::f32x4 er = lanes::load_ring(right, static_cast<uint16_t>(w - len_right));
            lanes::f32x4 send = lanes::load(run.send + k);
            const Slots<lanes::f64x4> v =
                slots(el, er, lanes::load(run.in_left + k), lanes::load(run.in_right + k), send);
            lanes::store(run.send + k, send);
            lanes::f32x4 vl = narrow(v.left);
            lanes::f32x4 vr = narrow(v.right);
            if (run.guard) {
                vl = vl + run.offset;
                vr = vr + run.offset;
            }
            lanes::store_ring(left, w, vl);
            lanes::store_ring(right, w, vr);
            lanes::store(run.mix_left + k, lanes::load(run.mix_left + k) + el);
            lanes::store(run.mix_right + k, lanes::load(run.mix_right + k) + er);
        }
    }
    for (; k < n; ++k) {
        const uint16_t w = run.write_pos[k];
        const float el = left[static_cast<uint16_t>(w - len_left)];
        const float er = right[static_cast<uint16_t>(w - len_right)];
        const Slots<double> v = slots(el, er, run.in_left[k], run.in_right[k], run.send[k]);
        float vl = narrow(v.left);
        float vr = narrow(v.right);
        if (run.guard) {
            vl = vl + run.offset;
            vr = vr + run.offset;
        }
        left[w] = vl;
        right[w] = vr;
        run.mix_left[k] = run.mix_left[k] + el;
        run.mix_right[k] = run.mix_right[k] + er;
    }
}

}  // namespace

TAVIX_RENDER_RUN void render_lead_echo_run(Engine& e, const EchoRun& run) {
    const Echoes x = e.echoes;
    const double send = e.lead.lead_echo_send;
    echo_run(run, e.delays.lead_echo_left, e.delays.lead_echo_right, x.lead_echo_len_left,
             x.lead_echo_len_right, [&](auto el, auto er, auto in_left, auto in_right, auto&) {
                 return Slots<decltype(widen(el))>{
                     cross_feed(el, er, x.lead_echo_same, x.lead_echo_cross, x.lead_echo_feedback) +
                         widen(in_left) * x.lead_echo_in_left * send,
                     cross_feed(er, el, x.lead_echo_same, x.lead_echo_cross, x.lead_echo_feedback) +
                         widen(in_right) * x.lead_echo_in_right * send};
             });
}

TAVIX_RENDER_RUN void render_arp_echo_run(Engine& e, const EchoRun& run) {
    const Echoes x = e.echoes;
    const double send = e.arp.arp_echo_send;
    echo_run(
        run, e.delays.arp_echo_left, e.delays.arp_echo_right, x.arp_echo_len, x.arp_echo_len,
        [&](auto el, auto er, auto in_left, auto in_right, auto&) {
            const auto ol = widen(in_left);
            const auto orr = widen(in_right);
            return Slots<decltype(widen(in_left))>{
                (ol * x.arp_echo_in_same + orr * x.arp_echo_in_cross) * send +
                    cross_feed(el, er, x.arp_echo_same, x.arp_echo_cross, x.arp_echo_feedback),
                (ol * x.arp_echo_in_cross + orr * x.arp_echo_in_same) * send +
                    cross_feed(er, el, x.arp_echo_same, x.arp_echo_cross, x.arp_echo_feedback)};
        });
}

TAVIX_RENDER_RUN void render_chord_echo_run(Engine& e, const EchoRun& run) {
    const Echoes x = e.echoes;
    const double chord_send = e.chord.chord_send;
    const double send = e.chord.chord_echo_send;
    echo_run(
        run, e.delays.chord_echo_left, e.delays.chord_echo_right, x.chord_echo_len_left,
        x.chord_echo_len_right, [&](auto el, auto er, auto in_left, auto in_right, auto& to) {
            to = narrow(widen(to) + (widen(el) + widen(er)) * chord_send);
            return Slots<decltype(widen(el))>{
                cross_feed(el, er, x.chord_echo_same, x.chord_echo_cross, x.chord_echo_feedback) +
                    widen(in_right) * send,
                cross_feed(er, el, x.chord_echo_same, x.chord_echo_cross, x.chord_echo_feedback) +
                    widen(in_left) * send};
        });
}

namespace {

// One sample at the render state's write position, fed by `in_left`/`in_right`, no guard.
EchoRun single(RenderState& r, const float& in_left, const float& in_right) {
    return EchoRun{&r.delay_write_pos,
                   &in_left,
                   &in_right,
                   &r.mix_left,
                   &r.mix_right,
                   &r.reverb_send,
                   false,
                   0.0f,
                   1};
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
