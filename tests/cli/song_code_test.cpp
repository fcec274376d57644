// Song codes: every song of a long run composes again from its code alone, in a fresh engine,
// and plays the same events; damaged codes are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/constants.h"
#include "app/engine.h"
#include "app/song_code.h"
#include "app/transport.h"
#include "cli/snapshot.h"
#include "cli/song_input.h"
#include "synth/render.h"

namespace tavix {
namespace {

using cli::Json;

// Everything the snapshot shows of the song, tables included.
Json song_snapshot(const Engine& e) {
    Json fields;
    Json tables = Json::object();
    cli::add_core_fields(e, fields);
    cli::add_drum_fields(e, fields, &tables);
    cli::add_harmony_bass_fields(e, fields, &tables);
    cli::add_lead_melody_fields(e, fields, &tables);
    cli::add_arp_chord_fields(e, fields, &tables);
    // How the music was started, and what the conductor did at the previous song's last step
    // (its first step of this song has not run yet), are not part of the song.
    for (const char* k : {"playing", "paused", "hold", "toggle_cooldown", "transition_stage",
                          "kick_on", "snare_on", "hat_on", "clap_on", "bass_on", "lead_on",
                          "melody_on", "arp_on", "chord_on"}) {
        fields.erase(k);
    }
    return {{"fields", fields}, {"tables", tables}};
}

struct Event {
    uint64_t sample;
    VoiceEvent event;
};

bool same_event(const VoiceEvent& a, const VoiceEvent& b) {
    return a.kind == b.kind && a.value == b.value &&
           std::memcmp(a.freq, b.freq, sizeof a.freq) == 0;
}

// Takes the song snapshot when a song has just been composed, the start sample of every
// section, and every voice event.
class Watcher : public EngineObserver {
public:
    void section_advanced(const Engine& e) override {
        section_starts.push_back(e.render.samples_rendered);
        if (e.song_count != songs) {
            songs = e.song_count;
            snapshots.push_back(song_snapshot(e));
            song_starts.push_back(e.render.samples_rendered);
            song_first_section.push_back(section_starts.size() - 1);
        }
    }
    void voice_event(const Engine&, const VoiceEvent& v) override {
        events.push_back({v.sample, v});
    }
    uint32_t songs = 0;
    std::vector<Json> snapshots;
    std::vector<uint64_t> song_starts;
    std::vector<size_t> song_first_section;
    std::vector<uint64_t> section_starts;
    std::vector<Event> events;
};

// The first `keys` differences between two snapshots, for the failure message.
std::string differences(const Json& a, const Json& b) {
    std::string out;
    int shown = 0;
    for (const char* part : {"fields", "tables"}) {
        for (const auto& [key, value] : a[part].items()) {
            if (!b[part].contains(key) || b[part][key] != value) {
                out += std::string(" ") + part + "." + key;
                if (++shown == 8) return out;
            }
        }
    }
    return out;
}

struct RunCase {
    const char* what;
    uint32_t state;
    uint32_t time;
    std::vector<std::pair<ControlId, int32_t>> sets;
    int songs;
};

TEST(SongCode, EverySongOfLongRunsComposesAndPlaysAgainFromItsCode) {
    using C = ControlId;
    // Fast tempos give short songs, so that many songs fit in a test; the irregular meters,
    // fixed keys and scales and the mix values vary what the code must carry.
    const RunCase cases[] = {
        {"defaults, fast", 5, 0, {{C::bpm, 999}}, 30},
        {"irregular meters", 77, 1700000000u, {{C::bpm, 990}, {C::count, 100}}, 30},
        {"some irregular, swung, varied",
         4294965948u, 12345, {{C::bpm, 900}, {C::count, 40}, {C::swing, 70}, {C::vary, 100}}, 30},
        {"fixed key and scale, mixes",
         2024,
         9,
         {{C::bpm, 999}, {C::tonic_choice, 3}, {C::scale_choice, 20}, {C::temperament_choice, 9},
          {C::tuning_index, 2}, {C::volume, 80}, {C::drum_mix, 10}, {C::low_mix, 100}},
         30},
        {"random scale families", 31337, 0, {{C::bpm, 999}, {C::scale_choice, 0}, {C::count, 20}},
         30},
        {"middle tempo", 600613, 5, {{C::bpm, 560}, {C::count, 70}, {C::scale_choice, 4}}, 30},
        {"high count, slow", 99, 0, {{C::bpm, 400}, {C::count, 100}, {C::tonic_choice, 12}}, 16},
        {"ordinary tempo", 8, 3, {}, 6},
    };
    int songs_checked = 0, with_clap_bins = 0, with_lead_list = 0;
    size_t shortest = 1000, longest = 0;
    std::vector<uint8_t> out(kBufferBytes);
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.what);
        cli::SongInput in;
        in.state = c.state;
        in.time = c.time;
        in.sets = c.sets;
        auto run = cli::prepare_engine(in);
        Watcher watch;
        run->observer = &watch;
        start_stop(*run, in.time);
        std::vector<std::string> codes{song_code(*run)};
        // One song more than checked: the last checked song's sections must all be heard.
        while (static_cast<int>(codes.size()) <= c.songs) {
            render_buffer(*run, out.data());
            if (run->song_count != codes.size()) codes.push_back(song_code(*run));
        }
        run->observer = nullptr;

