#include "synth/render.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "engine/clones.h"
#include "engine/engine.h"
#include "synth/arp.h"
#include "synth/bass.h"
#include "synth/chord.h"
#include "synth/drums.h"
#include "synth/echo.h"
#include "synth/lanes.h"
#include "synth/lead.h"
#include "synth/reverb.h"
#include "synth/stems.h"
#include "synth/voices_run.h"

namespace tavix {

int16_t output_sample(float gain, float mix) {
    double v = static_cast<double>(gain) * static_cast<double>(mix);
    // A NaN must never reach the integer conversion (undefined behaviour); it is written as 0.
    if (std::isnan(v)) return 0;
    if (v < -32767.0) v = -32767.0;
    if (v > 32767.0) v = 32767.0;
    return static_cast<int16_t>(static_cast<int32_t>(v));
}

namespace {

inline float smooth(const RenderState& r, float target, float current) {
    return static_cast<float>(static_cast<double>(target) * r.smooth_coeff +
                              static_cast<double>(r.smooth_keep) * current);
}

void update_phases(Engine& e) {
    RenderState& r = e.render;
    const int32_t len = current_step_length(r, e.clock);
    r.step_phase = static_cast<float>(static_cast<double>(r.step_sample) / len);
    r.bar_phase = static_cast<float>((r.bar_step + static_cast<double>(r.step_phase)) *
                                     e.meter.bar_steps_inverse);
    r.section_phase = static_cast<float>((r.section_bar + static_cast<double>(r.bar_phase)) *
                                         e.section.section_bars_inverse);
}

// The per-sample program runs in segments: runs of samples between two clock checks that can
// fire (a step event or the swing's held sample). Within a segment nothing but the step sample
// counter changes in the clock, so each voice (or group of voices that read each other's state
// within a sample) runs through the whole segment before the next one starts. Everything a later
// voice reads of an earlier one in the same sample goes through the segment's per-sample arrays,
// and every delay line is guarded by the voice that owns it right after its own write, so the
// arithmetic and its order are those of the sample-by-sample program.
struct Segment {
    static constexpr int kMax = kMaxRun;
    int n = 0;
    bool held = false;  // every sample holds the step's end (segment_length)
    SampleClock clock[kMax];
    uint16_t write_pos[kMax];
    float volume_gain[kMax];
    float drum_gain[kMax];
    float low_gain[kMax];
    float mix_left[kMax];
    float mix_right[kMax];
    float send[kMax];
    double kick_env[kMax];  // for the bass's ducking
    float out_left[kMax];   // the last voice's outputs, for its echo
    float out_right[kMax];
    MelodyDryRun melody;  // the melody's outputs, before they join the mix
    ArpDryRun arp;        // the arp's outputs, before they join the mix
};

// A smoothed gain over n samples from `current` toward `target`, each sample's value in out[k].
// Within a segment the step is the same function of the last value alone, so once it gives back
// the very bits it was given (the gain has settled), every later sample's value is those bits.
[[gnu::always_inline]] inline void smooth_run(const RenderState& r, float target, float& current,
                                              float* out, int n) {
    if (std::bit_cast<uint32_t>(smooth(r, target, current)) == std::bit_cast<uint32_t>(current)) {
        // The segment's arrays hold whole groups of four.
        for (int k = 0; k < n; k += lanes::kWidth) lanes::store(out + k, lanes::f32x4{} + current);
        return;
    }
    for (int k = 0; k < n; ++k) {
        current = smooth(r, target, current);
        out[k] = current;
    }
}

// Fills the segment's clock-driven values, exactly as each sample's start computes them. The
// smoothed gains follow each other from sample to sample, until they settle; the phases depend only
// on the step sample, so they come four samples at a time, by update_phases' operations in each
// lane.
[[gnu::always_inline]] inline void begin_segment(Engine& e, Segment& g) {
    RenderState& r = e.render;
    const Controls& c = e.controls;
    const int32_t s0 = r.step_sample;
    // Held samples keep the step sample where it is.
    const int32_t inc = e.playing && !e.paused && !g.held ? 1 : 0;
    smooth_run(r, c.volume_gain, r.volume_gain_smoothed, g.volume_gain, g.n);
    smooth_run(r, c.drum_gain, r.drum_gain_smoothed, g.drum_gain, g.n);
    smooth_run(r, c.low_gain, r.low_gain_smoothed, g.low_gain, g.n);
    for (int k = 0; k < g.n; k += lanes::kWidth) {
        for (int i = 0; i < lanes::kWidth; ++i) {
            g.write_pos[k + i] = static_cast<uint16_t>(r.delay_write_pos + 1 + k + i);
        }
        lanes::store(g.mix_left + k, lanes::f32x4{});
        lanes::store(g.mix_right + k, lanes::f32x4{});
        lanes::store(g.send + k, lanes::f32x4{});
    }
    r.delay_write_pos = static_cast<uint16_t>(r.delay_write_pos + g.n);

    using namespace lanes;
    const double len = current_step_length(r, e.clock);
    const double bar_step = r.bar_step;
    const double section_bar = r.section_bar;
    const double bar_inverse = e.meter.bar_steps_inverse;
    const double section_inverse = e.section.section_bars_inverse;
    // The segment's arrays hold whole groups of four; the lanes past n are never read.
    static_assert(Segment::kMax % kWidth == 0);
    for (int k = 0; k < g.n; k += kWidth) {
        const i32x4 step = s0 + inc * (i32x4{0, 1, 2, 3} + k);
        const f32x4 step_phase = to_float(to_double(step) / len);
        const f32x4 bar_phase = to_float((bar_step + to_double(step_phase)) * bar_inverse);
        const f32x4 section_phase =
            to_float((section_bar + to_double(bar_phase)) * section_inverse);
        // Four SampleClock records from the four columns.
        const f32x4 a = std::bit_cast<f32x4>(step);
        const f32x4 lo0 = __builtin_shufflevector(a, step_phase, 0, 4, 1, 5);
        const f32x4 lo1 = __builtin_shufflevector(bar_phase, section_phase, 0, 4, 1, 5);
        const f32x4 hi0 = __builtin_shufflevector(a, step_phase, 2, 6, 3, 7);
        const f32x4 hi1 = __builtin_shufflevector(bar_phase, section_phase, 2, 6, 3, 7);
        const f32x4 rows[4] = {
            __builtin_shufflevector(lo0, lo1, 0, 1, 4, 5),
            __builtin_shufflevector(lo0, lo1, 2, 3, 6, 7),
            __builtin_shufflevector(hi0, hi1, 0, 1, 4, 5),
            __builtin_shufflevector(hi0, hi1, 2, 3, 6, 7),
        };
        static_assert(sizeof(SampleClock) == sizeof(f32x4));
        std::memcpy(g.clock + k, rows, sizeof rows);
    }
    // The render state holds the last sample's clock, as after sample by sample.
    const SampleClock& last = g.clock[g.n - 1];
    r.step_sample = last.step_sample;
    r.step_phase = last.step_phase;
    r.bar_phase = last.bar_phase;
    r.section_phase = last.section_phase;
}

// Puts sample k's values where the per-sample voice operations read them.
inline void enter_sample(RenderState& r, const Segment& g, int k) {
    r.step_sample = g.clock[k].step_sample;
    r.step_phase = g.clock[k].step_phase;
    r.bar_phase = g.clock[k].bar_phase;
    r.section_phase = g.clock[k].section_phase;
    r.delay_write_pos = g.write_pos[k];
    r.volume_gain_smoothed = g.volume_gain[k];
    r.drum_gain_smoothed = g.drum_gain[k];
    r.low_gain_smoothed = g.low_gain[k];
    r.mix_left = g.mix_left[k];
    r.mix_right = g.mix_right[k];
    r.reverb_send = g.send[k];
}

inline void leave_sample(const RenderState& r, Segment& g, int k) {
    g.mix_left[k] = r.mix_left;
    g.mix_right[k] = r.mix_right;
    g.send[k] = r.reverb_send;
}

inline void guard(float* line, uint16_t w, float off) { line[w] = line[w] + off; }

// One stereo frame of little-endian 16-bit samples.
inline void write_frame(uint8_t* frame, int16_t left, int16_t right) {
    frame[0] = static_cast<uint8_t>(left & 0xff);
    frame[1] = static_cast<uint8_t>((left >> 8) & 0xff);
    frame[2] = static_cast<uint8_t>(right & 0xff);
    frame[3] = static_cast<uint8_t>((right >> 8) & 0xff);
}

// An echo over the whole segment, fed by the outputs the voice before it left in out_left and
// out_right.
EchoRun echo_run(Segment& g, float offset) {
    return EchoRun{g.write_pos, g.out_left, g.out_right, g.mix_left, g.mix_right,
                   g.send,      true,       offset,      g.n};
}

[[gnu::always_inline]] inline void lead_and_echo(Engine& e, Segment& g) {
    render_voices_run(
        e, VoicesRun{g.write_pos, g.clock, g.kick_env, g.low_gain, g.mix_left, g.mix_right, g.send,
                     g.out_left, g.out_right, &g.melody, &g.arp, g.n});
    render_lead_echo_run(e, echo_run(g, e.render.denormal_offset));
}

[[gnu::always_inline]] inline void arp_and_echo(Engine& e, Segment& g) {
    render_arp_mix_run(e, g.arp, g.mix_left, g.mix_right, g.send, g.n);
    render_arp_echo_run(e, EchoRun{g.write_pos, g.arp.left, g.arp.right, g.mix_left, g.mix_right,
                                   g.send, true, e.render.denormal_offset, g.n});
}

[[gnu::always_inline]] inline void chord_echo_and_clap(Engine& e, Segment& g) {
    RenderState& r = e.render;
    const float off = r.denormal_offset;
    render_chord_run(e, g.write_pos, g.clock, g.mix_left, g.mix_right, g.send, g.out_left,
                     g.out_right, g.n);
    if (e.clap.clap_state == 0) {
        render_chord_echo_run(e, echo_run(g, off));
        return;
    }
    // A sounding clap writes into the chord echo's slot of each sample after the echo did.
    DelayLines& d = e.delays;
    // An echo that reads no slot written within the segment (a delay of 0 reads the slot
    // written a whole line ago) can run through the segment first; the clap then adds into the
    // slots the echo wrote, sample by sample, in the same order for each slot and each sum.
    const auto clear = [&](uint16_t len) { return len == 0 || len >= g.n; };
    if (clear(e.echoes.chord_echo_len_left) && clear(e.echoes.chord_echo_len_right)) {
        render_chord_echo_run(e, EchoRun{g.write_pos, g.out_left, g.out_right, g.mix_left,
                                         g.mix_right, g.send, false, off, g.n});
        for (int k = 0; k < g.n; ++k) {
            enter_sample(r, g, k);
            render_clap(e);
            guard(d.chord_echo_left, r.delay_write_pos, off);
            guard(d.chord_echo_right, r.delay_write_pos, off);
            leave_sample(r, g, k);
        }
        return;
    }
    for (int k = 0; k < g.n; ++k) {
        enter_sample(r, g, k);
        render_chord_echo_run(e, EchoRun{&r.delay_write_pos, g.out_left + k, g.out_right + k,
                                         &r.mix_left, &r.mix_right, &r.reverb_send, false, off, 1});
        render_clap(e);
        guard(d.chord_echo_left, r.delay_write_pos, off);
        guard(d.chord_echo_right, r.delay_write_pos, off);
        leave_sample(r, g, k);
    }
}

// output_sample for four samples: the product, a NaN written as 0, the limits, and the
// conversion toward zero.
[[gnu::always_inline]] inline lanes::i32x4 output_samples(lanes::f32x4 gain, lanes::f32x4 mix) {
    using namespace lanes;
    f64x4 v = to_double(gain) * to_double(mix);
    const i64x4 number = v == v;
    v = v < -32767.0 ? -32767.0 : v;
    v = v > 32767.0 ? 32767.0 : v;
    v = number ? v : 0.0;
    return __builtin_convertvector(v, i32x4);
}

[[gnu::always_inline]] inline void reverb_and_output(Engine& e, Segment& g, uint8_t* out) {
    render_reverb_run(e.reverb, g.write_pos, g.send, g.out_left, g.out_right, g.n);
    using namespace lanes;
    int k = 0;
    for (; k + kWidth <= g.n; k += kWidth) {
        const f32x4 mix_left = load(g.mix_left + k) + load(g.out_left + k);
        const f32x4 mix_right = load(g.mix_right + k) + load(g.out_right + k);
        store(g.mix_left + k, mix_left);
        store(g.mix_right + k, mix_right);
        const f32x4 gain = load(g.volume_gain + k);
        // 16-bit pairs, left then right, as write_frame lays them out on this little-endian
        // processor.
        static_assert(std::endian::native == std::endian::little);
        // The limited values fit 16 bits, so the conversion keeps each one as the scalar cast
        // does.
        using i16x8 = int16_t __attribute__((vector_size(16)));
        using i32x8 = int32_t __attribute__((vector_size(32)));
        const i32x8 both =
            __builtin_shufflevector(output_samples(gain, mix_left), output_samples(gain, mix_right),
                                    0, 4, 1, 5, 2, 6, 3, 7);
        const i16x8 frames = __builtin_convertvector(both, i16x8);
        std::memcpy(out + 4 * k, &frames, sizeof frames);
    }
    for (; k < g.n; ++k) {
        g.mix_left[k] = g.mix_left[k] + g.out_left[k];
        g.mix_right[k] = g.mix_right[k] + g.out_right[k];
        const int16_t left = output_sample(g.volume_gain[k], g.mix_left[k]);
        const int16_t right = output_sample(g.volume_gain[k], g.mix_right[k]);
        write_frame(out + 4 * k, left, right);
    }
}

// The same mix for a caller that processes the output itself: each sample's gain times its mix in
// double, a NaN written as 0, before the limits and the 16-bit conversion.
[[gnu::always_inline]] inline void reverb_and_output(Engine& e, Segment& g, double* out) {
    render_reverb_run(e.reverb, g.write_pos, g.send, g.out_left, g.out_right, g.n);
    for (int k = 0; k < g.n; ++k) {
        g.mix_left[k] = g.mix_left[k] + g.out_left[k];
        g.mix_right[k] = g.mix_right[k] + g.out_right[k];
        const double gain = static_cast<double>(g.volume_gain[k]);
        const double left = gain * static_cast<double>(g.mix_left[k]);
        const double right = gain * static_cast<double>(g.mix_right[k]);
        out[2 * k] = std::isnan(left) ? 0.0 : left;
        out[2 * k + 1] = std::isnan(right) ? 0.0 : right;
    }
}

template <typename Out>
[[gnu::always_inline]] inline void render_segment(Engine& e, Segment& g, Out* out) {
    begin_segment(e, g);
    render_drums_run(e, DrumRun{g.clock, g.drum_gain, g.low_gain, g.mix_left, g.mix_right, g.send,
                                g.kick_env, g.n});
    lead_and_echo(e, g);
    render_melody_mix_run(e, g.melody, g.mix_left, g.mix_right, g.send, g.n);
    arp_and_echo(e, g);
    chord_echo_and_clap(e, g);
    reverb_and_output(e, g, out);
    // Every sample before the last only advanced the counter, or held the step (the counter
    // went back, and the accumulator passed 1 and lost it); the last one's check may fire.
    RenderState& r = e.render;
    enter_sample(r, g, g.n - 1);
    if (g.held) {
        for (int k = 0; k < g.n - 1; ++k) holds_step(r.step_fraction_acc, e.clock.step_fraction);
    }
    r.samples_rendered += static_cast<uint64_t>(g.n - 1);
}

// The plain program, one sample at a time through the single-sample voice operations: the
// definition the segmented loop must equal sample for sample (the tests compare the two).
void add_delay_guard(Engine& e) {
    DelayLines& d = e.delays;
    const uint16_t w = e.render.delay_write_pos;
    const float off = e.render.denormal_offset;
    for (float* line : {d.lead_delay_left, d.lead_delay_right, d.chord_delay_left,
                        d.chord_delay_right, d.lead_echo_left, d.lead_echo_right, d.arp_echo_left,
                        d.arp_echo_right, d.chord_echo_left, d.chord_echo_right}) {
        guard(line, w, off);
    }
}

}  // namespace

namespace {

// What the plain program does between its voices when nobody takes the mix apart.
struct NoTap {
    void drum(Stem, const RenderState&) {}
    void drum_bus(const RenderState&) {}
    void part(Stem, const RenderState&) {}
};

// Takes each part's share of the mix as the difference the part made to it. The difference of
// two floats is exact in double; rounded to float it is the part's value as the mix took it.
struct StemTap {
    StemFrames& out;
    int at;  // the frame's first sample in the interleaved arrays
    double left = 0.0;
    double right = 0.0;
    float bus_left[kStemCount] = {};
    float bus_right[kStemCount] = {};

