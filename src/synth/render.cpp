#include "synth/render.h"

#include <cmath>

#include "app/engine.h"
#include "arrange/conductor.h"
#include "arrange/section.h"
#include "synth/arp.h"
#include "synth/bass.h"
#include "synth/chord.h"
#include "synth/drums.h"
#include "synth/echo.h"
#include "synth/lead.h"
#include "synth/reverb.h"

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

inline int32_t current_step_length(const Engine& e) {
    return e.render.odd_step ? e.clock.step_samples_short : e.clock.step_samples_long;
}

void update_phases(Engine& e) {
    RenderState& r = e.render;
    const int32_t len = current_step_length(e);
    r.step_phase = static_cast<float>(static_cast<double>(r.step_sample) / len);
    r.bar_phase = static_cast<float>((r.bar_step + static_cast<double>(r.step_phase)) *
                                     e.meter.bar_steps_inverse);
    r.section_phase = static_cast<float>((r.section_bar + static_cast<double>(r.bar_phase)) *
                                         e.section.section_bars_inverse);
}

void add_delay_guard(Engine& e) {
    DelayLines& d = e.delays;
    const uint16_t w = e.render.delay_write_pos;
    const float off = e.render.denormal_offset;
    for (float* line : {d.lead_delay_left, d.lead_delay_right, d.chord_delay_left,
                        d.chord_delay_right, d.lead_echo_left, d.lead_echo_right,
                        d.arp_echo_left, d.arp_echo_right, d.chord_echo_left,
                        d.chord_echo_right}) {
        line[w] = line[w] + off;
    }
}

void bar_event(Engine& e) {
    RenderState& r = e.render;
    r.odd_step = false;
    r.bar_step = 0;
    r.section_bar += 1;
    if (r.section_bar >= e.section.section_bars) {
        r.section_changed = 1;
        r.section_bar = 0;
        if (e.hold) {
            arp_hold_successor(e);
        } else {
            advance_section(e);
        }
        r.fill_step = 0;
    } else if (r.section_bar == e.section.layer_change_bar) {
        add_layer(e);
    }
    if (r.pattern_pos > e.meter.bar_steps) r.pattern_pos = 0;
    if (r.section_bar < 1) r.pattern_pos = 0;
    r.current_chord = e.patterns.chord_sequence[(r.section_bar % 8) / 2];
}

void step_event(Engine& e) {
    RenderState& r = e.render;
    r.step_sample = 0;
    r.odd_step = !r.odd_step;
    chord_gate_step(e);
    r.bar_step += 1;
    r.pattern_pos += 1;
    if (r.bar_step >= e.meter.bar_steps) bar_event(e);
    trigger_step(e, e.meter.step_accents[r.bar_step]);
}

void advance_clock(Engine& e) {
    RenderState& r = e.render;
    if (e.playing && !e.paused) r.step_sample += 1;
    const int32_t len = current_step_length(e);
    if (r.step_sample < len) return;
    r.step_fraction_acc = r.step_fraction_acc + e.clock.step_fraction;
    if (r.step_fraction_acc >= 1.0f) {
        r.step_fraction_acc = r.step_fraction_acc - 1.0f;
        r.step_sample -= 1;
        return;
    }
    step_event(e);
}

void render_sample(Engine& e, uint8_t* frame) {
    RenderState& r = e.render;
    const Controls& c = e.controls;

    r.volume_gain_smoothed = smooth(r, c.volume_gain, r.volume_gain_smoothed);
    r.drum_gain_smoothed = smooth(r, c.drum_gain, r.drum_gain_smoothed);
    r.low_gain_smoothed = smooth(r, c.low_gain, r.low_gain_smoothed);

    r.mix_left = 0.0f;
    r.reverb_send = 0.0f;
    r.delay_write_pos = static_cast<uint16_t>(r.delay_write_pos + 1);

    update_phases(e);

    // Drums. The kick is mono: what it mixed is copied to the right channel.
    render_kick(e);
    r.mix_right = r.mix_left;
    render_snare(e);
    render_hat(e);
    render_tom(e);
    render_perc_curve(e);
    render_perc(e);
    r.mix_left = r.mix_left * r.drum_gain_smoothed;
    r.mix_right = r.mix_right * r.drum_gain_smoothed;

    // Tonal voices, each followed by its effects.
    render_bass(e);
    render_lead(e);
    render_lead_echo(e);
    render_melody(e);
    render_arp(e);
    render_arp_echo(e);
    render_chord(e);
    render_chord_echo(e);
    render_clap(e);

    render_reverb(e);
    r.mix_left = r.mix_left + e.reverb.reverb_out_left;
    r.mix_right = r.mix_right + e.reverb.reverb_out_right;

    add_delay_guard(e);
    advance_clock(e);

    const int16_t left = output_sample(r.volume_gain_smoothed, r.mix_left);
    const int16_t right = output_sample(r.volume_gain_smoothed, r.mix_right);
    frame[0] = static_cast<uint8_t>(left & 0xff);
    frame[1] = static_cast<uint8_t>((left >> 8) & 0xff);
    frame[2] = static_cast<uint8_t>(right & 0xff);
    frame[3] = static_cast<uint8_t>((right >> 8) & 0xff);
    r.samples_rendered += 1;
}

}  // namespace

void render_frames(Engine& e, uint8_t* out, int frames) {
    for (int frame = 0; frame < frames; ++frame) render_sample(e, out + 4 * frame);
}

void render_buffer(Engine& e, uint8_t* out) {
    render_frames(e, out, kBufferFrames);

    RenderState& r = e.render;
    const float off = r.denormal_offset;
    r.volume_gain_smoothed = r.volume_gain_smoothed + off;
    r.drum_gain_smoothed = r.drum_gain_smoothed + off;
    r.low_gain_smoothed = r.low_gain_smoothed + off;
    chord_end_buffer(e);
    reverb_end_buffer(e);
    r.denormal_offset = -off;
}

}  // namespace tavix
