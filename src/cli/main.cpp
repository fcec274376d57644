// The tavix command: the player without arguments, and subcommands that use the engine without
// a display.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "app/sample_export.h"
#include "app/song_line.h"
#include "app/transport.h"
#include "cli/events.h"
#include "cli/render_file.h"
#include "cli/snapshot.h"
#include "cli/soak.h"
#include "cli/song_input.h"
#ifdef TAVIX_HAVE_PLAYER
#include "platform/audio_devices.h"
#include "platform/player.h"
#endif

namespace {

using tavix::cli::SongInput;

struct SongOptions {
    std::string state;
    std::string time;
    std::vector<std::string> sets;
    std::string code;
};

void add_song_options(CLI::App* cmd, SongOptions& o, bool player = false) {
    cmd->add_option("--state", o.state, "random state at the start (default 4294965948)");
    cmd->add_option("--time", o.time,
                    player ? "calendar time in seconds added at every start (default: the clock)"
                           : "calendar time in seconds added at the start (default 0)");
    cmd->add_option("--set", o.sets, "panel control NAME=VALUE, applied in order")
        ->allow_extra_args(false);
    cmd->add_option("--code", o.code,
                    player ? "start with the song of this song code"
                           : "the song of this song code (instead of --state, --time, --set)");
}

bool to_song_input(const SongOptions& o, SongInput& in, std::string& error) {
    if (!o.code.empty()) {
        if (!o.state.empty() || !o.time.empty() || !o.sets.empty()) {
            error = "--code holds the state and the panel: it cannot go with --state, --time or --set";
            return false;
        }
        tavix::SongRecord record;
        if (!tavix::parse_song_code(o.code, record, error)) return false;
        in.code = record;
        in.code_text = o.code;
        in.state = record.start_state;
        in.time = 0;
        return true;
    }
    if (!o.state.empty() && !tavix::cli::parse_u32(o.state, in.state)) {
        error = "--state must be a whole number 0..4294967295, got '" + o.state + "'";
        return false;
    }
    if (!o.time.empty() && !tavix::cli::parse_u32(o.time, in.time)) {
        error = "--time must be a whole number 0..4294967295, got '" + o.time + "'";
        return false;
    }
    for (const std::string& s : o.sets) {
        std::pair<tavix::ControlId, int32_t> set;
        if (!tavix::cli::parse_set(s, set, error)) return false;
        in.sets.push_back(set);
    }
    return true;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "tavix: %s\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"tavix: endless generative electronic music"};
    app.require_subcommand(0, 1);

    // Without a subcommand the player starts, with these values.
    SongOptions play_song;
    add_song_options(&app, play_song, true);
    std::string audio_device;
    std::string audio_driver;
    app.add_option("--device", audio_device, "audio output device (see 'tavix devices')");
    app.add_option("--audio-driver", audio_driver, "audio driver (see 'tavix devices')");

    SongOptions render_song;
    std::string render_out;
    std::string render_seconds = "60";
    CLI::App* render = app.add_subcommand("render", "render a song to a .wav or .flac file");
    render->add_option("OUT", render_out, "output file (.wav or .flac)")->required();
    render->add_option("--seconds", render_seconds,
                       "length in seconds, 0 to " + std::to_string(tavix::cli::kMaxRenderSeconds) +
                           " (2^36 samples; default 60)");
    add_song_options(render, render_song);

    SongOptions inspect_song;
    bool inspect_tables = false;
    CLI::App* inspect = app.add_subcommand("inspect", "print the song snapshot as JSON");
    add_song_options(inspect, inspect_song);
    inspect->add_flag("--tables", inspect_tables, "include the designed tables");
    double inspect_events = -1.0;
    inspect->add_option("--events", inspect_events,
                        "play on SECONDS and list what the conductor played")
        ->check(CLI::Range(0.0, 86400.0));
    int inspect_sections = 0;
    inspect->add_option("--sections", inspect_sections,
                        "play on and record the next K sections")
        ->check(CLI::Range(0, 100000));

    SongOptions events_song;
    double events_seconds = 20.0;
    CLI::App* events = app.add_subcommand("events", "print what the conductor plays, step by step");
    add_song_options(events, events_song);
    events->add_option("--seconds", events_seconds, "seconds of music (default 20)")
        ->check(CLI::Range(0.0, 86400.0));

    SongOptions export_song;
    std::string export_dir = ".";
    CLI::App* export_cmd = app.add_subcommand(
        "export-samples", "write the song's drum sample tables to a float WAV file");
    add_song_options(export_cmd, export_song);
    export_cmd->add_option("--dir", export_dir, "directory to write into (default .)");

    tavix::cli::SoakOptions soak_options;
    CLI::App* soak = app.add_subcommand("soak", "render many random songs and check every buffer");
    soak->add_option("--songs", soak_options.songs, "number of runs (default 20)")
        ->check(CLI::Range(1, 100000000));
    soak->add_option("--seconds", soak_options.seconds, "seconds per run (default 60)")
        ->check(CLI::Range(0.1, 1e6));
    soak->add_option("--jobs", soak_options.jobs, "parallel jobs (default: one per core)")
        ->check(CLI::Range(0, 1024));
    soak->add_option("--seed", soak_options.seed, "seed of the series (default 1)");
    soak->add_option("--run", soak_options.run, "only this run of the series")
        ->check(CLI::Range(0, 100000000));

    std::string devices_driver;
    CLI::App* devices = app.add_subcommand("devices", "list the audio drivers and output devices");
    devices->add_option("--audio-driver", devices_driver, "list the outputs of this driver");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return fail(e.what());
    }

