#include "cli/snapshot.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/transport.h"

namespace tavix::cli {

namespace {

Json json_rounded(double v, int digits) {
    if (!std::isfinite(v)) return nullptr;
    char text[40];
    std::snprintf(text, sizeof text, "%.*g", digits, v);
    return std::strtod(text, nullptr);
}

}  // namespace

Json json_float(float v) { return json_rounded(v, 9); }
Json json_double(double v) { return json_rounded(v, 17); }

Json json_floats(const float* v, size_t n) {
    Json a = Json::array();
    for (size_t i = 0; i < n; ++i) a.push_back(json_float(v[i]));
    return a;
}

Json json_ints(const int32_t* v, size_t n) {
    Json a = Json::array();
    for (size_t i = 0; i < n; ++i) a.push_back(v[i]);
    return a;
}

Json make_snapshot(const SongInput& in, const SnapshotOptions& options) {
    auto engine = prepare_engine(in);
    Engine& e = *engine;

    Json snap;
    snap["format"] = 1;
    Json controls;
    for (int i = 0; i < kControlCount; ++i) {
        const ControlInfo& info = all_controls()[i];
        controls[info.name] = control_value(e, info.id);
    }
    snap["input"] = {{"state", in.state}, {"time", in.time}, {"controls", controls}};

    e.trace.enabled = true;
    start_stop(e, in.time);
    e.trace.enabled = false;

    Json checkpoints = Json::array();
    for (size_t i = 0; i < e.trace.count; ++i) {
        checkpoints.push_back({e.trace.entries[i].name, e.trace.entries[i].state});
    }
    snap["checkpoints"] = checkpoints;

    Json fields;
    Json tables = Json::object();
    Json* t = options.tables ? &tables : nullptr;
    add_core_fields(e, fields);
    add_drum_fields(e, fields, t);
    add_harmony_bass_fields(e, fields, t);
    add_lead_melody_fields(e, fields, t);
    add_arp_chord_fields(e, fields, t);
    snap["fields"] = fields;
    if (options.tables) snap["tables"] = tables;
    return snap;
}

void add_core_fields(const Engine& e, Json& f) {
    f["rng_state"] = e.rng_state;
    f["playing"] = e.playing;
    f["paused"] = e.paused;
    f["hold"] = e.hold;
    f["toggle_cooldown"] = e.toggle_cooldown;

    const StepClock& k = e.clock;
    f["tempo_factor"] = json_float(k.tempo_factor);
    f["swing_random"] = json_float(k.swing_random);
    f["step_seconds"] = json_float(k.step_seconds);
    f["steps_per_second"] = json_float(k.steps_per_second);
    f["step_samples_exact"] = json_float(k.step_samples_exact);
    f["step_samples"] = k.step_samples;
    f["step_fraction"] = json_float(k.step_fraction);
    f["step_samples_long"] = k.step_samples_long;
    f["step_samples_short"] = k.step_samples_short;
    f["vary_amount"] = json_float(e.controls.vary_amount);
    f["swing_amount"] = json_float(e.controls.swing_amount);
    f["volume_gain"] = json_float(e.controls.volume_gain);
    f["drum_gain"] = json_float(e.controls.drum_gain);
    f["low_gain"] = json_float(e.controls.low_gain);

    const Meter& m = e.meter;
    f["bar_steps"] = m.bar_steps;
    f["bar_steps_inverse"] = json_float(m.bar_steps_inverse);
    f["pattern_steps"] = m.pattern_steps;
    f["step_accents"] = json_ints(m.step_accents, static_cast<size_t>(m.bar_steps));
    f["group_count"] = m.group_count;
    f["group_lengths"] = json_ints(m.group_lengths, static_cast<size_t>(m.group_count));
    f["group_starts"] = json_ints(m.group_starts, static_cast<size_t>(m.group_count));
    f["bar_template"] = m.bar_template;

    f["temperament"] = e.tuning.temperament;
    f["tonic"] = e.tuning.tonic;
    f["octave_freqs"] = json_floats(e.tuning.octave_freqs, 9);
    f["scale"] = e.scale.scale;
    f["scale_ratios"] = json_floats(e.scale.scale_ratios, 8);

    const SectionState& s = e.section;
    f["section_state"] = s.section_state;
    f["sections_in_state"] = s.sections_in_state;
    f["section_bars"] = s.section_bars;
    f["section_bars_inverse"] = json_float(s.section_bars_inverse);

    const RenderState& r = e.render;
    f["step_sample"] = r.step_sample;
    f["step_fraction_acc"] = json_float(r.step_fraction_acc);
    f["bar_step"] = r.bar_step;
    f["section_bar"] = r.section_bar;
    f["pattern_pos"] = r.pattern_pos;
    f["odd_step"] = r.odd_step;
    f["current_chord"] = r.current_chord;
}

}  // namespace tavix::cli