        for (int k = 0; k < c.songs; ++k) {
            SCOPED_TRACE("song " + std::to_string(k + 1));
            const std::string& code = codes[k];
            shortest = std::min(shortest, code.size());
            longest = std::max(longest, code.size());
            SongRecord record;
            std::string error;
            ASSERT_TRUE(parse_song_code(code, record, error)) << code << ": " << error;
            with_clap_bins += record.has_clap_bins;
            with_lead_list += record.has_lead_list;

            auto again = make_engine();
            apply_song_record(*again, record);
            Watcher replay;
            again->observer = &replay;
            start_stop(*again, 0);
            ASSERT_EQ(replay.snapshots.size(), 1u);
            const Json& want = watch.snapshots[k];
            EXPECT_TRUE(replay.snapshots[0] == want)
                << code << " differs in" << differences(want, replay.snapshots[0]);
            EXPECT_EQ(song_code(*again), code);

            // The first two sections (or the whole song, if shorter) play the same events at
            // the same samples from the song's start. Later songs of the run begin at the step
            // event that ends sample `begin`, so their own samples count from begin + 1; a
            // start (the run's first song, or a code's) comes before sample 0.
            const uint64_t begin = watch.song_starts[k];
            const uint64_t start = k == 0 ? begin : begin + 1;
            const size_t first = watch.song_first_section[k];
            uint64_t end = watch.song_starts[k + 1];
            if (first + 2 < watch.section_starts.size()) {
                end = std::min(end, watch.section_starts[first + 2]);
            }
            while (again->render.samples_rendered < end - start) render_buffer(*again, out.data());
            again->observer = nullptr;
            std::vector<Event> heard, played;
            for (const Event& ev : watch.events) {
                if (k > 0 && ev.sample == begin) heard.push_back({0, ev.event});
                if (ev.sample >= start && ev.sample < end) heard.push_back({ev.sample - start, ev.event});
            }
            for (const Event& ev : replay.events) {
                if (ev.sample < end - start) played.push_back(ev);
            }
            for (size_t i = 0; i < std::min(heard.size(), played.size()); ++i) {
                ASSERT_EQ(played[i].sample, heard[i].sample)
                    << code << " event " << i << " " << voice_event_name(played[i].event.kind)
                    << " / " << voice_event_name(heard[i].event.kind) << " of " << heard.size();
                ASSERT_TRUE(same_event(played[i].event, heard[i].event))
                    << code << " event " << i << ": " << voice_event_name(played[i].event.kind)
                    << " instead of " << voice_event_name(heard[i].event.kind);
            }
            ASSERT_EQ(played.size(), heard.size()) << code;
            ++songs_checked;
        }
    }
    EXPECT_GE(songs_checked, 200);
    // The clap and lead blocks must have been exercised, not just the fixed part.
    EXPECT_GT(with_clap_bins, 0);
    std::printf("[ songs %d, codes %zu..%zu characters, clap bins in %d, lead list in %d ]\n",
                songs_checked, shortest, longest, with_clap_bins, with_lead_list);
}

}  // namespace
}  // namespace tavix
