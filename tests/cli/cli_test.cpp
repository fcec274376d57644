/*
 * Runs the command-line program through a shell, as a user would, and checks its exit status, what
 * it prints and the files it leaves. run_tavix takes the program's arguments as one piece of shell
 * text, so quotes and redirections in them work; run_shell takes a whole command line, for pipes
 * and for other programs. Rendered files are read back with libsndfile for their length and
 * samples, and measured with ffmpeg for loudness. The tests share no variables, but they do share
 * the temp directory, and a failed ASSERT leaves a test before its cleanup at the end.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/command.h"

namespace {

using tavix::test::CommandResult;
using tavix::test::run_shell;
using tavix::test::run_tavix;

// Builds a path and creates nothing. The process number keeps test processes that run side by side
// apart: process 4711 asking for "bad.wav" gets "4711_bad.wav" in the temp directory. Within one
// process the same name gives the same path, so tests that use one name also share the file.
std::string temp_file(const std::string& name) {
    return (std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "_" + name))
        .string();
}

// Each command line must end with status 2, exactly one line on standard error, and no file at the
// shared WAV path. That path is looked at after every case, so a stray file shows up at the case
// that made it.
TEST(Cli, BadInputGivesOneLineAndStatusTwo) {
    const std::string wav = temp_file("bad.wav");
    // A MIDI file onto a full disk: the device stays.
    const std::string full_mid = temp_file("full.mid");
    // create_symlink throws when the path exists already, which a run with the same process number
    // that stopped early could have caused.
    std::filesystem::remove(full_mid);
    // /dev/full can be opened, but every write to it fails for lack of space. The command
    // therefore gets past opening its output and fails while writing. The link lends the device a
    // .mid name, because midi refuses other output types, as the out.wav case shows.
    std::filesystem::create_symlink("/dev/full", full_mid);
    // Each with a piece its message must hold, when there is one worth checking.
    const struct {
        // An empty `says` is found at position 0 of any text, so for those cases the check of the
        // message passes and the status, the single line and the missing file are what is tested.
        std::string args, says;
    } cases[] = {
        {"render " + temp_file("out.xyz"), ""},
        {"render " + wav + " --set bpm=abc", ""},
        {"render " + wav + " --set nosuch=1", ""},
        {"render " + wav + " --set bpm=1000", ""},
        {"render " + wav + " --set volume=2.5", ""},
        {"render " + wav + " --seconds -1", ""},
        {"render /nonexistent-dir/x.wav --seconds 1", ""},
        {"render " + wav + " --state -3", ""},
        {"inspect --time abc", ""},
        {"inspect --bogus", ""},
        {"nosuchcommand", ""},
        {"export-samples --dir /nonexistent-dir", ""},
        {"events --seconds -2", ""},
        {"midi " + temp_file("out.wav"), "tavix midi: unknown output type"},
        {"midi " + temp_file("out.mid") + " --seconds 86401", "tavix midi: --seconds"},
        {"midi " + temp_file("out.mid") + " --set tuning_index=16", "--set tuning_index"},
        {"midi /nonexistent-dir/x.mid --seconds 1", "tavix midi: cannot write"},
        {"midi " + full_mid + " --seconds 1", "full.mid' failed: No space left on device"},
        {"inspect --code 20000005CGRR00028C19EB00000000000000000000000000039M", ""},  // checksum
        {"render " + wav + " --code 20000005CGRR00028C19EB0000000000000000000000000039N", ""},
        {"inspect --code 20000005CGRR00028C19EB00000000000000000000000000039N --state 3", ""},
        {"export-samples --code UUU", ""},
        // No NaN or infinity gets through anywhere a number is read.
        {"events --seconds nan",
         "tavix events: --seconds: expected a number from 0 to 86400, got \"nan\""},
        {"inspect --events nan", "tavix inspect: --events: expected a number from 0 to 86400"},
        {"inspect --events inf", "--events"},
        {"soak --seconds nan", "tavix soak: --seconds: expected a number from 0.1 to 1000000"},
        {"soak --seconds -inf", "--seconds"},
        {"render " + wav + " --loudness 3", "tavix render: --loudness: expected a number from -70 to 0"},
        {"render " + wav + " --loudness nan", "--loudness"},
        {"render " + wav + " --seconds 0.2 --loudness -14", "no loudness"},
        {"render " + wav + " --seconds 5 --fade-out 6", "--fade-out"},
        {"--fade-after -1", "tavix: --fade-after: expected a number from 0 to 10080"},
        {"render " + wav + " --seconds nan",
         "tavix render: --seconds: expected a number from 0 to 1558264, got \"nan\""},
        {"render " + wav + " --seconds infinity", "--seconds"},
        {"events --seconds 86401", "--seconds"},
        // A value with a line break is shown escaped, on the one line.
        {"inspect --state '1\n2'",
         "--state: expected a whole number from 0 to 4294967295, got \"1\\n2\""},
        {"events --set 'bpm=120\n'", "--set bpm: expected a whole number from 10 to 999"},
        {"render '" + temp_file("a\nb.wav") + "' --set 'no\nsuch=1'",
         "unknown control \"no\\nsuch\""},
        {"'nosuch\ncommand'", ""},
        {"--state abc", "tavix: --state:"},
        {"inspect --code ''", "tavix inspect: --code: expected a song code, got \"\""},
        {"render " + wav + " --code ' '", "tavix render: --code: expected a song code"},
        // The parser's own refusals, in the same shape, with the nearest name of a slip.
        {"rendr x.wav", "tavix: unknown command \"rendr\" (did you mean render?)"},
        {"xyzzy", "tavix: unknown command \"xyzzy\" (commands: render, inspect, "},
        {"help evnts", "tavix help: unknown command \"evnts\" (did you mean events?)"},
        {"render " + wav + " --sceonds 3",
         "tavix render: unknown option \"--sceonds\" (did you mean --seconds?)"},
        {"inspect --tabels", "tavix inspect: unknown option \"--tabels\" (did you mean --tables?)"},
        {"--bogus", "tavix: unknown option \"--bogus\" (see 'tavix help')"},
        {"render", "tavix render: OUT: expected the output file (.wav or .flac), or - for standard output, got nothing"},
        {"render " + wav + " --seconds",
         "tavix render: --seconds: expected a value (S), got nothing"},
        {"render " + wav + " other.wav", "tavix render: unexpected argument \"other.wav\""},
        {"soak --seconds 1 --seconds 2", "tavix soak: --seconds: expected once, given 2 times"},
        // The stems' directory: missing, a file, one nothing can be written in, none.
        {"render " + wav + " --seconds 1 --stems /nonexistent-dir",
         "tavix render: --stems: cannot use '/nonexistent-dir': No such file or directory"},
        {"render " + wav + " --seconds 1 --stems /etc/hostname",
         "tavix render: --stems: '/etc/hostname' is not a directory"},
        {"render " + wav + " --seconds 1 --stems /proc",
         "tavix render: --stems: cannot write '/proc/"},
        {"render " + wav + " --seconds 1 --stems ''",
         "tavix render: --stems: expected a directory, got \"\""},
        {"inspect --state ''", "--state"},
        {"events --time ''", "--time"},
        {"inspect --state 0x100000000", "--state"},
        {"inspect --sections -1", "--sections: expected a whole number from 0 to 100000"},
        {"inspect --sections 2.5", "--sections"},
        {"soak --run 20", "--run: expected a whole number from 0 to 19"},
        {"soak --songs 5 --run 5", "--run: expected a whole number from 0 to 4"},
        {"soak --songs 0", "--songs: expected a whole number from 1 to 100000000"},
        {"soak --jobs 1025", "--jobs"},
        {"soak --seed -1", "--seed"},
    };
    for (const auto& c : cases) {
        const CommandResult r = run_tavix(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        // Must come before the line check: for an empty text size() - 1 wraps round to npos, which
        // is also what find returns when there is no line break, so silence would pass as one good
        // line.
        ASSERT_FALSE(r.err.empty()) << c.args;
        // The first line break must be the last character, which means one line and nothing after
        // it: "abc\n" has size 4 and its break at 3. A message without a break, or with two,
        // fails.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.args << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
        // Refused before any file is made.
        EXPECT_FALSE(std::filesystem::exists(wav)) << c.args;
    }
    // The midi case wrote through a link. If the command clears away its failed output, that must
    // not reach the device behind the link.
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
    // Removing a symbolic link takes away the link itself and not what it points to. If the link
    // is gone already, remove just returns false.
    std::filesystem::remove(full_mid);
    std::remove(wav.c_str());
}

// Blanks, a plus sign and either case of 0x read the same wherever a number is read.
TEST(Cli, EveryNumberReadsTheSameWrittenAnyWay) {
    // Each list holds spellings of one and the same request, the first being the reference: 0x64
    // is 100, 0x78 is 120 and 15e-1 is 1.5. The single quotes make the shell pass the blanks on as
    // part of the value, so it is the program that has to skip them.
    const std::vector<std::vector<std::string>> same = {
        {"--state 100", "--state 0x64", "--state 0X64", "--state ' +100'", "--state '+100 '"},
        {"--time 7 --set bpm=120", "--time +7 --set 'bpm= +120'", "--time 0x7 --set bpm=0X78",
         "--time 7 --set ' bpm =120'"},
        {"--events 1.5 --sections 2", "--events ' +1.5' --sections 0x2",
         "--events 15e-1 --sections +2"},
    };
    for (const auto& forms : same) {
        const CommandResult first = run_tavix("inspect " + forms[0]);
        ASSERT_EQ(first.status, 0) << forms[0] << ": " << first.err;
        for (size_t i = 1; i < forms.size(); ++i) {
            const CommandResult r = run_tavix("inspect " + forms[i]);
            EXPECT_EQ(r.status, 0) << forms[i] << ": " << r.err;
            // Compared inside EXPECT_TRUE, so a mismatch prints the two spellings and not two
            // whole snapshots.
            EXPECT_TRUE(r.out == first.out) << forms[i] << " differs from " << forms[0];
        }
    }
    // A run inside the series is taken.
    const CommandResult run = run_tavix("soak --songs 30 --run 29 --seconds 0.5");
    // Runs are counted from 0, so 29 is the last one of 30 songs and the highest number accepted.
    // The message must speak of 1 run: the option picks that run alone, not the series up to it.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("soak: 1 runs of 0.5 s passed"), std::string::npos) << run.out;
}

// Output lost on a full disk is a failure with one line that says so, from every command that
// prints.
TEST(Cli, AFullDiskIsAFailure) {
    // The directory really exists, so export-samples can write its own file and loses just the
    // line it prints.
    const std::string dir = temp_file("full");
    std::filesystem::create_directories(dir);
    std::vector<std::string> cases = {
        "inspect",
        "inspect --tables",
        "inspect --events 5 --sections 2",
        "events",
        "midi " + temp_file("full.mid") + " --seconds 1",
        "events --seconds 86400",  // stops at the first lost line, not after a day of music
        "export-samples --dir " + dir,
        "soak --songs 1 --seconds 1",
        "--help",
        "inspect --help",
    };
#ifdef TAVIX_HAVE_PLAYER
    // Added only when the build defines TAVIX_HAVE_PLAYER.
    cases.push_back("devices --audio-driver dummy");
#endif
    for (const std::string& args : cases) {
        // The shell sees the redirection at the end of the arguments: standard output goes to the
        // full device while standard error is still captured.
        const CommandResult r = run_tavix(args + " >/dev/full");
        EXPECT_EQ(r.status, 2) << args;
        // Works together with the next check: one line break is allowed in all, and the text
        // searched for ends with it, so the system's reason has to be the end of that one line.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << args << ": " << r.err;
        EXPECT_NE(r.err.find(": cannot write the output: No space left on device\n"),
                  std::string::npos)
            << args << ": " << r.err;
    }
    // Takes the directory away together with whatever export-samples put in it.
    std::filesystem::remove_all(dir);
}

// A trace of a day is written as it is played: memory does not grow with its length. Under a
// 1 GB limit of address space the whole trace reserved at once did not fit (it takes about
// 12 GB); here the reader stops after a part, and the command ends as its output closes.
TEST(Cli, LongTracesTakeLittleMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer maps terabytes of shadow memory: no address space limit";
#else
    // The single quote opened here is closed by each command below, before its pipe, so the limit
    // and the timeout hold for the program and not for head. ulimit -v counts in units of 1024
    // bytes, and && keeps the program from running without the limit. timeout ends a command that
    // goes on after its reader has left.
    const std::string limited =
        "sh -c 'ulimit -v 1000000 && timeout 60 " + std::string(TAVIX_BINARY);
    // A pipeline's status is that of its last command, here head, so it would say nothing about
    // the program. The lines that came through are counted instead.
    const CommandResult events = run_shell(limited + " events --seconds 86400' | head -n 3000");
    EXPECT_EQ(std::count(events.out.begin(), events.out.end(), '\n'), 3000) << events.err;
    // The cut after 300000 bytes falls inside the JSON, so it can't be parsed. The size shows that
    // enough arrived, and a search in the plain text shows that the event list had begun, with a
    // first entry that starts with 0.
    const CommandResult snap = run_shell(limited + " inspect --events 86400' | head -c 300000");
    EXPECT_EQ(snap.out.size(), 300000u) << snap.err;
    EXPECT_NE(snap.out.find("\n  \"events\": [\n    [\n      0,"), std::string::npos);
#endif
}

// Both formats must pass the same checks. A frame is one sample for each of the two channels, so 5
// s are 5 * 44100 = 220500 frames and not 441000.
TEST(Cli, RenderWritesTheExactLengthAsWavAndFlac) {
    for (const char* ext : {"wav", "flac"}) {
        const std::string path = temp_file(std::string("five.") + ext);
        const CommandResult r = run_tavix("render " + path + " --seconds 5 --state 1 --time 2");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");  // no progress when standard error is not a terminal
        // libsndfile wants the format field to be zero when a file is opened for reading; it then
        // finds the type from the file's content and fills in the rest.
        SF_INFO info{};
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr) << ext;
        EXPECT_EQ(info.frames, 5 * 44100);
        EXPECT_EQ(info.samplerate, 44100);
        EXPECT_EQ(info.channels, 2);
        // The format field also holds the container, which differs between WAV and FLAC. The mask
        // leaves just the sample encoding, so one check serves both.
        EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
        sf_close(f);
        std::remove(path.c_str());
    }
}

// The command picks the file's name itself, so the test learns it from the first line of the
// output, and also uses it to remove the file.
TEST(Cli, ExportSamplesPrintsThePathItWrote) {
    const std::string dir = std::filesystem::temp_directory_path().string();
    const CommandResult r = run_tavix("export-samples --state 5 --dir " + dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string path = r.out.substr(0, r.out.find('\n'));
    // rfind with position 0 can match at the very start only, which makes this a test for a
    // prefix: the path must begin with the directory that was asked for.
    EXPECT_EQ(path.rfind(dir, 0), 0u);
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
    std::filesystem::remove(path);
}

TEST(Cli, InspectPrintsTheSnapshot) {
    const CommandResult r = run_tavix("inspect --state 1 --time 2 --set count=100 --set tonic=3");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto snap = nlohmann::json::parse(r.out);
    EXPECT_EQ(snap["format"], 1);
    EXPECT_EQ(snap["input"]["state"], 1);
    EXPECT_EQ(snap["input"]["time"], 2);
    EXPECT_EQ(snap["input"]["controls"]["count"], 100);
    // The control is set by the short name "tonic" but listed here as "tonic_choice". The tonic
    // the song ends up with is a separate value, checked among the fields below.
    EXPECT_EQ(snap["input"]["controls"]["tonic_choice"], 3);
    const auto& cps = snap["checkpoints"];
    // An ASSERT, because the lines below index into the list, and indexing a const JSON array past
    // its end is undefined.
    ASSERT_GE(cps.size(), 5u);
    EXPECT_EQ(cps[0][0], "start");
    EXPECT_EQ(cps[0][1], 3);  // 1 + 2
    EXPECT_EQ(cps[1][0], "advance_section.draw");
    EXPECT_EQ(cps.back()[0], "start_stop");
    const auto& f = snap["fields"];
    EXPECT_EQ(f["tonic"], 3);
    // The number of steps in a bar belongs to the song, so the expected length is read from the
    // same snapshot.
    EXPECT_EQ(f["step_accents"].size(), static_cast<size_t>(f["bar_steps"].get<int>()));
    EXPECT_EQ(f["octave_freqs"].size(), 9u);
    EXPECT_EQ(f["scale_ratios"].size(), 8u);
    // The second value of a checkpoint is the random generator's state at that point, so the last
    // one must agree with the state the snapshot ends on.
    EXPECT_EQ(f["rng_state"], cps.back()[1]);
}

// The code on a song line brings the song back in inspect, render and events.
TEST(Cli, SongCodeOfASongLineReplaysTheSong) {
    const std::string song = "--state 1 --time 2 --set count=100 --set tonic=3 --set volume=90";
    // Zero seconds are enough, since just the first line, the one with the code, is used.
    const CommandResult events = run_tavix("events --seconds 0 " + song);
    ASSERT_EQ(events.status, 0) << events.err;
    const std::string line = events.out.substr(0, events.out.find('\n'));
    const size_t at = line.find(", code ");
    ASSERT_NE(at, std::string::npos) << line;
    // The text ", code " is 7 characters long, and everything after it is taken. The code must
    // therefore stay the last thing on the song line.
    const std::string code = line.substr(at + 7);

    const CommandResult original = run_tavix("inspect --sections 3 --tables " + song);
    const CommandResult replayed = run_tavix("inspect --sections 3 --tables --code " + code);
    ASSERT_EQ(replayed.status, 0) << replayed.err;
    auto a = nlohmann::json::parse(original.out);
    auto b = nlohmann::json::parse(replayed.out);
    EXPECT_EQ(b["input"]["code"], code);
    // Of the input the controls alone are compared: one run was given a state and a time, the
    // other a code. The parts worked out from the input must then agree completely.
    EXPECT_EQ(b["input"]["controls"], a["input"]["controls"]);
    for (const char* part : {"fields", "tables", "sections"})
        EXPECT_TRUE(a[part] == b[part]) << part;

    const std::string wav = temp_file("code.wav");
    const CommandResult render = run_tavix("render " + wav + " --seconds 1 --code " + code);
    ASSERT_EQ(render.status, 0) << render.err;
    // Compared as a whole: render prints the same song line as events, code included, and nothing
    // else on standard output.
    EXPECT_EQ(render.out, line + "\n");
    std::remove(wav.c_str());
}

}  // namespace

// ---- Loudness and fades, measured with ffmpeg's EBU R128 meter ----

struct R128 {
    // A value that isn't found stays NaN. Each comparison with NaN is false, so the checks on
    // loudness and peak then fail instead of passing on a made-up number.
    double integrated = NAN;
    double true_peak = NAN;
};

// ffmpeg decodes the file, sends it through the meter and throws the sound away. The meter reports
// on standard error, hence the 2>&1. The path stands in single quotes, so it must not contain one.
R128 ffmpeg_r128(const std::string& path) {
    const CommandResult r = run_shell("ffmpeg -hide_banner -nostats -i '" + path +
                                      "' -af ebur128=peak=true -f null - 2>&1");
    R128 m;
    // The meter also logs running values with the same "I:" label while it works. Searching from
    // the last "Summary:" on keeps those out.
    const size_t summary = r.out.rfind("Summary:");
    if (summary == std::string::npos) return m;
    const std::string s = r.out.substr(summary);
    const size_t i = s.find("I:");
    const size_t p = s.find("Peak:");
    // The offsets skip the labels, 2 characters for "I:" and 5 for "Peak:". atof passes over the
    // blanks and stops at the unit, so "I:   -14.0 LUFS" gives -14.0.
    if (i != std::string::npos) m.integrated = std::atof(s.c_str() + i + 2);
    if (p != std::string::npos) m.true_peak = std::atof(s.c_str() + p + 5);
    return m;
}

// Returns the samples interleaved, left then right. The buffer has room for two channels and the
// read counts in frames, so the file must be stereo. A file that can't be opened gives an empty
// vector, which the caller has to notice by its size.
std::vector<int16_t> read_samples(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    std::vector<int16_t> s;
    if (!f) return s;
    s.resize(static_cast<size_t>(info.frames) * 2);
    sf_readf_short(f, s.data(), info.frames);
    sf_close(f);
    return s;
}

TEST(Cli, RenderLoudnessMeetsTheTargetUnderTheCeiling) {
    if (run_shell("command -v ffmpeg").status != 0) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string path = temp_file("loud.flac");
    // A quiet song, a quieter one, and one turned up until it clips.
    const struct {
        std::string song;
        double target;
    } cases[] = {
        {"", -14.0},
        {"--state 12345", -16.0},
        {"--set volume=100 --set drum_mix=100 --set low_mix=100", -14.0},
    };
    for (const auto& c : cases) {
        // Rendered and measured on the spot, because the next render overwrites the same file.
        // These values appear just in the failure messages, to show where the song started from.
        const R128 plain = [&] {
            run_tavix("render " + path + " --seconds 40 " + c.song);
            return ffmpeg_r128(path);
        }();
        // std::to_string writes six decimals, so the option reads "-14.000000".
        const CommandResult r = run_tavix("render " + path + " --seconds 40 " + c.song +
                                          " --loudness " + std::to_string(c.target));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("LUFS"), std::string::npos) << r.err;
        const R128 m = ffmpeg_r128(path);
        EXPECT_NEAR(m.integrated, c.target, 0.5) << c.song << " (was " << plain.integrated << ")";
        // The true peak is estimated between the samples too and can lie above the largest sample,
        // so it has to come from the meter and not from the samples themselves.
        EXPECT_LE(m.true_peak, -1.0) << c.song << " (was " << plain.true_peak << ")";
    }
    std::remove(path.c_str());
}

TEST(Cli, RenderFadeOutEndsTheFileInSilence) {
    const std::string plain = temp_file("plain.wav"), faded = temp_file("faded.wav");
    ASSERT_EQ(run_tavix("render " + plain + " --seconds 12 --state 9").status, 0);
    const CommandResult r = run_tavix("render " + faded + " --seconds 12 --state 9 --fade-out 4");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<int16_t> a = read_samples(plain), b = read_samples(faded);
    ASSERT_EQ(a.size(), b.size());
    // Equal sizes alone would also hold for two files that could not be read. The fixed count,
    // 1058400 values for 12 s of stereo, rules that out before the iterators below rely on it.
    ASSERT_EQ(b.size(), 2u * 12 * 44100);
    // The fade takes the last 4 of 12 s, so it starts at 8 s: 2 * 8 * 44100 = 705600 in the
    // interleaved samples.
    const size_t fade_start = 2u * 8 * 44100;
    // Untouched before the fade, silent at its end, and the level falls second by second.
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + fade_start, b.begin()));
    EXPECT_TRUE(std::all_of(b.end() - 64, b.end(), [](int16_t s) { return s == 0; }));
    // The power of the faded sound over that of the plain one in the same span, so the music's own
    // loud and soft passages cancel out; half the amplitude gives 0.25. If the plain span were
    // silent, the result would be NaN and the check below would fail.
    const auto ratio = [&](size_t from, size_t to) {
        double pa = 0, pb = 0;
        for (size_t i = from; i < to; ++i) {
            pa += double(a[i]) * a[i];
            pb += double(b[i]) * b[i];
        }
        return pb / pa;
    };
    // Starting from 1 means that the first second of the fade must already be quieter than the
    // plain sound.
    double last = 1.0;
    for (int q = 0; q < 4; ++q) {
        // Each pass covers one second: q = 1 runs from 705600 + 88200 = 793800 up to 882000.
        const double now = ratio(fade_start + q * 2 * 44100, fade_start + (q + 1) * 2 * 44100);
        EXPECT_LT(now, last) << "second " << q;
        last = now;
    }
    // A fade of 4 s does not fit into 3 s of sound, so the command must refuse it.
    EXPECT_EQ(run_tavix("render " + faded + " --seconds 3 --fade-out 4").status, 2);
    std::remove(plain.c_str());
    std::remove(faded.c_str());
}
