// Fuzz target: a song code taken by the parser is applied to a fresh engine, which starts and
// renders a few buffers. Nothing the engine holds may become infinite or NaN: the render
// state after every buffer; at the end the song's fields, its tables, and the delay and
// reverb lines, which keep whatever reached them.
// The input is made into a code of the right length with a correct checksum first, so that
// mutations reach the fields.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "arrange/play.h"
#include "cli/snapshot.h"
#include "code_text.h"
#include "engine/constants.h"
#include "engine/engine.h"
#include "engine/transport.h"
#include "front/song_code.h"
#include "synth/render.h"

namespace {

constexpr int kBuffers = 8;  // about 0.75 s

const std::string* current = nullptr;

[[noreturn]] void fault(const std::string& what) {
    std::fprintf(stderr, "fault: %s\ncode: %s\n", what.c_str(), current->c_str());
    std::abort();
}

// Every number in the snapshot; a value that is not finite is written as null.
void check_json(const tavix::cli::Json& j, const std::string& path) {
    if (j.is_null()) fault(path + " is not finite");
    if (j.is_number_float() && !std::isfinite(j.get<double>())) fault(path + " is not finite");
    if (j.is_object()) {
        for (const auto& [key, value] : j.items()) check_json(value, path + "." + key);
    } else if (j.is_array()) {
        for (size_t i = 0; i < j.size(); ++i)
            check_json(j[i], path + "[" + std::to_string(i) + "]");
    }
}

void check_render(const tavix::Engine& e, int buffer) {
    const tavix::RenderState& r = e.render;
    for (float v :
         {r.mix_left, r.mix_right, r.reverb_send, r.volume_gain_smoothed, r.drum_gain_smoothed,
          r.low_gain_smoothed, r.step_phase, r.bar_phase, r.section_phase}) {
        if (!std::isfinite(v))
            fault("render state not finite after buffer " + std::to_string(buffer));
    }
}

template <size_t N>
void check_table(const float (&table)[N], const char* name) {
    for (size_t i = 0; i < N; ++i) {
        if (!std::isfinite(table[i]))
            fault(std::string(name) + "[" + std::to_string(i) + "] is not finite");
    }
}

// The song's fields as the snapshot gives them, and every table and line the voices keep.
void check_engine(const tavix::Engine& e, const tavix::Visuals& visuals) {
    tavix::cli::Json fields = tavix::cli::Json::object();
    tavix::cli::add_core_fields(e, visuals, fields);
    tavix::cli::add_drum_fields(e, fields, nullptr);
    tavix::cli::add_harmony_bass_fields(e, fields, nullptr);
    tavix::cli::add_lead_melody_fields(e, fields, nullptr);
    tavix::cli::add_arp_chord_fields(e, fields, nullptr);
    check_json(fields, "fields");
#define TAVIX_TABLE(t) check_table(e.t, #t)
    TAVIX_TABLE(snare.snare_left);
    TAVIX_TABLE(snare.snare_right);
    TAVIX_TABLE(hat.hat_short);
    TAVIX_TABLE(hat.hat_long);
    TAVIX_TABLE(clap.clap_left);
    TAVIX_TABLE(clap.clap_right);
    TAVIX_TABLE(bass.bass_wave);
    TAVIX_TABLE(lead.lead_wave);
    TAVIX_TABLE(melody.melody_wave);
    TAVIX_TABLE(arp.arp_wave);
    TAVIX_TABLE(chord.chord_wave);
    TAVIX_TABLE(delays.lead_delay_left);
    TAVIX_TABLE(delays.lead_delay_right);
    TAVIX_TABLE(delays.chord_delay_left);
    TAVIX_TABLE(delays.chord_delay_right);
    TAVIX_TABLE(delays.lead_echo_left);
    TAVIX_TABLE(delays.lead_echo_right);
    TAVIX_TABLE(delays.arp_echo_left);
    TAVIX_TABLE(delays.arp_echo_right);
    TAVIX_TABLE(delays.chord_echo_left);
    TAVIX_TABLE(delays.chord_echo_right);
    TAVIX_TABLE(reverb.reverb_tap_line);
    TAVIX_TABLE(reverb.reverb_pre_line);
    for (int i = 0; i < 3; ++i) {
        TAVIX_TABLE(reverb.reverb_left_lines[i]);
        TAVIX_TABLE(reverb.reverb_right_lines[i]);
    }
#undef TAVIX_TABLE
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text =
        tavix::fuzz::fitted_code(std::string_view(reinterpret_cast<const char*>(data), size));
    tavix::SongRecord record;
    std::string error;
    if (text.empty() || !tavix::parse_song_code(text, record, error)) return 0;
    current = &text;
    auto e = tavix::make_engine();
    tavix::apply_song_record(*e, record);
    tavix::Visuals visuals;
    tavix::apply_song_visuals(visuals, record.visuals);
    tavix::VisualsObserver observer(visuals);
    e->observer = &observer;
    tavix::start_stop(*e, 0);
    static uint8_t out[tavix::kBufferBytes];
    for (int b = 0; b < kBuffers; ++b) {
        tavix::render_buffer(*e, out);
        check_render(*e, b);
    }
    check_engine(*e, visuals);
    e->observer = nullptr;
    return 0;
}
