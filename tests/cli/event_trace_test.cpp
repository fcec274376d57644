// The conductor as the event trace shows it: a few songs are played sample by sample with an
// event recorder attached, and every step is checked against what its accent, its transition
// stage, its bar and the patterns say it may play.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "arrange/play.h"
#include "cli/events.h"
#include "cli/song_input.h"
#include "engine/engine.h"
#include "engine/transport.h"
#include "synth/render.h"

namespace tavix {
namespace {

using Kind = VoiceEventKind;

// What stood in the engine just after one step was played, copied because playing on changes it.
// `heard` is what the conductor lets sound and `wanted` is what the section asks for; the
// difference between them is the work of the transition stage.
struct Step {
    // The index of the rendered frame in which the step began, -1 for the step played by the start
    // itself. With -1 the distance to the next step is right from the beginning: a first step of
    // 5000 samples ends in frame 4999, and 4999 - (-1) = 5000.
    int64_t sample;
    int32_t accent, section_bar, section_bars, bar_step, bar_steps, pattern_pos, current_chord;
    int32_t chord_mode, chord_bar_mode, lead_phrased;
    ConductorState heard;
    SectionState wanted;
    int32_t bass_stage, lead_stage, melody_stage, arp_stage;
    int32_t step_length;  // the clock's length of the step that begins here
    float fraction, fraction_acc;
    // The step's events in the recorder's list, from first_event up to but not including
    // end_event; the two are equal when the step played nothing.
    size_t first_event, end_event;
};

// The product is formed in double and rounded to float once, at the end. The tests compare
// frequencies for exact equality, so the order of these operations matters. d must be an index
// into the scale's ratios and o one into the octave table; the folding functions below see to
// that.
float note(const Engine& e, int32_t d, int32_t o) {
    return static_cast<float>(static_cast<double>(e.scale.scale_ratios[d]) *
                              e.tuning.octave_freqs[o]);
}

// The octave folding of each voice, written out from the voices' rules.
float bass_freq(const Engine& e, int32_t d) {
    // High degrees drop back into octave 1 and don't rise: 9 becomes 2, while 7 stays, as the
    // scale has an entry for it. Low ones go to octave 0, however far down they started: -3 and
    // -10 both become 4 there.
    int32_t o = 1;
    while (d > 7) d -= 7;
    while (d < 0) {
        d += 7;
        o = 0;
    }
    return note(e, d, o);
}

// `o` is the usual octave, `high` the one for degrees above 7, and `top` the highest degree
// allowed before folding. With 3, 4 and 9, degree 9 becomes 2 in octave 4, degree 10 becomes 3 in
// octave 3, and -2 becomes 5 in octave 2.
float folded_freq(const Engine& e, int32_t d, int32_t o, int32_t high, int32_t top) {
    while (d < 0) {
        d += 7;
        // Each fold upwards costs an octave, but the index stops at 0, the start of the table.
        if (o > 0) o -= 1;
    }
    while (d > top) d -= 7;
    // One subtraction is enough, since the callers pass a top of 9 or 12: what is left, 8 to 12,
    // becomes 1 to 5.
    if (d > 7) {
        d -= 7;
        o = high;
    }
    return note(e, d, o);
}

// The lead step of the conductor at this step, -1 for none.
int32_t lead_step(const Step& s) {
    const bool last = s.section_bar == s.section_bars - 1;
    // With an even lead_phrased the lead follows the pattern position and rests in the last bar of
    // a section with an odd number of bars.
    if (s.lead_phrased % 2 == 0) return last && s.section_bars % 2 != 0 ? -1 : s.pattern_pos;
    // The remaining cases are for an odd lead_phrased. The last bar plays the first bar's worth of
    // lead steps, and the bar before it the second, or rests if the section has an odd number of
    // bars. The order of the tests matters, because the last bar must be settled first.
    if (last) return s.bar_step;
    if (s.section_bar == s.section_bars - 2) {
        return s.section_bars % 2 == 0 ? s.bar_steps + s.bar_step : -1;
    }
    // Earlier bars play the pattern shifted by one bar: with 16 steps to a bar, position 4 gives
    // step 20 and position 20 gives step 4.
    return (s.bar_steps + s.pattern_pos) % (2 * s.bar_steps);
}

// The frequencies a note event should carry, from the song as it stands at the event.
struct Want {
    // Events of a single note use the first place, chords all three. Places not used stay 0.
    float f[3];
};

// Reads the engine as it stands, so it has to be called while the event is being reported; a step
// later the chord, the position or the patterns may be others. Kinds that carry no note get zeros.
Want expected_freqs(const Engine& e, const VoiceEvent& v) {
    const PatternStore& ps = e.patterns;
    const RenderState& r = e.render;
    const int32_t pos = r.pattern_pos;
    // The mask keeps the row within 0 to 3, so chord 5 reads row 1.
    const int32_t root = ps.chord_rows[r.current_chord & 3][pos];
    Want w{};
    switch (v.kind) {
        case Kind::bass_on:
            w.f[0] = bass_freq(e, root + ps.bass_offsets[pos]);
            break;
        case Kind::lead_on:
        case Kind::lead_glide: {
            // Just the fields that lead_step reads are filled in; the rest stay zero.
            Step s{};
            s.section_bar = r.section_bar;
            s.section_bars = e.section.section_bars;
            s.bar_step = r.bar_step;
            s.bar_steps = e.meter.bar_steps;
            s.pattern_pos = pos;
            s.lead_phrased = ps.lead_phrased;
            const int32_t j = lead_step(s);
            // A lead note at a step where the lead should rest is given -1, which is no real
            // frequency, so the comparison in the test fails.
            w.f[0] = j < 0
                         ? -1.0f
                         : folded_freq(e, root + ps.lead_degrees[e.conductor.lead_row][j], 3, 4, 9);
            break;
        }
        case Kind::melody_on:
        case Kind::melody_glide:
            w.f[0] = folded_freq(e, root + ps.melody_tones[pos], 3, 4, 9);
            break;
        case Kind::arp_on:
            // Unlike the other voices the arpeggio does not add the chord's root here: its degrees
            // are moved by arp_transpose. It may also climb to 12 before it is folded.
            w.f[0] = folded_freq(e, ps.arp_degrees[ps.arp_pos] + ps.arp_transpose, 3, 4, 12);
            break;
        case Kind::chord_on:
        case Kind::chord_glide: {
            const int32_t c = root + ps.chord_degrees[pos];
            // The first of the three notes starts an octave above the other two. With c = 0 they
            // are degree 2 in octave 4, then degrees 4 and 7 in octave 3.
            w.f[0] = folded_freq(e, c + 2, 4, 5, 9);
            w.f[1] = folded_freq(e, c + 4, 3, 4, 9);
            w.f[2] = folded_freq(e, c + 7, 3, 4, 9);
            break;
        }
        default:
            break;
    }
    return w;
}

// The recorder, plus the frequencies each event should carry, worked out when it happens.
class Probe : public cli::EventRecorder {
public:
    explicit Probe(size_t capacity) : cli::EventRecorder(capacity) { wants.reserve(capacity); }
    // One entry is added for each event reported, so wants[i] belongs to events[i]. This holds as
    // long as the recorder drops nothing, which play() checks at the end.
    void voice_event(const Engine& e, const VoiceEvent& v) override {
        cli::EventRecorder::voice_event(e, v);
        wants.push_back(expected_freqs(e, v));
    }
    // Just raises a flag, since the step is still being played at this moment. play() acts on it
    // once the frame is done.
    void section_turned() override { section_changed = true; }
    std::vector<Want> wants;
    bool section_changed = false;
};

// The engine and the probe are held by pointer, so they stay where they are when the result is
// moved. The steps refer to the probe's events by index and are of use only together with it.
struct Played {
    std::unique_ptr<Engine> engine;
    std::unique_ptr<Probe> probe;
    std::vector<Step> steps;
};

// Plays `seconds` sample by sample. With `force_stages`, every section from the second on runs
// the next transition kind (1..19 in turn) over all its bars but the first.
Played play(uint32_t state, uint32_t time, double seconds, bool force_stages,
            std::vector<std::pair<ControlId, int32_t>> sets = {}) {
    cli::SongInput in;
    in.state = state;
    in.time = time;
    in.sets = std::move(sets);
    Played p;
    p.engine = cli::prepare_engine(in);
    Engine& e = *p.engine;
    p.probe = std::make_unique<Probe>(cli::event_capacity(seconds));
    // Room for a step every 300 samples, so that the list seldom has to move: 45 s at 44100 Hz
    // give 6617 places. It is no limit, as the vector can still grow.
    p.steps.reserve(static_cast<size_t>(seconds * kSampleRate / 300.0) + 2);
    // Attached before the start, so that the events of the very first step are recorded as well.
    e.observer = p.probe.get();
    int32_t next_kind = 1;
    // Called after a step has been played. The caller passes the number of events there were
    // before it, and the current number closes the range.
    auto record = [&](int64_t sample, size_t first) {
        const RenderState& r = e.render;
        Step s{};
        s.sample = sample;
        s.accent = e.meter.step_accents[r.bar_step];
        s.section_bar = r.section_bar;
        s.section_bars = e.section.section_bars;
        s.bar_step = r.bar_step;
        s.bar_steps = e.meter.bar_steps;
        s.pattern_pos = r.pattern_pos;
        s.current_chord = r.current_chord;
        s.chord_mode = e.chord.chord_mode;
        s.chord_bar_mode = e.patterns.chord_bar_modes[r.section_bar];
        s.lead_phrased = e.patterns.lead_phrased;
        s.heard = e.conductor;
        s.wanted = e.section;
        s.bass_stage = e.bass.bass_env_stage;
        s.lead_stage = e.lead.lead_env_stage;
        s.melody_stage = e.melody.melody_env_stage;
        s.arp_stage = e.arp.arp_env_stage;
        // The flag is read once the step has begun, so it picks the length that runs until the
        // next step, which the clock test relies on.
        s.step_length = r.odd_step ? e.clock.step_samples_short : e.clock.step_samples_long;
        s.fraction = e.clock.step_fraction;
        s.fraction_acc = r.step_fraction_acc;
        s.first_event = first;
        s.end_event = p.probe->events.size();
        p.steps.push_back(s);
    };
    start_stop(e, in.time);
    record(-1, 0);  // the start's own step, whose events carry sample 0
    // One frame: two channels of 16 bits each.
    uint8_t frame[4];
    const int64_t samples = static_cast<int64_t>(seconds * kSampleRate);
    for (int64_t n = 0; n < samples; ++n) {
        // Counted before the frame is rendered, so that whatever the frame adds is credited to its
        // step.
        const size_t first = p.probe->events.size();
        render_frames(e, frame, 1);
        // A counter back at 0 means that this frame finished a step and the next one has been
        // played. In any other frame no event may have been added.
        if (e.render.step_sample != 0) {
            EXPECT_EQ(p.probe->events.size(), first) << "an event between steps at " << n;
            continue;
        }
        if (force_stages && p.probe->section_changed) {
            p.probe->section_changed = false;
            // Set after this step's own call, so the coming bars of the section carry the stage.
            e.section.transition_kind = next_kind;
            // Leaves out one bar, so the section's first bar plays without the forced stage.
            e.section.transition_bars = e.section.section_bars - 1;
            // Goes round from 1 to 19: 18 gives 19, and 19 gives 19 % 19 + 1 = 1. Kind 0, which
            // mutes nothing, is left out.
            next_kind = next_kind % 19 + 1;
        }
        record(n, first);
    }
    // The engine holds a bare pointer to the probe, and in Played the probe is destroyed before
    // the engine, so the pointer must not stay behind.
    e.observer = nullptr;
    // With a dropped event the steps' ranges and the expected frequencies would no longer cover
    // everything that was played.
    EXPECT_EQ(p.probe->dropped, 0u);
    return p;
}

const VoiceEvent& event_of(const Played& p, size_t i) { return p.probe->events[i].event; }

// Works out the clock's arithmetic again from the values saved at each step and compares the
// distance to the next step exactly. Swing is turned up so that the long and the short steps
// differ.
TEST(EventTrace, StepsFollowTheClockAndEventsOnlyHappenAtSteps) {
    const Played p = play(4294965948u, 0, 45.0, false, {{ControlId::swing, 70}});
    ASSERT_GT(p.steps.size(), 100u);
    for (size_t i = p.steps[0].end_event; i < p.probe->events.size(); ++i) {
        ASSERT_GT(event_of(p, i).sample, 0u);
    }
    for (size_t i = 0; i < p.steps[0].end_event; ++i) ASSERT_EQ(event_of(p, i).sample, 0u);
    for (size_t k = 1; k < p.steps.size(); ++k) {
        const Step& prev = p.steps[k - 1];
        const Step& s = p.steps[k];
        for (size_t i = s.first_event; i < s.end_event; ++i) {
            ASSERT_EQ(event_of(p, i).sample, static_cast<uint64_t>(s.sample));
        }
        // A step lasts its length, plus one sample each time the fraction fills a whole one.
        float acc = prev.fraction_acc;
        int64_t length = prev.step_length;
        while (true) {
            // The fraction is added once for the step and once more after each extra sample. With
            // 0.7 saved and a fraction of 0.4, the sum 1.1 adds a sample and leaves 0.1, and the
            // next sum, 0.5, ends the loop. The additions are done in float, since rounding
            // another way could shift a step by a sample.
            acc = acc + prev.fraction;
            if (acc < 1.0f) break;
            acc = acc - 1.0f;
            ++length;
        }
        ASSERT_EQ(s.sample - prev.sample, length) << "step " << k;
    }
}

TEST(EventTrace, BackBeatsGhostsAndTheChordFollowTheirRules) {
    struct Input {
        uint32_t state, time;
        std::vector<std::pair<ControlId, int32_t>> sets;
    };
    const Input inputs[] = {
        {4294965948u, 0, {}},
        {123456789u, 1700000000u, {{ControlId::count, 100}}},
        {7u, 11u, {{ControlId::bpm, 160}, {ControlId::count, 40}}},
    };
    // Count how often each rule was put to the test. Without them, songs with no back beat, ghost
    // or chord would pass.
    int main_accents = 0, ghosts = 0, chord_strikes = 0;
    for (const Input& in : inputs) {
        const Played p = play(in.state, in.time, 90.0, false, in.sets);
        for (const Step& s : p.steps) {
            std::vector<int32_t> snares;
            bool chord_event = false;
            for (size_t i = s.first_event; i < s.end_event; ++i) {
                const VoiceEvent& v = event_of(p, i);
                if (v.kind == Kind::snare) snares.push_back(v.value);
                // Relies on the chord kinds standing next to each other in the enum, from chord_on
                // to chord_gate.
                if (v.kind >= Kind::chord_on && v.kind <= Kind::chord_gate) chord_event = true;
            }
            if (s.heard.snare_on && (s.accent == 2 || s.accent == 3)) {
                // Only the back beat, never a ghost, on classes 2 and 3.
                ASSERT_EQ(snares.size(), 1u) << s.sample;
                // The snare's value tells the strokes apart: 2 on accent class 3 and 1 on class 2.
                EXPECT_EQ(snares[0], s.accent == 3 ? 2 : 1) << s.sample;
                if (s.accent == 3) ++main_accents;
            } else if (s.heard.snare_on) {
                // On the other accent classes a snare may or may not come, so these are counted
                // and not required.
                ghosts += static_cast<int>(snares.size());
            } else {
                EXPECT_TRUE(snares.empty());
            }
            if (chord_event) {
                ++chord_strikes;
                EXPECT_TRUE(s.heard.chord_on);
                // The chord voice may act only in a mode above 6, and the mode in use must be the
                // one set for the current bar.
                EXPECT_GT(s.chord_mode, 6) << s.sample;
                EXPECT_EQ(s.chord_mode, s.chord_bar_mode);
            }
        }
    }
    EXPECT_GT(main_accents, 20);
    EXPECT_GT(ghosts, 0);
    EXPECT_GT(chord_strikes, 0);
}

TEST(EventTrace, NoteFrequenciesComeFromTheFoldedDegrees) {
    std::map<Kind, int> checked;
    for (uint32_t state : {4294965948u, 99u, 2024u}) {
        const Played p = play(state, 3, 90.0, false);
        for (size_t i = 0; i < p.probe->events.size(); ++i) {
            const VoiceEvent& v = event_of(p, i);
            // How many frequencies this kind carries: three for a chord, one for a single note,
            // none for drums, gates and the rest, which are skipped.
            const int n = v.kind == Kind::chord_on || v.kind == Kind::chord_glide ? 3
                          : v.kind == Kind::bass_on || v.kind == Kind::lead_on ||
                                  v.kind == Kind::lead_glide || v.kind == Kind::melody_on ||
                                  v.kind == Kind::melody_glide || v.kind == Kind::arp_on
                              ? 1
                              : 0;
            for (int f = 0; f < n; ++f) {
                // Exact equality is meant: the expected value was rounded to float in the same
                // manner.
                ASSERT_EQ(v.freq[f], p.probe->wants[i].f[f])
                    << voice_event_name(v.kind) << " at " << v.sample;
            }
            if (n > 0) checked[v.kind] += 1;
        }
    }
    // Each voice must have started a note somewhere in the three songs. Glides are compared when
    // they occur but are not required.
    for (Kind k : {Kind::bass_on, Kind::lead_on, Kind::melody_on, Kind::arp_on, Kind::chord_on}) {
        EXPECT_GT(checked[k], 0) << voice_event_name(k);
    }
}

TEST(EventTrace, EachTransitionStageMutesItsLayers) {
    // Which layers each of the 20 transition stages mutes: drums k s h c, pitched b l m a.
    struct Row {
        const char* drums;
        const char* pitched;
    };
    // The stage's remainder by 5 picks the drums and its quotient the pitched voices: stage 17
    // gives 2 and 3, so it mutes kick and snare and all of b, l, m and a.
    const Row table[20] = {
        {"", ""},     {"kshc", ""},     {"ks", ""},     {"k", ""},     {"h", ""},
        {"", "b"},    {"kshc", "b"},    {"ks", "b"},    {"k", "b"},    {"h", "b"},
        {"", "bm"},   {"kshc", "bm"},   {"ks", "bm"},   {"k", "bm"},   {"h", "bm"},
        {"", "blma"}, {"kshc", "blma"}, {"ks", "blma"}, {"k", "blma"}, {"h", "blma"},
    };
    // Looks the letter up in both columns, so drums and pitched voices can be asked for alike. A
    // letter that stands in no row, such as the '-' used for other events below, counts as not
    // muted.
    auto mutes = [&](int32_t stage, char layer) {
        const Row& r = table[stage];
        return std::string(r.drums).find(layer) != std::string::npos ||
               std::string(r.pitched).find(layer) != std::string::npos;
    };
    // Counts a stage just when it silenced a layer that the section wanted; a layer that is off
    // anyway proves nothing.
    int muted_seen[20] = {};
    for (uint32_t state : {4294965948u, 31337u}) {
        // Stages are forced, and the songs are long, so that all of 1 to 19 come up.
        const Played p = play(state, 0, 200.0, true);
        for (const Step& s : p.steps) {
            const int32_t st = s.heard.transition_stage;
            // Checked first, because the stage is used as an index into the table.
            ASSERT_GE(st, 0);
            ASSERT_LE(st, 19);
            const SectionState& w = s.wanted;
            const ConductorState& h = s.heard;
            const struct {
                char id;
                int32_t wanted, heard;
            } layers[] = {{'k', w.kick_layer, h.kick_on},     {'s', w.snare_layer, h.snare_on},
                          {'h', w.hat_layer, h.hat_on},       {'c', w.clap_layer, h.clap_on},
                          {'b', w.bass_layer, h.bass_on},     {'l', w.lead_layer, h.lead_on},
                          {'m', w.melody_layer, h.melody_on}, {'a', w.arp_layer, h.arp_on}};
            for (const auto& l : layers) {
                if (mutes(st, l.id)) {
                    ASSERT_EQ(l.heard, 0) << l.id << " at stage " << st;
                    if (l.wanted) muted_seen[st] += 1;
                } else if (l.id != 'l') {
                    // The lead's wanted flag may change later in this very step.
                    ASSERT_EQ(l.heard, l.wanted) << l.id << " at stage " << st;
                }
            }
            // The chord is in no row of the table, so it must follow the section's wish at every
            // stage.
            EXPECT_EQ(h.chord_on, w.chord_layer);
            // A muted pitched voice is in release (or silent) once the step is done.
            if (mutes(st, 'b')) {
                // The release has number 3 for the bass and the arpeggio, but 4 for the lead and
                // the melody.
                EXPECT_TRUE(s.bass_stage == 0 || s.bass_stage == 3);
            }
            if (mutes(st, 'l')) {
                EXPECT_TRUE(s.lead_stage == 0 || s.lead_stage == 4);
            }
            if (mutes(st, 'm')) {
                EXPECT_TRUE(s.melody_stage == 0 || s.melody_stage == 4);
            }
            if (mutes(st, 'a')) {
                EXPECT_TRUE(s.arp_stage == 0 || s.arp_stage == 3);
            }
            for (size_t i = s.first_event; i < s.end_event; ++i) {
                const Kind k = event_of(p, i).kind;
                // Gives each event the letter of its layer. The ranges rely on the order of the
                // enum, where the kinds of one voice run from "on" to "gate".
                const char id = k == Kind::kick                                  ? 'k'
                                : k == Kind::snare                               ? 's'
                                : k == Kind::hat                                 ? 'h'
                                : k == Kind::clap                                ? 'c'
                                : k <= Kind::bass_gate && k >= Kind::bass_on     ? 'b'
                                : k <= Kind::lead_gate && k >= Kind::lead_on     ? 'l'
                                : k <= Kind::melody_gate && k >= Kind::melody_on ? 'm'
                                : k <= Kind::arp_gate && k >= Kind::arp_on       ? 'a'
                                                                                 : '-';
                EXPECT_FALSE(mutes(st, id)) << voice_event_name(k) << " at stage " << st;
            }
        }
    }
    // Stage 0 is left out, as it mutes nothing.
    for (int st = 1; st < 20; ++st) EXPECT_GT(muted_seen[st], 0) << "stage " << st;
}

}  // namespace
}  // namespace tavix

