/*
 * Describes a song as JSON: its input, the generator states at the checkpoints of the start, the
 * engine's fields, and on request its tables, an event trace and the section states that follow.
 * snapshot_head starts the song and writes the first parts; play_traced and record_sections then
 * play the same engine on, in that order, so the sections begin where the trace ended.
 * make_snapshot builds the whole value in memory, while print_snapshot writes the same text piece
 * by piece. Both must add their parts in the same order, or the two results drift apart. The
 * engine has one observer slot, which each stage sets for itself and clears again.
 */
#include "cli/snapshot.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "arrange/play.h"
#include "cli/events.h"
#include "engine/transport.h"
#include "ui/visualiser.h"

namespace tavix::cli {

namespace {

// Prints the value with `digits` significant digits and reads it back, so the JSON holds a number
// with a short text. The float 0.1f is 0.10000000149011612 as a double; with 9 digits it becomes
// 0.100000001. JSON has no NaN or infinity, so these turn into null. The longest text, with 17
// digits, a sign and an exponent, is 24 characters and fits the buffer.
Json json_rounded(double v, int digits) {
    if (!std::isfinite(v)) return nullptr;
    char text[40];
    std::snprintf(text, sizeof text, "%.*g", digits, v);
    return std::strtod(text, nullptr);
}

// Records the section state right after each advance_section, into room reserved beforehand.
class SectionRecorder : public EngineObserver {
public:
    // A copy of the values at one moment, since the engine goes on changing them. The members
    // after `section` live elsewhere in the engine. section_advanced fills the struct by position,
    // so a new member needs its value at the same place there.
    struct Entry {
        uint32_t rng_state;
        SectionState section;
        int32_t arp_filter_mode, arp_variation_style;
        int32_t arp_window_start, arp_window_length, arp_transpose, chord_gate_mode;
    };
    explicit SectionRecorder(size_t wanted) { entries.reserve(wanted); }
    void section_advanced(const Engine& e) override {
        // Stops at the reserved room, so the vector does not grow, and so allocates nothing, while
        // the engine is rendering. Sections that come after that are dropped.
        if (entries.size() == entries.capacity()) return;
        entries.push_back({e.rng_state, e.section, e.arp.arp_filter_mode,
                           e.patterns.arp_variation_style, e.patterns.arp_window_start,
                           e.patterns.arp_window_length, e.patterns.arp_transpose,
                           e.chord.chord_gate_mode});
    }
    std::vector<Entry> entries;
};

// The keys up to chord_sections come from the copied SectionState, the last six from the values
// saved beside it. Where a key also appears in add_core_fields it has the same name, so a later
// section can be compared with the start.
Json section_entry(const SectionRecorder::Entry& x) {
    const SectionState& s = x.section;
    Json j;
    j["rng_state"] = x.rng_state;
    j["section_state"] = s.section_state;
    j["sections_in_state"] = s.sections_in_state;
    j["section_bars"] = s.section_bars;
    j["kick_layer"] = s.kick_layer;
    j["snare_layer"] = s.snare_layer;
    j["hat_layer"] = s.hat_layer;
    j["clap_layer"] = s.clap_layer;
    j["bass_layer"] = s.bass_layer;
    j["lead_layer"] = s.lead_layer;
    j["melody_layer"] = s.melody_layer;
    j["arp_layer"] = s.arp_layer;
    j["chord_layer"] = s.chord_layer;
    j["layer_change_bar"] = s.layer_change_bar;
    j["transition_bars"] = s.transition_bars;
    j["transition_kind"] = s.transition_kind;
    j["perc_curve_mode"] = s.perc_curve_mode;
    j["transition_modulus"] = s.transition_modulus;
    j["lead_heard"] = s.lead_heard;
    j["arp_heard"] = s.arp_heard;
    j["chord_heard"] = s.chord_heard;
    j["lead_sections"] = s.lead_sections;
    j["melody_sections"] = s.melody_sections;
    j["arp_sections"] = s.arp_sections;
    j["chord_sections"] = s.chord_sections;
    j["arp_filter_mode"] = x.arp_filter_mode;
    j["arp_variation_style"] = x.arp_variation_style;
    j["arp_window_start"] = x.arp_window_start;
    j["arp_window_length"] = x.arp_window_length;
    j["arp_transpose"] = x.arp_transpose;
    j["chord_gate_mode"] = x.chord_gate_mode;
    return j;
}

// Plays on without output until `wanted` sections have been recorded (or a day of music).
Json record_sections(Engine& e, int wanted) {
    // The engine is taken as it stands: sections that it passed earlier, during the event trace
    // for example, are not in the list.
    SectionRecorder recorder(static_cast<size_t>(wanted));
    e.observer = &recorder;
    std::vector<uint8_t> out(kBufferBytes);
    // A day of music bounds the loop, so a song that does not reach `wanted` sections still ends,
    // with a shorter list.
    const long max_buffers = 24L * 3600 * kSampleRate / kBufferFrames;
    for (long b = 0; b < max_buffers && recorder.entries.size() < static_cast<size_t>(wanted);
         ++b) {
        render_buffer(e, out.data());
    }
    // The recorder is a local object; the engine would keep a dangling pointer to it after the
    // return.
    e.observer = nullptr;
    Json list = Json::array();
    for (const auto& x : recorder.entries) list.push_back(section_entry(x));
    return list;
}

}  // namespace

// Nine significant digits are enough to get every finite float back exactly, and 17 do the same
// for a double.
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

namespace {

// The snapshot up to the trace: the input, the checkpoints, the fields and the tables, from a
// start on `e`. The start's events are left in `recorder` when events are wanted.
Json snapshot_head(Engine& e, Visuals& visuals, const SongInput& in,
                   const SnapshotOptions& options, EventRecorder& recorder) {
    Json snap;
    snap["format"] = 1;
    Json controls;
    // Read before start_stop, so these are the control values the song starts from.
    for (int i = 0; i < kControlCount; ++i) {
        const ControlInfo& info = all_controls()[i];
        controls[info.name] = control_value(e, info.id);
    }
    snap["input"] = {{"state", in.state}, {"time", in.time}, {"controls", controls}};
    if (in.code) snap["input"]["code"] = in.code_text;

    // Tracing is on only around start_stop, so the checkpoints cover the start and nothing that is
    // played later.
    e.trace.enabled = true;
    // start_stop's own step is part of the event trace: the recorder is attached before it.
    VisualsObserver observer(visuals, options.events_seconds >= 0.0 ? &recorder : nullptr);
    e.observer = &observer;
    start_stop(e, in.time);
    // Cleared because the observer dies with this function, while the engine lives on in the
    // caller and plays further.
    e.observer = nullptr;
    e.trace.enabled = false;

    Json checkpoints = Json::array();
    for (size_t i = 0; i < e.trace.count; ++i) {
        // Each checkpoint becomes a pair: its name, then the state.
        checkpoints.push_back({e.trace.entries[i].name, e.trace.entries[i].state});
    }
    snap["checkpoints"] = checkpoints;

    Json fields;
    Json tables = Json::object();
    // A null pointer tells the field functions that no tables are wanted; the "tables" key is then
    // left out altogether.
    Json* t = options.tables ? &tables : nullptr;
    add_core_fields(e, visuals, fields);
    add_drum_fields(e, fields, t);
    add_harmony_bass_fields(e, fields, t);
    add_lead_melody_fields(e, fields, t);
    add_arp_chord_fields(e, fields, t);
    snap["fields"] = fields;
    if (options.tables) snap["tables"] = tables;
    return snap;
}

// Plays on with `recorder` attached, handing the trace to `sink` in pieces.
bool play_traced(Engine& e, const SnapshotOptions& options, EventRecorder& recorder,
                 const EventSink& sink) {
    // This must be the recorder that snapshot_head was given: it still holds the events of the
    // start, which belong at the front of the trace.
    e.observer = &recorder;
    const bool played = play_and_trace(e, options.events_seconds, recorder, sink);
    e.observer = nullptr;
    return played;
}

// `text` (JSON as dump(2) lays it out) with `indent` spaces after each line break, and before
// the first line too when `first` is set: a value nested that much deeper.
std::string indented(const std::string& text, int indent, bool first) {
    // With indent 4 and `first` set, the lines "{", two spaces and a key, and "}" come out with 4,
    // 6 and 4 spaces. A line break inside a JSON string is escaped, so each one found here is a
    // break of the layout and the padding cannot alter a value.
    const std::string pad(static_cast<size_t>(indent), ' ');
    std::string out = first ? pad : std::string();
    for (const char c : text) {
        out += c;
        if (c == '\n') out += pad;
    }
    return out;
}

}  // namespace

Json make_snapshot(const SongInput& in, const SnapshotOptions& options) {
    auto engine = prepare_engine(in);
    Engine& e = *engine;
    Visuals visuals = prepare_visuals(in);
    // A length of 0 still asks for events; a negative one means none, and no "events" key is
    // written.
    const bool want_events = options.events_seconds >= 0.0;
    // The recorder gets room for one piece of the trace, not for all of it. Without events it has
    // none, and snapshot_head does not attach it.
    EventRecorder recorder(want_events ? trace_chunk_capacity() : 0);
    Json snap = snapshot_head(e, visuals, in, options, recorder);
    if (want_events) {
        Json list = Json::array();
        play_traced(e, options, recorder, [&](const auto& events) {
            for (const RecordedEvent& r : events) list.push_back(event_json(r));
            return true;
        });
        snap["events"] = std::move(list);
    }
    // Comes after the trace because it plays the same engine on; the other order would change both
    // results.
    if (options.sections > 0) snap["sections"] = record_sections(e, options.sections);
    return snap;
}

bool print_snapshot(const SongInput& in, const SnapshotOptions& options, Output& out) {
    auto engine = prepare_engine(in);
    Engine& e = *engine;
    Visuals visuals = prepare_visuals(in);
    const bool want_events = options.events_seconds >= 0.0;
    EventRecorder recorder(want_events ? trace_chunk_capacity() : 0);
    // The text of make_snapshot(...).dump(2), with the trace written as it is played: the head
    // without its closing brace, then the events one by one, then the sections.
    std::string head = snapshot_head(e, visuals, in, options, recorder).dump(2);
    // Leaves the object open so that more keys can follow. It always has keys, such as "format",
    // so its text does end in these two characters and the next part can begin with a comma.
    head.resize(head.size() - 2);  // "\n}"
    out.write(head);
    if (want_events) {
        out.write(",\n  \"events\": [");
        bool first = true;
        const bool played = play_traced(e, options, recorder, [&](const auto& events) {
            for (const RecordedEvent& r : events) {
                // The separator goes before each event, as it is not known here whether another
                // will follow. `first` lives outside the sink and so carries over from one piece
                // of the trace to the next.
                out.write(first ? "\n" : ",\n");
                first = false;
                // An event sits two levels deep, in the list within the object, hence 4 spaces.
                // Returning false on a failed write reports it to the player, so that a long trace
                // is not played for nothing.
                if (!out.write(indented(event_json(r).dump(2), 4, true))) return false;
            }
            return out.ok();
        });
        if (!played) return false;
        // An empty list has to read "[]", as dump(2) writes it, so the line break is added only
        // after at least one event.
        out.write(first ? "]" : "\n  ]");
    }
    // The ok() check spares the recording, which may play up to a day of music, when the output
    // has already failed.
    if (options.sections > 0 && out.ok()) {
        out.write(",\n  \"sections\": ");
        // The value follows its key on the same line, so its first line gets no padding; the
        // others move in by 2, one level.
        out.write(indented(record_sections(e, options.sections).dump(2), 2, false));
    }
    out.write("\n}\n");
    return out.finish();
}

// Only reads. snapshot_head calls it right after start_stop, so the values are those of the
// started song, before the trace or the sections move the engine on. Floats go through json_float,
// which keeps them exact and turns a NaN into null; the other values go in as they are.
void add_core_fields(const Engine& e, const Visuals& v, Json& f) {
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
    // Lists only the entries in use: with 12 steps in a bar the array has 12 numbers, and whatever
    // the engine's array holds beyond them is left out. The two group arrays follow group_count in
    // the same way.
    f["step_accents"] = json_ints(m.step_accents, static_cast<size_t>(m.bar_steps));
    f["group_count"] = m.group_count;
    f["group_lengths"] = json_ints(m.group_lengths, static_cast<size_t>(m.group_count));
    f["group_starts"] = json_ints(m.group_starts, static_cast<size_t>(m.group_count));
    f["bar_template"] = m.bar_template;

    f["temperament"] = e.tuning.temperament;
    f["tonic"] = e.tuning.tonic;
    // This length and that of scale_ratios are fixed, not read from the engine, so they have to
    // change together with the arrays.
    f["octave_freqs"] = json_floats(e.tuning.octave_freqs, 9);
    f["scale"] = e.scale.scale;
    f["scale_ratios"] = json_floats(e.scale.scale_ratios, 8);

    const SectionState& s = e.section;
    f["section_state"] = s.section_state;
    f["sections_in_state"] = s.sections_in_state;
    f["section_bars"] = s.section_bars;
    f["section_bars_inverse"] = json_float(s.section_bars_inverse);
    f["layer_change_bar"] = s.layer_change_bar;
    f["transition_modulus"] = s.transition_modulus;
    f["transition_bars"] = s.transition_bars;
    f["transition_kind"] = s.transition_kind;
    f["perc_curve_mode"] = s.perc_curve_mode;
    f["kick_layer"] = s.kick_layer;
    f["snare_layer"] = s.snare_layer;
    f["hat_layer"] = s.hat_layer;
    f["clap_layer"] = s.clap_layer;
    f["bass_layer"] = s.bass_layer;
    f["lead_layer"] = s.lead_layer;
    f["melody_layer"] = s.melody_layer;
    f["arp_layer"] = s.arp_layer;
    f["chord_layer"] = s.chord_layer;
    f["lead_sections"] = s.lead_sections;
    f["melody_sections"] = s.melody_sections;
    f["arp_sections"] = s.arp_sections;
    f["chord_sections"] = s.chord_sections;
    f["lead_heard"] = s.lead_heard;
    f["arp_heard"] = s.arp_heard;
    f["chord_heard"] = s.chord_heard;
    f["melody_comeback"] = s.melody_comeback;
    // Taken from e.patterns though it stands among the section fields, so the SectionState copies
    // in "sections" do not carry it.
    f["lead_phrased"] = e.patterns.lead_phrased;
    f["lead_enter_pending"] = s.lead_enter_pending;
    f["lead_exit_pending"] = s.lead_exit_pending;

    const ConductorState& c = e.conductor;
    f["transition_stage"] = c.transition_stage;
    f["kick_on"] = c.kick_on;
    f["snare_on"] = c.snare_on;
    f["hat_on"] = c.hat_on;
    f["clap_on"] = c.clap_on;
    f["bass_on"] = c.bass_on;
    f["lead_on"] = c.lead_on;
    f["melody_on"] = c.melody_on;
    f["arp_on"] = c.arp_on;
    f["chord_on"] = c.chord_on;
    f["lead_row"] = c.lead_row;
    // Kept in e.chord, not in the conductor like its neighbours here.
    f["chord_mode"] = e.chord.chord_mode;

    // These come from the Visuals object, not from the engine: prepare_visuals made it, and a
    // VisualsObserver was attached to it during start_stop.
    f["orbit_target"] = json_float(v.orbit_target);
    f["orbit_reverse"] = v.orbit_reverse;
    f["sway_target"] = json_float(v.sway_target);
    f["pulse_target"] = json_float(v.pulse_target);
    f["hue_target"] = json_float(v.hue_target);
    f["visual_rush"] = v.visual_rush;

    // The three echoes differ in shape: lead and chord have separate left and right steps and
    // lengths, while the arp has one of each.
    const Echoes& x = e.echoes;
    f["lead_echo_steps_left"] = x.lead_echo_steps_left;
    f["lead_echo_steps_right"] = x.lead_echo_steps_right;
    f["lead_echo_len_left"] = x.lead_echo_len_left;
    f["lead_echo_len_right"] = x.lead_echo_len_right;
    f["lead_echo_same"] = json_float(x.lead_echo_same);
    f["lead_echo_cross"] = json_float(x.lead_echo_cross);
    f["lead_echo_feedback"] = json_float(x.lead_echo_feedback);
    f["lead_echo_in_left"] = json_float(x.lead_echo_in_left);
    f["lead_echo_in_right"] = json_float(x.lead_echo_in_right);
    f["arp_echo_steps"] = x.arp_echo_steps;
    f["arp_echo_len"] = x.arp_echo_len;
    f["arp_echo_same"] = json_float(x.arp_echo_same);
    f["arp_echo_cross"] = json_float(x.arp_echo_cross);
    f["arp_echo_feedback"] = json_float(x.arp_echo_feedback);
    f["arp_echo_in_same"] = json_float(x.arp_echo_in_same);
    f["arp_echo_in_cross"] = json_float(x.arp_echo_in_cross);
    f["chord_echo_steps_left"] = x.chord_echo_steps_left;
    f["chord_echo_steps_right"] = x.chord_echo_steps_right;
    f["chord_echo_len_left"] = x.chord_echo_len_left;
    f["chord_echo_len_right"] = x.chord_echo_len_right;
    f["chord_echo_same"] = json_float(x.chord_echo_same);
    f["chord_echo_cross"] = json_float(x.chord_echo_cross);
    f["chord_echo_feedback"] = json_float(x.chord_echo_feedback);

    // The position as start_stop left it, which is where the trace or the section recording goes
    // on from.
    const RenderState& r = e.render;
    f["step_sample"] = r.step_sample;
    f["step_fraction_acc"] = json_float(r.step_fraction_acc);
    f["bar_step"] = r.bar_step;
    f["section_bar"] = r.section_bar;
    f["pattern_pos"] = r.pattern_pos;
    f["odd_step"] = r.odd_step;
    f["current_chord"] = r.current_chord;
    f["fill_step"] = r.fill_step;
}

}  // namespace tavix::cli