    std::string error;
    if (render->parsed()) {
        SongInput in;
        if (!to_song_input(render_song, in, error)) return fail(error);
        char* end = nullptr;
        const double seconds = std::strtod(render_seconds.c_str(), &end);
        if (render_seconds.empty() || *end != '\0' || !(seconds >= 0.0)) {
            return fail("--seconds must be a number of seconds, 0 or more, got '" +
                        render_seconds + "'");
        }
        const int rc = tavix::cli::render_to_file(in, seconds, render_out, true, error);
        if (rc != 0) fail(error);
        return rc;
    }
    if (soak->parsed()) return tavix::cli::run_soak(soak_options);
    if (export_cmd->parsed()) {
        SongInput in;
        if (!to_song_input(export_song, in, error)) return fail(error);
        auto engine = tavix::cli::prepare_engine(in);
        tavix::start_stop(*engine, in.time);
        const tavix::ExportResult written = tavix::export_samples(*engine, export_dir);
        if (!written.written) return fail(written.error);
        const bool here = export_dir.empty() || export_dir == ".";
        std::printf("%s\n", (here ? written.name : written.path).c_str());
        return 0;
    }
    if (events->parsed()) {
        SongInput in;
        if (!to_song_input(events_song, in, error)) return fail(error);
        auto engine = tavix::cli::prepare_engine(in);
        tavix::cli::EventRecorder recorder(tavix::cli::event_capacity(events_seconds));
        engine->observer = &recorder;
        tavix::start_stop(*engine, in.time);
        std::printf("%s\n", tavix::song_line(*engine).c_str());
        tavix::cli::play_silently(*engine, events_seconds);
        engine->observer = nullptr;
        for (const auto& r : recorder.events) {
            std::printf("%s\n", tavix::cli::describe_event(r).c_str());
        }
        if (recorder.dropped) std::printf("(%zu more events not recorded)\n", recorder.dropped);
        return 0;
    }
    if (inspect->parsed()) {
        SongInput in;
        if (!to_song_input(inspect_song, in, error)) return fail(error);
        tavix::cli::SnapshotOptions options;
        options.tables = inspect_tables;
        options.sections = inspect_sections;
        options.events_seconds = inspect_events;
        std::cout << tavix::cli::make_snapshot(in, options).dump(2) << "\n";
        return 0;
    }
#ifdef TAVIX_HAVE_PLAYER
    if (devices->parsed()) {
        return tavix::print_audio_devices(devices_driver.empty() ? audio_driver : devices_driver,
                                          stdout);
    }
    SongInput in;
    if (!to_song_input(play_song, in, error)) return fail(error);
    auto engine = tavix::cli::prepare_engine(in);
    tavix::PlayerOptions options;
    if (!play_song.time.empty()) options.fixed_time = in.time;
    options.audio_device = audio_device;
    options.audio_driver = audio_driver;
    options.start_at_once = in.code.has_value();
    return tavix::run_player(*engine, options);
#else
    if (devices->parsed()) return fail("this build has no audio output");
    return fail("this build has no player; use 'tavix render' or 'tavix inspect'");
#endif
}