namespace tavix {
namespace {

TEST(EventLines, NoteNamesAndReadableLines) {
    // The frequencies are rounded, so the nearest note has to be found: 261.63 Hz lies nine
    // semitones below 440 Hz, which makes it C4. A frequency of 0 has no note and gives "-".
    const struct {
        double hz;
        const char* name;
    } notes[] = {{440.0, "A4"},  {261.63, "C4"}, {27.5, "A0"}, {138.59, "C#3"},
                 {246.94, "B3"}, {4186.0, "C8"}, {0.0, "-"}};
    for (const auto& n : notes) EXPECT_EQ(cli::note_name(n.hz), n.name) << n.hz;

    // The two numbers after the event count from 0 and are printed from 1: 1 and 2 become "2:03".
    // Sample 44100 is printed as 1.0000 s.
    cli::RecordedEvent kick{{44100, Kind::kick, 0, {}}, 1, 2};
    EXPECT_EQ(cli::describe_event(kick), "    1.0000 s   1.2:03  kick   hit");
    // The last number is printed unchanged in front of the point, so 12 gives "12.1:01". When it
    // is left out, as for the kick, a 1 is printed there.
    cli::RecordedEvent gate{{22050, Kind::bass_gate, 1234, {}}, 0, 0, 12};
    EXPECT_EQ(cli::describe_event(gate),
              "    0.5000 s  12.1:01  bass   gate    length 1234 samples");
    // A chord lists its three frequencies in the order in which they are stored, each with its
    // note name.
    cli::RecordedEvent chord{{0, Kind::chord_on, 0, {220.0f, 277.18f, 329.63f}}, 0, 7};
    EXPECT_EQ(
        cli::describe_event(chord),
        "    0.0000 s   1.1:08  chord  on      A3 (220.00 Hz), C#4 (277.18 Hz), E4 (329.63 Hz)");
}

}  // namespace
}  // namespace tavix
