// The command line's manners: help for every command, the version, names near a slip, and the
// trace of `events` across songs.
#include "cli/usage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/command.h"

namespace tavix {
namespace {

// The lookup gives back an empty string when no name is near enough. Here one edit is accepted
// ("sok" lacks one letter of "soak"), but "sk", two letters short of it, gets nothing, and neither
// does an empty word.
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
    // "--stem" is one letter short of "--stems" but two edits from "--set" (swap "te", drop "m"),
    // so the smaller distance has to win.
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
    // Drops the "Subcommands:" heading itself, which would otherwise be run as a command name.
    std::getline(lines, line);
    int seen = 0;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string name;
        // The first word of each non-blank line is taken as a command. The list therefore has to
        // end the help text with one command per line; a wrapped description would be run as a
        // command too.
        if (!(words >> name)) continue;
        const auto help = test::run_tavix("help " + name);
        EXPECT_EQ(help.status, 0) << name;
        EXPECT_NE(help.out.find("Usage: tavix " + name), std::string::npos) << name;
        EXPECT_EQ(help.out, test::run_tavix(name + " --help").out) << name;
        ++seen;
    }
    // Without this floor an empty list would pass, since the loop would check nothing.
    EXPECT_GE(seen, 6);
}

TEST(Usage, VersionNamesTheReleaseAndCommit) {
    const auto v = test::run_tavix("--version");
    EXPECT_EQ(v.status, 0);
    unsigned major = 0, minor = 0, patch = 0;
    int used = 0;
    // %n stores the number of characters read but is not counted in the result, so a full match
    // returns 3. The assertion stops the test before an unset offset is used.
    ASSERT_EQ(std::sscanf(v.out.c_str(), "tavix %u.%u.%u%n", &major, &minor, &patch, &used), 3)
        << v.out;
    const std::string rest = v.out.substr(static_cast<size_t>(used));
    const std::string commit = " (commit ";
    if (rest != "\n") {
        ASSERT_EQ(rest.rfind(commit, 0), 0u) << v.out;
        // The 2 is the closing ")\n". For " (commit abcdef0)\n", 18 characters with a prefix of 9,
        // this takes 18 - 9 - 2 = 7 digits.
        const std::string hex = rest.substr(commit.size(), rest.size() - commit.size() - 2);
        EXPECT_EQ(rest.substr(rest.size() - 2), ")\n") << v.out;
        EXPECT_GE(hex.size(), 7u) << v.out;
        EXPECT_LE(hex.size(), 40u) << v.out;
        EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << v.out;
    }
}

TEST(Usage, EventsShowEverySongAndWhoseBarsTheyAre) {
    // Fast steps: three songs in 150 s.
    const auto r = test::run_tavix("events --set bpm=400 --seconds 150");
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    unsigned song = 0;
    int songs = 0, events = 0;
    // "song N: ... code CODE" and "   12.3456 s   N.B:SS  voice ...".
    while (std::getline(lines, line)) {
        unsigned n = 0, whole = 0, bar = 0, step = 0;
        // Four digits and the terminating zero that %4[0-9] writes.
        char tenths[5] = {};
        if (std::sscanf(line.c_str(), "song %u:", &n) == 1) {
            EXPECT_NE(line.find(" code "), std::string::npos) << line;
            EXPECT_EQ(n, song + 1) << line;
            song = n;
            ++songs;
        } else {
            int used = 0;
            // A line that is no song header must parse as an event, so a blank or stray line ends
            // the test here.
            ASSERT_EQ(std::sscanf(line.c_str(), " %u.%4[0-9] s %u.%u:%2u%n", &whole, tenths, &n,
                                  &bar, &step, &used),
                      5)
                << line;
            // %4[0-9] also accepts fewer digits, so the exact width needs its own check.
            EXPECT_EQ(std::string(tenths).size(), 4u) << line;
            EXPECT_EQ(line.compare(static_cast<size_t>(used), 2, "  "), 0) << line;
            // An event carries the number of the song whose header came last.
            EXPECT_EQ(n, song) << line;
            ++events;
        }
    }
    EXPECT_GE(songs, 3);
    EXPECT_GT(events, 1000);
}

}  // namespace
}  // namespace tavix
