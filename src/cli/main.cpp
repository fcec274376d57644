// The tavix command: the player without arguments, and subcommands that use the engine without
// a display.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/events.h"
#include "cli/midi_export.h"
#include "cli/numbers.h"
#include "cli/output.h"
#include "cli/radio.h"
#include "cli/render_file.h"
#include "cli/render_stream.h"
#include "cli/snapshot.h"
#include "cli/soak.h"
#include "cli/song_input.h"
#include "cli/usage.h"
#include "engine/transport.h"
#include "front/code_link.h"
#include "front/sample_export.h"
#ifdef TAVIX_HAVE_PLAYER
#include "platform/audio_devices.h"
#include "platform/midi_out.h"
#include "platform/player.h"
#endif

namespace {

using tavix::cli::SongInput;

using tavix::cli::parse_real;
using tavix::cli::parse_whole;

// An option's value as given (an empty value is a value), read after the command line is parsed.
struct Value {
    // Holds the default until the option is given: Value{"60"} sends "60" through the same parser
    // as a typed value.
    std::string text;
    CLI::Option* option = nullptr;
    // Valid only after add_value has set `option`, which is null until then.
    bool given() const { return option->count() > 0; }
};

// The parser keeps a reference to v.text and fills it during parsing, so `v` must stay where it is
// until the parse is over. The value stays text here; range checks and their messages come later,
// in the branch of the subcommand that uses it.
void add_value(CLI::App* cmd, const std::string& name, const std::string& shown, Value& v,
               const std::string& help) {
    v.option = cmd->add_option(name, v.text, help)->type_name(shown);
}

// The raw song options of one command. The player and the subcommands that take a song have an
// instance each, so values given to one do not reach another.
struct SongOptions {
    Value state;
    Value time;
    std::vector<std::string> sets;
    Value code;
};

// Adds the same four options whoever calls it; `player` changes nothing but the help texts of
// --time and --code.
void add_song_options(CLI::App* cmd, SongOptions& o, bool player = false) {
    add_value(cmd, "--state", "N", o.state, "random state at the start (default 4294965948)");
    add_value(cmd, "--time", "T", o.time,
              player ? "calendar time in seconds added at every start (default: the clock)"
                     : "calendar time in seconds added at the start (default 0)");
    // Without allow_extra_args(false) a vector option would also swallow the words after its
    // value: in `render --set NAME=1 out.wav` the output name would be taken for a second setting.
    cmd->add_option("--set", o.sets, "panel control NAME=VALUE, applied in order")
        ->allow_extra_args(false);
    add_value(cmd, "--code", "CODE", o.code,
              player ? "start with the song of this song code"
                     : "the song of this song code (instead of --state, --time, --set)");
}

// Turns the option texts into a SongInput, either from a song code or from state, time and
// settings, never a mix. On false, `error` holds the message and `in` may be partly filled, so
// callers drop it.
bool to_song_input(const SongOptions& o, SongInput& in, std::string& error) {
    if (o.code.given()) {
        // An empty or blank code is refused by name here, before the parser sees it, so the
        // message can quote what was given.
        if (tavix::cli::trim_blanks(o.code.text).empty()) {
            error = "--code: expected a song code, got " + tavix::cli::quote_value(o.code.text);
            return false;
        }
        if (o.state.given() || o.time.given() || !o.sets.empty()) {
            error =
                "--code holds the state and the panel: it cannot go with --state, --time or --set";
            return false;
        }
        tavix::SongRecord record;
        if (!tavix::parse_song_code(o.code.text, record, error)) {
            error = "--code: " + error;
            return false;
        }
        in.code = record;
        in.code_text = o.code.text;
        // The record's start_state is the random state as the song begins, and a recorded song is
        // begun with start_stop(e, 0). A calendar time other than 0 would be added on top of it.
        in.state = record.start_state;
        in.time = 0;
        return true;
    }
    // An option not given is skipped, which leaves the value that SongInput starts with.
    if (o.state.given() &&
        !parse_whole<uint32_t>("--state", o.state.text, 0, UINT32_MAX, in.state, error)) {
        return false;
    }
    if (o.time.given() &&
        !parse_whole<uint32_t>("--time", o.time.text, 0, UINT32_MAX, in.time, error)) {
        return false;
    }
    for (const std::string& s : o.sets) {
        std::pair<tavix::ControlId, int32_t> set;
        if (!tavix::cli::parse_set(s, set, error)) return false;
        // Appended in command-line order, so when a control is named twice both settings are kept
        // and the later one comes last.
        in.sets.push_back(set);
    }
    return true;
}

// Prints "COMMAND: MESSAGE" as one line (a control character that came in with a name or
// a path is escaped) and gives the status of bad input and failed output.
int report(const std::string& command, const std::string& message) {
    std::string line;
    for (const char c : message) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the test below
        // 0x20. The cast lets UTF-8 names through unchanged, while a newline becomes \x0A.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            line += hex;
        } else {
            line += c;
        }
    }
    std::fprintf(stderr, "%s: %s\n", command.c_str(), line.c_str());
    return 2;
}