    void take(const RenderState& r, float& to_left, float& to_right) {
        to_left = static_cast<float>(static_cast<double>(r.mix_left) - left);
        to_right = static_cast<float>(static_cast<double>(r.mix_right) - right);
        left = r.mix_left;
        right = r.mix_right;
    }
    // The drums go into their bus, which is scaled as a whole afterwards.
    void drum(Stem s, const RenderState& r) {
        take(r, bus_left[static_cast<int>(s)], bus_right[static_cast<int>(s)]);
    }
    void drum_bus(const RenderState& r) {
        for (const Stem s : {Stem::kick, Stem::snare, Stem::hats, Stem::tom, Stem::perc}) {
            const int i = static_cast<int>(s);
            out.stem[i][at] = bus_left[i] * r.drum_gain_smoothed;
            out.stem[i][at + 1] = bus_right[i] * r.drum_gain_smoothed;
        }
        left = r.mix_left;
        right = r.mix_right;
    }
    void part(Stem s, const RenderState& r) {
        float* to = out.stem[static_cast<int>(s)] + at;
        take(r, to[0], to[1]);
    }
};

template <class Tap>
[[gnu::always_inline]] inline void sample_voices(Engine& e, Tap& tap) {
    RenderState& r = e.render;
    const Controls& c = e.controls;

    r.volume_gain_smoothed = smooth(r, c.volume_gain, r.volume_gain_smoothed);
    r.drum_gain_smoothed = smooth(r, c.drum_gain, r.drum_gain_smoothed);
    r.low_gain_smoothed = smooth(r, c.low_gain, r.low_gain_smoothed);

    r.mix_left = 0.0f;
    r.reverb_send = 0.0f;
    r.delay_write_pos = static_cast<uint16_t>(r.delay_write_pos + 1);

    update_phases(e);

    render_kick(e);
    r.mix_right = r.mix_left;
    tap.drum(Stem::kick, r);
    render_snare(e);
    tap.drum(Stem::snare, r);
    render_hat(e);
    tap.drum(Stem::hats, r);
    render_tom(e);
    tap.drum(Stem::tom, r);
    render_perc_curve(e);
    render_perc(e);
    tap.drum(Stem::perc, r);
    r.mix_left = r.mix_left * r.drum_gain_smoothed;
    r.mix_right = r.mix_right * r.drum_gain_smoothed;
    tap.drum_bus(r);

    render_bass(e);
    tap.part(Stem::bass, r);
    render_lead(e);
    tap.part(Stem::lead, r);
    render_lead_echo(e);
    tap.part(Stem::lead_echo, r);
    render_melody(e);
    tap.part(Stem::melody, r);
    render_arp(e);
    tap.part(Stem::arp, r);
    render_arp_echo(e);
    tap.part(Stem::arp_echo, r);
    render_chord(e);
    tap.part(Stem::chord, r);
    render_chord_echo(e);
    tap.part(Stem::chord_echo, r);
    render_clap(e);
    tap.part(Stem::clap, r);

    render_reverb(e);
    r.mix_left = r.mix_left + e.reverb.reverb_out_left;
    r.mix_right = r.mix_right + e.reverb.reverb_out_right;
    tap.part(Stem::reverb, r);

    add_delay_guard(e);
}

}  // namespace

void render_sample_voices(Engine& e) {
    NoTap tap;
    sample_voices(e, tap);
}

void render_sample_voices(Engine& e, StemFrames& stems, int frame) {
    StemTap tap{stems, 2 * frame};
    sample_voices(e, tap);
    stems.mix[2 * frame] = e.render.mix_left;
    stems.mix[2 * frame + 1] = e.render.mix_right;
}

void render_sample_output(Engine& e, uint8_t* frame) {
    RenderState& r = e.render;
    const int16_t left = output_sample(r.volume_gain_smoothed, r.mix_left);
    const int16_t right = output_sample(r.volume_gain_smoothed, r.mix_right);
    write_frame(frame, left, right);
    r.samples_rendered += 1;
}

void render_end_buffer(Engine& e) {
    RenderState& r = e.render;
    const float off = r.denormal_offset;
    r.volume_gain_smoothed = r.volume_gain_smoothed + off;
    r.drum_gain_smoothed = r.drum_gain_smoothed + off;
    r.low_gain_smoothed = r.low_gain_smoothed + off;
    chord_end_buffer(e);
    reverb_end_buffer(e);
    r.denormal_offset = -off;
}

TAVIX_RENDER_RUN void render_segment(Engine& e, uint8_t* out, int n, bool held) {
    Segment g;
    g.n = n;
    g.held = held;
    render_segment(e, g, out);
}

TAVIX_RENDER_RUN void render_segment_mix(Engine& e, double* out, int n, bool held) {
    Segment g;
    g.n = n;
    g.held = held;
    render_segment(e, g, out);
}

}  // namespace tavix
