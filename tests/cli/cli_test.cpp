#include <gtest/gtest.h>
#include <sndfile.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace {

struct CommandResult {
    int status;
    std::string out;
    std::string err;
};

CommandResult run_tavix(const std::string& args) {
    const auto dir = std::filesystem::temp_directory_path();
    const std::string err_path = (dir / ("tavix_err_" + std::to_string(::getpid()))).string();
    const std::string cmd = std::string(TAVIX_BINARY) + " " + args + " 2>" + err_path;
    CommandResult r{};
    FILE* p = popen(cmd.c_str(), "r");
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (FILE* f = fopen(err_path.c_str(), "r")) {
        while ((n = fread(buf.data(), 1, buf.size(), f)) > 0) r.err.append(buf.data(), n);
        fclose(f);
    }
    std::remove(err_path.c_str());
    return r;
}

std::string temp_file(const std::string& name) {
    return (std::filesystem::temp_directory_path() /
            (std::to_string(::getpid()) + "_" + name))
        .string();
}

TEST(Cli, BadInputGivesOneLineAndStatusTwo) {
    const std::string wav = temp_file("bad.wav");
    const std::string cases[] = {
        "render " + temp_file("out.xyz"),
        "render " + wav + " --set bpm=abc",
        "render " + wav + " --set nosuch=1",
        "render " + wav + " --set bpm=1000",
        "render " + wav + " --set volume=2.5",
        "render " + wav + " --seconds -1",
        "render /nonexistent-dir/x.wav --seconds 1",
        "render " + wav + " --state -3",
        "inspect --time abc",
        "inspect --bogus",
        "nosuchcommand",
        "export-samples --dir /nonexistent-dir",
        "events --seconds -2",
        "inspect --code 20000005CGRR00028C19EB00000000000000000000000000039M",  // checksum
        "render " + wav + " --code 20000005CGRR00028C19EB0000000000000000000000000039N",
        "inspect --code 20000005CGRR00028C19EB00000000000000000000000000039N --state 3",
        "export-samples --code UUU",
    };
    for (const std::string& args : cases) {
        const CommandResult r = run_tavix(args);
        EXPECT_EQ(r.status, 2) << args;
        ASSERT_FALSE(r.err.empty()) << args;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << args << ": " << r.err;
    }
    std::remove(wav.c_str());
}

TEST(Cli, RenderWritesTheExactLengthAsWavAndFlac) {
    for (const char* ext : {"wav", "flac"}) {
        const std::string path = temp_file(std::string("five.") + ext);
        const CommandResult r = run_tavix("render " + path + " --seconds 5 --state 1 --time 2");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");  // no progress when standard error is not a terminal
        SF_INFO info{};
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr) << ext;
        EXPECT_EQ(info.frames, 5 * 44100);
        EXPECT_EQ(info.samplerate, 44100);
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
        sf_close(f);
        std::remove(path.c_str());
    }
}

TEST(Cli, ExportSamplesPrintsThePathItWrote) {
    const std::string dir = std::filesystem::temp_directory_path().string();
    const CommandResult r = run_tavix("export-samples --state 5 --dir " + dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string path = r.out.substr(0, r.out.find('\n'));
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
    EXPECT_EQ(snap["input"]["controls"]["tonic_choice"], 3);
    const auto& cps = snap["checkpoints"];
    ASSERT_GE(cps.size(), 5u);
    EXPECT_EQ(cps[0][0], "start");
    EXPECT_EQ(cps[0][1], 3);  // 1 + 2
    EXPECT_EQ(cps[1][0], "advance_section.draw");
    EXPECT_EQ(cps.back()[0], "start_stop");
    const auto& f = snap["fields"];
    EXPECT_EQ(f["tonic"], 3);
    EXPECT_EQ(f["step_accents"].size(), static_cast<size_t>(f["bar_steps"].get<int>()));
    EXPECT_EQ(f["octave_freqs"].size(), 9u);
    EXPECT_EQ(f["scale_ratios"].size(), 8u);
    EXPECT_EQ(f["rng_state"], cps.back()[1]);
}

// The code on a song line brings the song back in inspect, render and events.
TEST(Cli, SongCodeOfASongLineReplaysTheSong) {
    const std::string song = "--state 1 --time 2 --set count=100 --set tonic=3 --set volume=90";
    const CommandResult events = run_tavix("events --seconds 0 " + song);
    ASSERT_EQ(events.status, 0) << events.err;
    const std::string line = events.out.substr(0, events.out.find('\n'));
    const size_t at = line.find(", code ");
    ASSERT_NE(at, std::string::npos) << line;
    const std::string code = line.substr(at + 7);

    const CommandResult original = run_tavix("inspect --sections 3 --tables " + song);
    const CommandResult replayed = run_tavix("inspect --sections 3 --tables --code " + code);
    ASSERT_EQ(replayed.status, 0) << replayed.err;
    auto a = nlohmann::json::parse(original.out);
    auto b = nlohmann::json::parse(replayed.out);
    EXPECT_EQ(b["input"]["code"], code);
    EXPECT_EQ(b["input"]["controls"], a["input"]["controls"]);
    for (const char* part : {"fields", "tables", "sections"}) EXPECT_TRUE(a[part] == b[part]) << part;

    const std::string wav = temp_file("code.wav");
    const CommandResult render = run_tavix("render " + wav + " --seconds 1 --code " + code);
    ASSERT_EQ(render.status, 0) << render.err;
    EXPECT_EQ(render.out, line + "\n");
    std::remove(wav.c_str());
}

}  // namespace
