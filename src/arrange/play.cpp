#include "arrange/play.h"

#include <algorithm>

#include "arrange/conductor.h"
#include "arrange/section.h"
#include "engine/constants.h"
#include "engine/engine.h"
#include "synth/arp.h"
#include "synth/chord.h"
#include "synth/render.h"
#include "synth/sample_clock.h"

namespace tavix {

namespace {

void bar_event(Engine& e) {
    RenderState& r = e.render;
    r.odd_step = false;
    r.bar_step = 0;
    r.section_bar += 1;
    if (r.section_bar >= e.section.section_bars) {
        if (e.observer) e.observer->section_turned();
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
    const int32_t len = current_step_length(r, e.clock);
    if (r.step_sample < len) return;
    if (holds_step(r.step_fraction_acc, e.clock.step_fraction)) {
        r.step_sample -= 1;
        return;
    }
    step_event(e);
}

// The number of samples, at most `limit`, up to and including the next one whose clock check
// can fire. A check at the step's end may instead hold the step for one more sample, when the
// step fraction carries over (the accumulator reaches 1): the step sample is then where it was,
// so a run of held samples shares one clock. When the first sample's check is one of them, the
// segment takes the held samples in a row (`held`), up to the one whose check may end the hold.
int segment_length(const Engine& e, int limit, bool& held) {
    const RenderState& r = e.render;
    const int32_t len = current_step_length(r, e.clock);
    held = false;
    int64_t n;
    if (e.playing && !e.paused) {
        n = static_cast<int64_t>(len) - r.step_sample;  // the check after sample n-1 fires
        if (n <= 1) {
            // The held samples ahead, by the checks' own arithmetic on the accumulator.
            float acc = r.step_fraction_acc;
            int holds = 0;
            while (holds + 1 < limit && holds_step(acc, e.clock.step_fraction)) ++holds;
            held = holds > 0;
            n = holds + 1;
        }
    } else {
        n = r.step_sample < len ? limit : 1;
    }
    if (n < 1) n = 1;
    if (n > limit) n = limit;
    return static_cast<int>(n);
}

// `frame_size` values of `out` a frame.
template <typename Out, typename Segment>
void render_frames_into(Engine& e, Out* out, int frame_size, int frames, Segment segment) {
    int done = 0;
    while (done < frames) {
        bool held = false;
        const int n = segment_length(e, std::min(frames - done, kMaxRun), held);
        segment(e, out + frame_size * done, n, held);
        advance_clock(e);
        e.render.samples_rendered += 1;
        done += n;
    }
}

}  // namespace

void render_frames(Engine& e, uint8_t* out, int frames) {
    render_frames_into(e, out, 4, frames, [](Engine& en, uint8_t* o, int n, bool held) {
        render_segment(en, o, n, held);
    });
}

void render_buffer(Engine& e, uint8_t* out) {
    render_frames(e, out, kBufferFrames);
    render_end_buffer(e);
}

void render_buffer_mix(Engine& e, double* out) {
    render_frames_into(e, out, 2, kBufferFrames, [](Engine& en, double* o, int n, bool held) {
        render_segment_mix(en, o, n, held);
    });
    render_end_buffer(e);
}

void render_frames_sample_by_sample(Engine& e, uint8_t* out, int frames) {
    for (int frame = 0; frame < frames; ++frame) {
        render_sample_voices(e);
        advance_clock(e);
        render_sample_output(e, out + 4 * frame);
    }
}

void render_buffer_sample_by_sample(Engine& e, uint8_t* out) {
    render_frames_sample_by_sample(e, out, kBufferFrames);
    render_end_buffer(e);
}

void render_buffer_stems(Engine& e, uint8_t* out, StemFrames& stems) {
    for (int frame = 0; frame < kBufferFrames; ++frame) {
        render_sample_voices(e, stems, frame);
        advance_clock(e);
        render_sample_output(e, out + 4 * frame);
    }
    render_end_buffer(e);
}

}  // namespace tavix
