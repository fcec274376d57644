// The command line's manners: help for every command, the version, names near a slip, and the
// trace of `events` across songs.
#include "cli/usage.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/command.h"

namespace tavix {
namespace {

TEST(Usage, NearestNameTakesSlipsAndNothingFarther) {
    EXPECT_EQ(cli::edit_distance("seconds", "sceonds"), 1);  // a swap is one edit
    EXPECT_EQ(cli::edit_distance("", "arp"), 3);
    EXPECT_EQ(cli::edit_distance("render", "render"), 0);
    const std::vector<std::string> commands = {"render", "inspect", "events", "soak", "devices"};
    const struct {
        const char* typed;
        const char* near;
    } cases[] = {
        {"rendr", "render"}, {"redner", "render"}, {"evnets", "events"}, {"sok", "soak"},
        {"seak", "soak"},    {"sk", ""},           {"play", ""},         {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(cli::nearest_name(c.typed, commands), c.near) << c.typed;
    const std::vector<std::string> options = {"--seconds", "--state", "--set", "--stems"};
    EXPECT_EQ(cli::nearest_name("--secnods", options), "--seconds");
    EXPECT_EQ(cli::nearest_name("--stem", options), "--stems");
    EXPECT_EQ(cli::nearest_name("--volume", options), "");
}

TEST(Usage, HelpOfACommandIsItsHelpOption) {
    const auto all = test::run_tavix("help");
    ASSERT_EQ(all.status, 0);
    EXPECT_EQ(all.out, test::run_tavix("--help").out);
    // Every subcommand the help lists, whoever added it.
    std::istringstream lines(all.out.substr(all.out.find("Subcommands:")));
    std::string line;
    std::getline(lines, line);
    int seen = 0;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string name;
        if (!(words >> name)) continue;
        const auto help = test::run_tavix("help " + name);
        EXPECT_EQ(help.status, 0) << name;
        EXPECT_NE(help.out.find("Usage: tavix " + name), std::string::npos) << name;
        EXPECT_EQ(help.out, test::run_tavix(name + " --help").out) << name;
        ++seen;
    }
    EXPECT_GE(seen, 6);
}

TEST(Usage, VersionNamesTheReleaseAndCommit) {
    const auto v = test::run_tavix("--version");
    EXPECT_EQ(v.status, 0);
    EXPECT_TRUE(std::regex_match(v.out, std::regex("tavix [0-9]+\\.[0-9]+\\.[0-9]+"
                                                   "( \\(commit [0-9a-f]{7,40}\\))?\n")))
        << v.out;
}

TEST(Usage, EventsShowEverySongAndWhoseBarsTheyAre) {
    // Fast steps: three songs in 150 s.
    const auto r = test::run_tavix("events --set bpm=400 --seconds 150");
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    unsigned song = 0;
    int songs = 0, events = 0;
    const std::regex song_line("song ([0-9]+): .* code [0-9A-Z]+");
    const std::regex event_line(" *[0-9]+\\.[0-9]{4} s +([0-9]+)\\.[0-9]+:[0-9]{2}  .*");
    while (std::getline(lines, line)) {
        std::smatch m;
        if (std::regex_match(line, m, song_line)) {
            EXPECT_EQ(std::stoul(m[1]), song + 1) << line;
            song = static_cast<unsigned>(std::stoul(m[1]));
            ++songs;
        } else {
            ASSERT_TRUE(std::regex_match(line, m, event_line)) << line;
            EXPECT_EQ(std::stoul(m[1]), song) << line;
            ++events;
        }
    }
    EXPECT_GE(songs, 3);
    EXPECT_GT(events, 1000);
}

}  // namespace
}  // namespace tavix
