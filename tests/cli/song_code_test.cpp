// Song codes: every song of a long run composes again from its code alone, in a fresh engine,
// and plays the same events; damaged codes are refused.
#include "front/song_code.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "arrange/play.h"
#include "cli/snapshot.h"
#include "cli/song_input.h"
#include "engine/constants.h"
#include "engine/engine.h"
#include "engine/transport.h"

namespace tavix {
namespace {

using cli::Json;

// Everything the snapshot shows of the song, tables included.
Json song_snapshot(const Engine& e, const Visuals& v) {
    Json fields;
    Json tables = Json::object();
    cli::add_core_fields(e, v, fields);
    cli::add_drum_fields(e, fields, &tables);
    cli::add_harmony_bass_fields(e, fields, &tables);
    cli::add_lead_melody_fields(e, fields, &tables);
    cli::add_arp_chord_fields(e, fields, &tables);
    // How the music was started, and what the conductor did at the previous song's last step
    // (its first step of this song has not run yet), are not part of the song. Nor is the fill
    // counter here: the render loop resets it right after a section change; the code holds its
    // value at the song's first step, and the events below show what it plays.
    for (const char* k : {"playing", "paused", "hold", "toggle_cooldown", "transition_stage",
                          "kick_on", "snare_on", "hat_on", "clap_on", "bass_on", "lead_on",
                          "melody_on", "arp_on", "chord_on", "fill_step"}) {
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
// section, and every voice event. The engine's observer is `link`, which keeps the visuals
// and hands every call on to the watcher.
class Watcher : public EngineObserver {
  public:
    void section_advanced(const Engine& e) override {
        section_starts.push_back(e.render.samples_rendered);
        if (e.song_count != songs) {
            songs = e.song_count;
            snapshots.push_back(song_snapshot(e, visuals));
            song_starts.push_back(e.render.samples_rendered);
            song_first_section.push_back(section_starts.size() - 1);
        }
    }
    void voice_event(const Engine&, const VoiceEvent& v) override {
        events.push_back({v.sample, v});
    }
    Visuals visuals;
    VisualsObserver link{visuals, this};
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
    int set_count;
    std::pair<ControlId, int32_t> sets[8];
    int songs;
    bool clap_bins = false;  // carry stale clap bins as they are, never as designs made again
};

// Test names and failures show a run by its description, state, time and song count.
void PrintTo(const RunCase& c, std::ostream* os) {
    *os << '"' << c.what << "\" (state " << c.state << ", time " << c.time << ", " << c.songs
        << " songs)";
}

using C = ControlId;
// Fast tempos give short songs, so that many songs fit in a test; the irregular meters, fixed
// keys and scales and the mix values vary what the code must carry.
constexpr RunCase kRuns[] = {
    {"defaults, fast", 5, 0, 1, {{C::bpm, 999}}, 36},
    {"irregular meters", 77, 1700000000u, 2, {{C::bpm, 990}, {C::count, 100}}, 36},
    {"some irregular, swung, varied",
     4294965948u,
     12345,
     4,
     {{C::bpm, 900}, {C::count, 40}, {C::swing, 70}, {C::vary, 100}},
     30},
    {"fixed key and scale, mixes",
     2024,
     9,
     8,
     {{C::bpm, 999},
      {C::tonic_choice, 3},
      {C::scale_choice, 20},
      {C::temperament_choice, 9},
      {C::tuning_index, 2},
      {C::volume, 80},
      {C::drum_mix, 10},
      {C::low_mix, 100}},
     36},
    {"random scale families",
     31337,
     0,
     3,
     {{C::bpm, 999}, {C::scale_choice, 0}, {C::count, 20}},
     36},
    {"middle tempo", 600613, 5, 3, {{C::bpm, 560}, {C::count, 70}, {C::scale_choice, 4}}, 16},
    {"high count, slow", 99, 0, 3, {{C::bpm, 400}, {C::count, 100}, {C::tonic_choice, 12}}, 8},
    {"ordinary tempo", 8, 3, 0, {}, 3},
    {"clap bins as they are", 4242, 0, 2, {{C::bpm, 999}, {C::count, 30}}, 12, true},
};

constexpr int total_songs() {
    int n = 0;
    for (const RunCase& c : kRuns) n += c.songs;
    return n;
}
static_assert(total_songs() >= 200, "the sweep covers at least 200 songs");

class SongCodeRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(SongCodeRun, EverySongComposesAndPlaysAgainFromItsCode) {
    const RunCase& c = GetParam();
    int with_clap_bins = 0, with_clap_chain = 0, with_lead_list = 0;
    size_t shortest = 1000, longest = 0;
    std::vector<uint8_t> out(kBufferBytes);
    {
        SCOPED_TRACE(c.what);
        cli::SongInput in;
        in.state = c.state;
        in.time = c.time;
        in.sets.assign(c.sets, c.sets + c.set_count);
        auto run = cli::prepare_engine(in);
        Watcher watch;
        run->observer = &watch.link;
        start_stop(*run, in.time);
        std::vector<std::string> codes{song_code(*run, watch.visuals.song_start)};
        // One song more than checked: the last checked song's sections must all be heard.
        while (static_cast<int>(codes.size()) <= c.songs) {
            render_buffer(*run, out.data());
            if (run->song_count != codes.size()) {
                codes.push_back(song_code(*run, watch.visuals.song_start));
            }
            // As if a long run of claps had each kept bins of the one before.
            if (c.clap_bins) run->song_code.clap_chain_overflow = true;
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
            with_clap_chain += record.has_clap_chain;
            with_lead_list += record.has_lead_list;

            auto again = make_engine();
            apply_song_record(*again, record);
            Watcher replay;
            apply_song_visuals(replay.visuals, record.visuals);
            again->observer = &replay.link;
            start_stop(*again, 0);
            ASSERT_EQ(replay.snapshots.size(), 1u);
            const Json& want = watch.snapshots[k];
            EXPECT_TRUE(replay.snapshots[0] == want)
                << code << " differs in" << differences(want, replay.snapshots[0]);
            EXPECT_EQ(song_code(*again, replay.visuals.song_start), code);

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
                if (ev.sample >= start && ev.sample < end)
                    heard.push_back({ev.sample - start, ev.event});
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
        }
    }
    // The stale clap bins must have been carried in the longer runs, not just the fixed part.
    if (c.songs >= 20) {
        EXPECT_GT(with_clap_chain, 0);
    }
    if (c.clap_bins) {
        EXPECT_GT(with_clap_bins, 0);
    }
    std::printf(
        "[ %d songs, codes of %zu..%zu characters, clap designs in %d, clap bins in %d, "
        "lead list in %d ]\n",
        c.songs, shortest, longest, with_clap_chain, with_clap_bins, with_lead_list);
}

INSTANTIATE_TEST_SUITE_P(Runs, SongCodeRun, ::testing::ValuesIn(kRuns),
                         [](const ::testing::TestParamInfo<RunCase>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p; ++p) {
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             }
                             return name;
                         });

// The first song of a fresh engine and its code's song render the same samples: the replay
// starts exactly where a start does.
TEST(SongCode, FirstSongFromItsCodeRendersTheSameSamples) {
    cli::SongInput in;
    in.state = 123456789u;
    in.time = 1766000000u;
    in.sets = {{ControlId::count, 60}, {ControlId::swing, 30}, {ControlId::volume, 70}};
    auto run = cli::prepare_engine(in);
    start_stop(*run, in.time);
    SongRecord record;
    std::string error;
    ASSERT_TRUE(parse_song_code(song_code(*run, SongVisualInputs{}), record, error)) << error;
    auto again = make_engine();
    apply_song_record(*again, record);
    start_stop(*again, 0);
    std::vector<uint8_t> a(kBufferBytes), b(kBufferBytes);
    for (int i = 0; i < 220; ++i) {  // about 20 seconds
        render_buffer(*run, a.data());
        render_buffer(*again, b.data());
        ASSERT_EQ(a, b) << "buffer " << i;
    }
}

constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

std::vector<int> text_bits(const std::string& text) {
    std::vector<int> bits;
    for (char ch : text) {
        const int v = static_cast<int>(std::strchr(kAlphabet, ch) - kAlphabet);
        for (int i = 4; i >= 0; --i) bits.push_back((v >> i) & 1);
    }
    return bits;
}

// A text from bits without their checksum, with a correct checksum added: damage that the
// checksum cannot see.
std::string sealed(std::vector<int> bits) {
    uint16_t crc = 0xFFFF;
    for (int bit : bits) {
        const bool top = ((crc >> 15) & 1) != bit;
        crc = static_cast<uint16_t>(crc << 1);
        if (top) crc ^= 0x1021;
    }
    for (int i = 15; i >= 0; --i) bits.push_back((crc >> i) & 1);
    std::string text;
    for (size_t c = 0; c + 5 <= bits.size(); c += 5) {
        int v = 0;
        for (int i = 0; i < 5; ++i) v = v * 2 + bits[c + i];
        text.push_back(kAlphabet[v]);
    }
    return text;
}

void put_bits(std::vector<int>& bits, size_t at, uint32_t value, int width) {
    for (int i = 0; i < width; ++i) bits[at + i] = (value >> (width - 1 - i)) & 1;
}

TEST(SongCode, DamagedCodesAreRefusedWithAReason) {
    cli::SongInput in;
    in.state = 5;
    in.sets = {{ControlId::bpm, 999}};
    auto e = cli::prepare_engine(in);
    start_stop(*e, 0);
    const std::string code = song_code(*e, SongVisualInputs{});
    ASSERT_EQ(code.size(), 52u) << code;  // no optional block for this song
    SongRecord record;
    std::string error;
    ASSERT_TRUE(parse_song_code(code, record, error)) << error;

    // The same code written loosely reads the same.
    std::string loose;
    for (size_t i = 0; i < code.size(); ++i) {
        char ch = code[i];
        if (ch == '0' && i % 2 == 0) ch = 'O';
        if (ch == '1') ch = i % 2 ? 'I' : 'l';
        loose += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (i % 4 == 3 && i + 1 < code.size()) loose += '-';
    }
    SongRecord same;
    ASSERT_TRUE(parse_song_code(loose, same, error)) << loose << ": " << error;
    EXPECT_EQ(encode_song_code(same), code);

    // Damage that the checksum sees, at every place.
    for (size_t i = 0; i < code.size(); ++i) {
        for (const char* a = kAlphabet; *a; ++a) {
            if (*a == code[i]) continue;
            std::string bad = code;
            bad[i] = *a;
            EXPECT_FALSE(parse_song_code(bad, same, error)) << bad;
        }
        const std::string dropped = code.substr(0, i) + code.substr(i + 1);
        EXPECT_FALSE(parse_song_code(dropped, same, error)) << dropped;
        EXPECT_NE(error.find("length"), std::string::npos) << error;
        const std::string doubled = code.substr(0, i + 1) + code.substr(i);
        EXPECT_FALSE(parse_song_code(doubled, same, error)) << doubled;
        EXPECT_NE(error.find("length"), std::string::npos) << error;
    }

    std::vector<int> bits = text_bits(code);
    bits.resize(bits.size() - 16);
    const size_t kFlags = 4, kSectionBars = 4 + 4 + 32 + 70,
                 kPerc = kSectionBars + 5 + 2 + 3 + 36 + 2 + 4;
    struct Case {
        const char* what;
        std::string text;
        const char* reason;
    };
    auto with = [&bits](size_t at, uint32_t value, int width) {
        std::vector<int> b = bits;
        put_bits(b, at, value, width);
        return sealed(b);
    };
    std::vector<int> longer = bits;
    longer.insert(longer.end(), 5, 0);
    // The same code with one clap design to repeat: 34 more bits and one of padding, set.
    std::vector<int> chained = bits;
    put_bits(chained, kFlags, 4, 4);
    chained.insert(chained.end(), 34, 0);
    chained.push_back(1);
    const Case cases[] = {
        {"a letter outside the alphabet", code.substr(0, 7) + "U" + code.substr(8), "character"},
        {"punctuation", code.substr(0, 20) + "*" + code.substr(21), "character"},
        {"a non-ASCII byte", code.substr(0, 3) + "\xc3\xa9" + code.substr(4), "character"},
        {"empty", "", "empty"},
        {"too short to hold a version", "20", "short"},
        {"a character changed",
         code.substr(0, 30) + (code[30] == 'Z' ? "Y" : "Z") + code.substr(31), "checksum"},
        {"unknown version", with(0, 2, 4), "version"},
        {"reserved flag", with(kFlags, 8, 4), "flags"},
        {"a well-sealed extra character", sealed(longer), "length"},
        {"section length 2", with(kSectionBars, 2, 5), "section_bars"},
        {"fill and arp filter modes past 33", with(kPerc, 2047, 11), "perc_curve_mode"},
        {"bpm 1000", with(4 + 4 + 32 + 7, 1000, 10), "bpm"},
        {"a padding bit", sealed(chained), "padding"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(parse_song_code(c.text, same, error)) << c.text;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

// A song whose first clap keeps five bins of the clap before it, as it would after a long run
// of such claps: its code carries those bins as they are.
SongRecord record_with_clap_bins() {
    for (uint32_t state = 1; state < 1000; ++state) {
        cli::SongInput in;
        in.state = state;
        auto e = cli::prepare_engine(in);
        e->song_code.clap_chain_overflow = true;
        start_stop(*e, 0);
        SongRecord r = e->song_code.record;
        if (r.has_clap_bins && r.has_lead_list) return r;
    }
    ADD_FAILURE() << "no song with stale clap bins and a lead list";
    return {};
}

std::string with_bins(SongRecord r, std::initializer_list<float> bins) {
    std::copy(bins.begin(), bins.end(), r.clap_bins);
    return encode_song_code(r);
}

// Codes with a correct checksum whose fields hold what no song can leave: each is refused
// with one line naming the field.
TEST(SongCode, ForgedPayloadsAreRefused) {
    const SongRecord real = record_with_clap_bins();
    const std::string code = encode_song_code(real);
    SongRecord parsed;
    std::string error;
    ASSERT_TRUE(parse_song_code(code, parsed, error)) << error;

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    float signalling = 0.0f;
    const uint32_t signalling_bits = 0x7fa00001u;
    std::memcpy(&signalling, &signalling_bits, sizeof signalling);
    SongRecord odd = real;
    odd.lead_list_length = real.lead_list_length - 1;

    // A lead list step of 30 (past the longest pattern), in the record's first list entry.
    std::vector<int> bits = text_bits(code);
    bits.resize(bits.size() - 16);
    const size_t first_step = 244 + 2 * 32 * kCodeClapBins + 5;
    put_bits(bits, first_step, 30, 5);

    struct Case {
        const char* what;
        std::string text;
        const char* reason;
    };
    const Case cases[] = {
        {"a NaN bin", with_bins(real, {0.5f, nan}), "clap bin"},
        {"a signalling NaN bin", with_bins(real, {signalling}), "clap bin"},
        {"an infinite bin", with_bins(real, {1.0f, 2.0f, inf}), "clap bin"},
        {"a negative infinite bin", with_bins(real, {-inf}), "clap bin"},
        {"a huge bin", with_bins(real, {0, 0, 0, 0, 0, 0, 0, 0, 0, 3.0e38f}), "clap bin"},
        {"a bin just past the largest clap sample", with_bins(real, {-64.25f}), "clap bin"},
        {"an odd lead list length", encode_song_code(odd), "lead list length"},
        {"a lead list step past the longest pattern", sealed(bits), "lead list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.text.empty());
        EXPECT_FALSE(parse_song_code(c.text, parsed, error)) << c.text;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }

    // The extremes a clap can leave are accepted, and keep the song audible and finite.
    const std::string loud = with_bins(
        real, {64.0f, -64.0f, 64.0f, -64.0f, 64.0f, -64.0f, 64.0f, -64.0f, 64.0f, 1e-40f});
    ASSERT_TRUE(parse_song_code(loud, parsed, error)) << error;
    auto e = make_engine();
    apply_song_record(*e, parsed);
    start_stop(*e, 0);
    for (int i = 0; i < 16386; ++i) {
        ASSERT_TRUE(std::isfinite(e->clap.clap_left[i]) && std::isfinite(e->clap.clap_right[i]))
            << i;
    }
    std::vector<uint8_t> out(kBufferBytes);
    bool sound = false;
    for (int b = 0; b < 40; ++b) {
        render_buffer(*e, out.data());
        ASSERT_TRUE(std::isfinite(e->render.mix_left) && std::isfinite(e->render.mix_right));
        if (b >= 30) sound |= std::any_of(out.begin(), out.end(), [](uint8_t v) { return v; });
    }
    EXPECT_TRUE(sound);
}

// The commands read codes through the same parser: a forged one is refused before anything
// starts, with one line and status 2.
TEST(SongCode, CommandsRefuseAForgedCode) {
    const std::string forged =
        with_bins(record_with_clap_bins(), {std::numeric_limits<float>::quiet_NaN()});
    const std::string err =
        (std::filesystem::temp_directory_path() / ("tavix_forged_" + std::to_string(::getpid())))
            .string();
    const std::string wav = err + ".wav";
    for (const std::string& args :
         {"inspect --tables --code " + forged, "render " + wav + " --seconds 1 --code " + forged,
          "--code " + forged}) {
        SCOPED_TRACE(args);
        // Bounded in time: a code taken would start the player.
        const std::string cmd =
            "timeout 30 " + std::string(TAVIX_BINARY) + " " + args + " >/dev/null 2>" + err;
        const int status = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2);
        std::ifstream in(err);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("clap bin"), std::string::npos) << text;
        EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
        EXPECT_FALSE(std::filesystem::exists(wav));
    }
    std::filesystem::remove(err);
    std::filesystem::remove(wav);
}

}  // namespace
}  // namespace tavix