// What a subcommand printed must all have reached standard output. A status of 2 has had its
// line already (which may have been this very failure).
int checked_output(int status, const std::string& command) {
    if (status == 2) return status;
    tavix::cli::Output out(stdout);
    if (!out.finish()) {
        report(command, out.error());
        // A nonzero status from the command is kept, since it says more than the failed output; a
        // success turns into 2.
        return status != 0 ? status : 2;
    }
    return status;
}

// Declares the options, parses the command line and runs the chosen subcommand, or the player when
// there is none. The result is the exit status. `command` is set to the name that messages carry
// and `player` to whether the player was reached; main needs both to decide on the final output
// check. The locals bound to options must be declared in this scope, because parsing writes into
// them long after they were registered.
int run(int argc, char** argv, std::string& command, bool& player) {
    CLI::App app{"tavix: endless generative electronic music", "tavix"};
    app.require_subcommand(0, 1);

    // Without a subcommand the player starts, with these values.
    SongOptions play_song;
    add_song_options(&app, play_song, true);
    std::string audio_device;
    std::string audio_driver;
    app.add_option("--device", audio_device, "audio output device (see 'tavix devices')");
    app.add_option("--audio-driver", audio_driver, "audio driver (see 'tavix devices')");
    std::string midi_port;
    // The option is kept beside its text so that count() can tell an absent --midi-out from one
    // given with an empty name.
    CLI::Option* midi_out_option =
        app.add_option("--midi-out", midi_port, "send the notes to this MIDI port as they sound");
    Value play_page;
    add_value(&app, "--page", "URL", play_page,
              "the address of a published tavix web page: key K then copies a link that plays "
              "the song there");
    Value play_loudness, play_fade_after;
    add_value(&app, "--loudness", "LUFS", play_loudness,
              "hold the sound at this loudness, -70 to 0 (e.g. -14), true peak at most -1 dBTP");
    add_value(&app, "--fade-after", "MINUTES", play_fade_after,
              "sleep timer: after MINUTES (0 to 10080) fade out over 30 s and quit");

    SongOptions render_song;
    std::string render_out;
    Value render_seconds{"60"};
    Value render_format;
    CLI::App* render = app.add_subcommand("render", "render a song to a .wav or .flac file, or to standard output (OUT -)");
    render->add_option("OUT", render_out, "output file (.wav or .flac), or - for standard output")
        ->required();
    add_value(render, "--seconds", "S", render_seconds,
              "length in seconds, 0 to " + std::to_string(tavix::cli::kMaxRenderSeconds) +
                  " (2^36 samples, the most a FLAC file holds; default 60); with OUT -, inf "
                  "renders until the reader closes the pipe or a signal arrives");
    add_value(render, "--format", "F", render_format,
              "with OUT -: wav (default, its length unknown when endless), flac or raw "
              "(16-bit little-endian stereo at 44100 Hz)");
    add_song_options(render, render_song);
    Value render_stems;
    add_value(render, "--stems", "DIR", render_stems,
              "also write each voice, the reverb and each echo to a float WAV file in DIR");
    Value render_loudness, render_fade;
    add_value(render, "--loudness", "LUFS", render_loudness,
              "bring the file to this integrated loudness, -70 to 0 (e.g. -14), true peak "
              "at most -1 dBTP");
    add_value(render, "--fade-out", "S", render_fade,
              "fade the last S seconds of the file to silence (at most --seconds)");

    SongOptions inspect_song;
    bool inspect_tables = false;
    CLI::App* inspect = app.add_subcommand("inspect", "print the song snapshot as JSON");
    add_song_options(inspect, inspect_song);
    inspect->add_flag("--tables", inspect_tables, "include the designed tables");
    Value inspect_events;
    add_value(inspect, "--events", "S", inspect_events,
              "play on S seconds (0 to 86400) and list what the conductor played");
    Value inspect_sections;
    add_value(inspect, "--sections", "K", inspect_sections,
              "play on and record the next K sections (0 to 100000)");

    SongOptions midi_song;
    std::string midi_out;
    Value midi_seconds{"60"};
    CLI::App* midi = app.add_subcommand("midi", "write what the conductor plays as a MIDI file");
    midi->add_option("OUT", midi_out, "output file (.mid or .midi)")->required();
    add_value(midi, "--seconds", "S", midi_seconds, "length in seconds (default 60)");
    add_song_options(midi, midi_song);

    SongOptions events_song;
    Value events_seconds{"20"};
    CLI::App* events = app.add_subcommand("events", "print what the conductor plays, step by step");
    add_song_options(events, events_song);
    add_value(events, "--seconds", "S", events_seconds,
              "seconds of music, 0 to 86400 (default 20)");

    SongOptions export_song;
    std::string export_dir = ".";
    CLI::App* export_cmd = app.add_subcommand(
        "export-samples", "write the song's drum sample tables to a float WAV file");
    add_song_options(export_cmd, export_song);
    export_cmd->add_option("--dir", export_dir, "directory to write into (default .)");

    // soak_run has no default text, as its absence means the whole series rather than a certain
    // run.
    Value soak_songs{"20"}, soak_seconds{"60"}, soak_jobs{"0"}, soak_seed{"1"}, soak_run;
    CLI::App* soak = app.add_subcommand("soak", "render many random songs and check every buffer");
    add_value(soak, "--songs", "N", soak_songs, "number of runs, 1 to 100000000 (default 20)");
    add_value(soak, "--seconds", "S", soak_seconds, "seconds per run, 0.1 to 1000000 (default 60)");
    add_value(soak, "--jobs", "J", soak_jobs,
              "parallel jobs, up to 1024 (default 0: one per core)");
    add_value(soak, "--seed", "X", soak_seed, "seed of the series (default 1)");
    add_value(soak, "--run", "I", soak_run, "only this run of the series (0 to songs - 1)");

    SongOptions stream_song;
    std::string stream_url;
    Value stream_codec, stream_bitrate{"128"}, stream_password_file;
    CLI::App* stream = app.add_subcommand(
        "stream", "play the music in real time to an Icecast server, until stopped");
    stream->add_option("URL", stream_url, "icecast://USER@HOST:PORT/MOUNT (no password in it)")
        ->required();
    add_value(stream, "--codec", "C", stream_codec,
              "vorbis (default, Ogg Vorbis), opus (Ogg Opus) or mp3");
    add_value(stream, "--bitrate", "KBPS", stream_bitrate,
              "kilobits a second, 32 to 320 (default 128)");
    add_value(stream, "--password-file", "FILE", stream_password_file,
              "the source password, the file's first line (default: TAVIX_STREAM_PASSWORD)");
    add_song_options(stream, stream_song);

    std::string devices_driver;
    CLI::App* devices = app.add_subcommand("devices", "list the audio drivers and output devices");
    devices->add_option("--audio-driver", devices_driver, "list the outputs of this driver");

    app.set_version_flag("--version", "tavix " TAVIX_VERSION);
    std::string help_topic;
    CLI::App* help = app.add_subcommand("help", "show the help of tavix or of COMMAND");
    help->add_option("COMMAND", help_topic, "a subcommand");

    // `tavix help COMMAND` is `tavix COMMAND --help`, so the two give the same text.
    std::vector<std::string> args(argv, argv + argc);
    // The count includes the program name: `tavix help render` has three words and becomes `tavix
    // render --help`, and `tavix help` becomes `tavix --help`. With an unknown name the words stay
    // as they are, so the help subcommand itself is parsed and reports it further down.
    if (args.size() >= 2 && args.size() <= 3 && args[1] == "help") {
        const std::vector<std::string> names = tavix::cli::command_names(app);
        if (args.size() == 2) {
            args = {args[0], "--help"};
        } else if (std::find(names.begin(), names.end(), args[2]) != names.end()) {
            args = {args[0], args[2], "--help"};
        }
    }
    // These pointers lead into the strings of `args`, which must not be changed or resized from
    // here until the parse is done.
    std::vector<char*> arg_pointers;
    for (std::string& a : args) arg_pointers.push_back(a.data());

    // Messages name the subcommand they come from.
    command = "tavix";
    const CLI::App* reading = &app;
    // get_subcommands() returns the subcommands met on the command line, at most one here. Without
    // one, `command` stays "tavix" and `reading` the top-level app. It runs after a failed parse
    // as well, so that an error inside `tavix render` is reported under that name.
    auto name_command = [&] {
        for (const CLI::App* sub : app.get_subcommands()) {
            command = "tavix " + sub->get_name();
            reading = sub;
        }
    };
    try {
        // The help and version requests are thrown as exceptions derived from ParseError, so their
        // handlers must come before the general one; otherwise `--help` would be reported as an
        // error with status 2. For them exit() prints the text and returns 0.
        app.parse(static_cast<int>(arg_pointers.size()), arg_pointers.data());
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        name_command();
        return report(command, tavix::cli::parse_error_message(app, *reading, e));
    }
    name_command();
    // Reached when the rewriting above did not apply, typically for a name that is no subcommand.
    if (help->parsed()) return report(command, tavix::cli::unknown_command(app, help_topic));
    const auto fail = [&](const std::string& message) { return report(command, message); };

    std::string error;
    if (render->parsed()) {
        SongInput in;
        if (!to_song_input(render_song, in, error)) return fail(error);
        const bool to_stdout = render_out == "-";
        // "inf" is recognized before any number is read, and parse_real is then skipped. `seconds`
        // stays 0 in that case and must not be used as the length.
        const bool endless = tavix::cli::trim_blanks(render_seconds.text) == "inf";
        double seconds = 0.0;
        if (endless && !to_stdout) {
            return fail(
                "--seconds inf: only for a render to standard output (OUT -); a file "
                "needs a length");
        }
        if (!endless &&
            !parse_real("--seconds", render_seconds.text, 0.0,
                        static_cast<double>(tavix::cli::kMaxRenderSeconds), seconds, error)) {
            return fail(error);
        }
        if (render_format.given() && !to_stdout) {
            return fail(
                "--format: only for a render to standard output (OUT -); a file's type "
                "comes from its name");
        }
        if (to_stdout) {
            // A stream has no length to measure or fade ahead of, and one output.
            if (render_loudness.given() || render_fade.given() || render_stems.given()) {
                return fail("--loudness, --fade-out and --stems: only for a render to a file");
            }
            auto format = tavix::cli::StreamFormat::wav;
            if (render_format.given() &&
                !tavix::cli::parse_stream_format("--format", render_format.text, format, error)) {
                return fail(error);
            }
            // Checked after the options, so a wrong --format is named first, and before any byte
            // is written, as binary sound would garble the terminal.
            if (isatty(STDOUT_FILENO)) {
                return fail("standard output is a terminal: redirect it to a file or a program");
            }
            // A frame count of -1 stands for a render without an end; a finite length is converted
            // to whole frames.
            const int64_t frames = endless ? -1 : tavix::cli::render_frames(seconds);
            const int rc = tavix::cli::render_to_stream(in, frames, format, STDOUT_FILENO, error);
            // The line is printed through fail, but the status returned is the renderer's own
            // rather than fail's 2.
            if (rc != 0) fail(error);
            return rc;
        }
        // render_to_file gets just the text, which is also empty when --stems is absent. A given
        // but empty directory therefore has to be stopped here, or it would look like no request
        // for stems.
        if (render_stems.given() && render_stems.text.empty()) {
            return fail("--stems: expected a directory, got \"\"");
        }
        tavix::cli::RenderEffects effects;
        // Set only when asked for, so without the option the effects keep their initial loudness
        // setting.
        if (render_loudness.given()) {
            double lufs = 0.0;
            if (!parse_real("--loudness", render_loudness.text, -70.0, 0.0, lufs, error)) {
                return fail(error);
            }
            effects.loudness = lufs;
        }
        // The upper limit is the length parsed above: with --seconds 30 a fade of 31 is refused.
        // `seconds` is a real length by now, because an endless render to a file was turned away
        // and one to standard output has returned.
        if (render_fade.given() && !parse_real("--fade-out", render_fade.text, 0.0, seconds,
                                               effects.fade_out_seconds, error)) {
            return fail(error + " (the fade is the last part of --seconds)");
        }
        const int rc = tavix::cli::render_to_file(in, seconds, render_out, true, effects, error,
                                                  render_stems.text);
        if (rc != 0) fail(error);
        return rc;
    }
    if (stream->parsed()) {
        // The checks below are joined by ||, so they run in order and stop at the first failure,
        // whose message is the one in `error`. The bitrate is parsed even when not given, from its
        // default text. The password reader gets a null pointer when --password-file is absent,
        // which keeps that case apart from an empty file name.
        SongInput in;
        tavix::cli::StationOptions o;
        if (!to_song_input(stream_song, in, error) ||
            !tavix::cli::parse_station_url(stream_url, o.url, error) ||
            (stream_codec.given() &&
             !tavix::cli::parse_radio_codec("--codec", stream_codec.text, o.codec, error)) ||
            !parse_whole("--bitrate", stream_bitrate.text, 32, 320, o.kbps, error) ||
            !tavix::cli::read_station_password(
                stream_password_file.given() ? &stream_password_file.text : nullptr, o.password,
                error)) {
            return fail(error);
        }
        const int rc = tavix::cli::run_station(in, o, error);
        if (rc != 0) fail(error);
        return rc;
    }
    if (soak->parsed()) {
        tavix::cli::SoakOptions o;
        if (!parse_whole("--songs", soak_songs.text, 1, 100000000, o.songs, error) ||
            !parse_real("--seconds", soak_seconds.text, 0.1, 1e6, o.seconds, error) ||
            !parse_whole("--jobs", soak_jobs.text, 0, 1024, o.jobs, error) ||
            !parse_whole<uint32_t>("--seed", soak_seed.text, 0, UINT32_MAX, o.seed, error)) {
            return fail(error);
        }
        // Needs o.songs from the block above, since the limit depends on it: with --songs 20 the
        // runs are 0 to 19. The appended text explains the limit when it was left at its default.
        if (soak_run.given() &&
            !parse_whole("--run", soak_run.text, 0, o.songs - 1, o.run, error)) {
            return fail(error + " (a run of --songs " + std::to_string(o.songs) + ")");
        }
        return tavix::cli::run_soak(o);
    }
    if (export_cmd->parsed()) {
        SongInput in;
        if (!to_song_input(export_song, in, error)) return fail(error);
        // The song is started but no buffer is rendered, so the tables are written as the start
        // leaves them.
        auto engine = tavix::cli::prepare_engine(in);
        tavix::start_stop(*engine, in.time);
        const tavix::ExportResult written = tavix::export_samples(*engine, export_dir);
        if (!written.written) return fail(written.error);
        // In the current directory the bare file name is enough; elsewhere the path is printed so
        // the file can be found.
        const bool here = export_dir.empty() || export_dir == ".";
        std::printf("%s\n", (here ? written.name : written.path).c_str());
        return 0;
    }
    if (midi->parsed()) {
        SongInput in;
        double seconds = 0.0;
        if (!to_song_input(midi_song, in, error) ||
            !parse_real("--seconds", midi_seconds.text, 0.0, 86400.0, seconds, error)) {
            return fail(error);
        }
        const int rc = tavix::cli::write_midi_file(in, seconds, midi_out, error);
        if (rc != 0) fail(error);
        return rc;
    }
    if (events->parsed()) {
        SongInput in;
        double seconds = 0.0;
        if (!to_song_input(events_song, in, error) ||
            !parse_real("--seconds", events_seconds.text, 0.0, 86400.0, seconds, error)) {
            return fail(error);
        }
        tavix::cli::Output out(stdout);
        // A failed output ends in status 2 with its line printed, so checked_output does not
        // report the same failure again.
        if (!tavix::cli::print_events(in, seconds, out)) return fail(out.error());
        return 0;
    }
    if (inspect->parsed()) {
        SongInput in;
        // --events and --sections are parsed only when given; otherwise these options keep the
        // values they are built with.
        tavix::cli::SnapshotOptions options;
        options.tables = inspect_tables;
        if (!to_song_input(inspect_song, in, error) ||
            (inspect_events.given() && !parse_real("--events", inspect_events.text, 0.0, 86400.0,
                                                   options.events_seconds, error)) ||
            (inspect_sections.given() && !parse_whole("--sections", inspect_sections.text, 0,
                                                      100000, options.sections, error))) {
            return fail(error);
        }
        tavix::cli::Output out(stdout);
        if (!tavix::cli::print_snapshot(in, options, out)) return fail(out.error());
        return 0;
    }
#ifdef TAVIX_HAVE_PLAYER
    // `devices` has an --audio-driver of its own, which wins over the one given before the
    // subcommand: `tavix --audio-driver X devices` also lists the outputs of X. The MIDI ports
    // follow only if the audio listing succeeded.
    if (devices->parsed()) {
        const int rc = tavix::print_audio_devices(
            devices_driver.empty() ? audio_driver : devices_driver, stdout);
        if (rc == 0) tavix::print_midi_ports(stdout);
        return rc;
    }
    // Every subcommand has returned by this point, so what is left is the player with the
    // top-level options.
    SongInput in;
    if (!to_song_input(play_song, in, error)) return fail(error);
    auto engine = tavix::cli::prepare_engine(in);
    tavix::PlayerOptions options;
    // Filled in only for an explicit --time, so that a given 0 differs from no option at all.
    // --code excludes --time, so a start from a code never fixes it.
    if (play_song.time.given()) options.fixed_time = in.time;
    options.audio_device = audio_device;
    options.audio_driver = audio_driver;
    if (play_loudness.given()) {
        double lufs = 0.0;
        if (!parse_real("--loudness", play_loudness.text, -70.0, 0.0, lufs, error)) {
            return fail(error);
        }
        options.loudness = lufs;
    }
    if (play_fade_after.given()) {
        double minutes = 0.0;
        if (!parse_real("--fade-after", play_fade_after.text, 0.0, 10080.0, minutes, error)) {
            return fail(error);
        }
        options.fade_after = minutes;
    }
    if (play_page.given()) {
        // The address is checked at startup, so a bad one is reported here and not when the link
        // is first copied.
        if (!tavix::is_page_address(play_page.text)) {
            return fail("--page: expected an http:// or https:// address, got " +
                        tavix::cli::quote_value(play_page.text));
        }
        options.page = play_page.text;
    }
    // A song code asks for one particular song, so playing starts without waiting. The record's
    // visual inputs are passed separately, because the engine does not apply them.
    options.start_at_once = in.code.has_value();
    if (in.code) options.start_visuals = in.code->visuals;
    // `options` keeps a pointer to this object, so it is declared in the scope that lasts until
    // run_player returns. The port is opened first: a wrong name then ends the command with an
    // ordinary message before the player starts.
    tavix::MidiOut live_midi;
    if (midi_out_option->count() > 0) {
        if (!live_midi.open(midi_port, error)) return fail("--midi-out: " + error);
        options.midi = &live_midi;
    }
    // Set as late as possible: a failure before this line still goes through checked_output like
    // that of a subcommand.
    player = true;
    return tavix::run_player(*engine, options);
#else
    (void)midi_out_option;
    if (devices->parsed()) return fail("this build has no audio output");
    return fail("this build has no player; use 'tavix render' or 'tavix inspect'");
#endif
}

}  // namespace

int main(int argc, char** argv) {
    std::string command = "tavix";
    bool player = false;
    // run() fills in both `command` and `player`, so they are to be read only after it has
    // returned.
    const int status = run(argc, argv, command, player);
    // The player's song lines are a courtesy to a terminal: it has no output of its own to check.
    return player ? status : checked_output(status, command);
}
