// The filters' own tan: correctly rounded where it matters, the same bits in every lane and in
// the run over an array (which takes the angles in chunks and stages), and
// independent of which form of the C library's tan the processor gets; and its table, entry for
// entry what its generator prints.
#include "synth/filter_tan.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "synth/lanes.h"

namespace tavix {
namespace {

int64_t units_apart(double a, double b) {
    const int64_t d = static_cast<int64_t>(std::bit_cast<uint64_t>(a) - std::bit_cast<uint64_t>(b));
    return d < 0 ? -d : d;
}

extern "C" char** environ;

// Runs a program with the given arguments (no shell in between) and returns its standard output
// and exit status.
std::pair<std::string, int> run_program(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return {"", -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
    pid_t pid;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(pipe_fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(pipe_fds[0]);
    if (spawned != 0) return {out, -1};
    int status = 0;
    waitpid(pid, &status, 0);
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(FilterTan, TableIsWhatItsGeneratorPrints) {
    // The generator finds each tan(i/512) in exact arithmetic; every entry must have its bits.
    const auto [out, status] =
        run_program({"python3", std::string(TAVIX_SOURCE_DIR) + "/scripts/filter_tan_table.py"});
    ASSERT_EQ(status, 0) << "python3 scripts/filter_tan_table.py failed";
    const char* p = out.c_str();
    size_t i = 0;
    for (; *p != '\0'; ++i) {
        ASSERT_LT(i, std::size(tan_detail::kTable)) << "the generator prints more entries";
        char* end;
        while (*p == ' ' || *p == '{') ++p;
        const double hi = std::strtod(p, &end);
        ASSERT_EQ(std::strncmp(end, ", ", 2), 0) << "entry " << i;
        const double lo = std::strtod(end + 2, &end);
        ASSERT_EQ(std::strncmp(end, "},\n", 3), 0) << "entry " << i;
        p = end + 3;
        EXPECT_EQ(std::bit_cast<uint64_t>(hi), std::bit_cast<uint64_t>(tan_detail::kTable[i].hi))
            << "entry " << i << std::hexfloat << ": " << hi;
        EXPECT_EQ(std::bit_cast<uint64_t>(lo), std::bit_cast<uint64_t>(tan_detail::kTable[i].lo))
            << "entry " << i << std::hexfloat << ": " << lo;
    }
    EXPECT_EQ(i, std::size(tan_detail::kTable));
}

TEST(FilterTan, GivesTheCorrectlyRoundedValue) {
    // tan at 200-bit precision, rounded to double. The first rows are the ends of the range and
    // of the table's intervals; the last eight are angles where the C library's FMA form of tan
    // is one unit off, so a result that followed the library would fail them.
    struct Case {
        double x, tan;
    };
    const Case cases[] = {
        {0x1.5798ee2308c3ap-27, 0x1.5798ee2308c3ap-27},
        {0x1.0000000000000p-11, 0x1.0000015555577p-11},
        {0x1.ffffffffffff8p-11, 0x1.0000055555773p-10},
        {0x1.0000000000000p-10, 0x1.0000055555777p-10},
        {0x1.8000000000000p-9, 0x1.8000480010333p-9},
        {0x1.0000000000000p-1, 0x1.17b4f5bf3474ap-1},
        {0x1.921fb54442d18p-1, 0x1.fffffffffffffp-1},
        {0x1.0000000000000p+0, 0x1.8eb245cbee3a6p+0},
        {0x1.91c0000000000p+0, 0x1.565fccd411937p+9},
        {0x1.9200000000000p+0, 0x1.025b5db6e3313p+11},
        {0x1.91eb851eb851fp+0, 0x1.39f0ff737e7f3p+10},  // 1.57, the filters' limit
        {0x1.39ac4128fb09bp-2, 0x1.43ddd6eb11565p-2},
        {0x1.eadff1c4c5ab2p-2, 0x1.0a24912367e33p-1},
        {0x1.5fd772b92ef3dp-1, 0x1.a428d20ec6f79p-1},
        {0x1.8d3d6afb3b911p-1, 0x1.f652f9079f58ep-1},
        {0x1.ef27238638a64p-1, 0x1.733d0f2c727b1p+0},
        {0x1.7995408949135p+0, 0x1.4cc9a6390107dp+3},
        {0x1.75ebe9b50ae25p-3, 0x1.7a21f17ed921fp-3},
        {0x1.a4bfb7195627ep-1, 0x1.1356444bf4657p+0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(filter_tan(c.x), c.tan) << std::hexfloat << c.x;
        const lanes::f64x4 four = lanes::filter_tan(lanes::f64x4{c.x, c.x, c.x, c.x});
        EXPECT_EQ(four[3], c.tan) << std::hexfloat << c.x;
        double run[4] = {c.x, 0.5, c.x, 1.0};
        lanes::filter_tan_run(run, 4);
        EXPECT_EQ(run[2], c.tan) << std::hexfloat << c.x;
    }
}

TEST(FilterTan, LanesMatchTheSingleFormAndStayWithinOneUnitOfLongDouble) {
    uint64_t s = 0x2545f4914f6cdd1dull;
    int64_t differ_from_long_double = 0;
    constexpr int kAngles = 400000;
    // All the angles again as one run, which takes them in chunks and stages.
    std::vector<double> all(kAngles), expected(kAngles);
    for (int i = 0; i < kAngles; i += 4) {
        lanes::f64x4 x;
        for (int k = 0; k < 4; ++k) {
            s = s * 6364136223846793005ull + 1442695040888963407ull;
            const double unit = static_cast<double>(s >> 11) * 0x1p-53;
            // Most over the whole range, some among the smallest angles.
            x[k] = (i % 64 == 0) ? 1e-8 + unit * 1e-4 : 1e-8 + unit * (1.57 - 1e-8);
        }
        // Some groups of a slowly moving angle, mostly at one table entry.
        if (i % 12 == 4) {
            for (int k = 1; k < 4; ++k) x[k] = std::min(x[0] + k * 2e-4, 1.57);
        }
        const lanes::f64x4 four = lanes::filter_tan(x);
        double run[4] = {x[0], x[1], x[2], x[3]};
        lanes::filter_tan_run(run, 4);
        for (int k = 0; k < 4; ++k) {
            const double one = filter_tan(x[k]);
            all[i + k] = x[k];
            expected[i + k] = one;
            ASSERT_EQ(std::bit_cast<uint64_t>(one), std::bit_cast<uint64_t>(four[k]))
                << std::hexfloat << x[k];
            ASSERT_EQ(std::bit_cast<uint64_t>(one), std::bit_cast<uint64_t>(run[k]))
                << std::hexfloat << x[k];
            // tanl rounded twice is itself off by one unit now and then, never by more.
            const double reference = static_cast<double>(tanl(static_cast<long double>(x[k])));
            ASSERT_LE(units_apart(one, reference), 1) << std::hexfloat << x[k];
            if (one != reference) ++differ_from_long_double;
        }
    }
    EXPECT_LT(differ_from_long_double, kAngles / 1000);
    lanes::filter_tan_run(all.data(), kAngles);
    for (int i = 0; i < kAngles; ++i) {
        ASSERT_EQ(std::bit_cast<uint64_t>(all[i]), std::bit_cast<uint64_t>(expected[i])) << i;
    }
}

TEST(FilterTan, LeavesAnglesOutsideTheRangeToTheLibrary) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double outside[] = {-0.25, 1.5705, 3.0, -1e-9};
    for (double x : outside) EXPECT_EQ(filter_tan(x), std::tan(x)) << x;
    EXPECT_TRUE(std::isnan(filter_tan(nan)));
    EXPECT_TRUE(std::signbit(filter_tan(-0.0)));
    EXPECT_EQ(std::bit_cast<uint64_t>(filter_tan(0.0)), 0u);
    // A lane outside the range does not disturb the others.
    const lanes::f64x4 mixed = lanes::filter_tan(lanes::f64x4{0.5, -0.25, nan, 1.0});
    EXPECT_EQ(mixed[0], filter_tan(0.5));
    EXPECT_EQ(mixed[1], std::tan(-0.25));
    EXPECT_TRUE(std::isnan(mixed[2]));
    EXPECT_EQ(mixed[3], filter_tan(1.0));
    // The run over an array, whose length need not be a multiple of four.
    double run[8] = {0.5, -0.25, nan, 1.0, 3.0, 1e-8, 0.0, 0.0};
    lanes::filter_tan_run(run, 6);
    EXPECT_EQ(run[0], filter_tan(0.5));
    EXPECT_EQ(run[1], std::tan(-0.25));
    EXPECT_TRUE(std::isnan(run[2]));
    EXPECT_EQ(run[3], filter_tan(1.0));
    EXPECT_EQ(run[4], std::tan(3.0));
    EXPECT_EQ(run[5], filter_tan(1e-8));
    // A longer run, over more than one chunk, whose only angles outside the range lie past the
    // first chunk and in its last, partial group of four.
    std::vector<double> angles(152, 0.75);
    angles[70] = -0.25;
    angles[149] = 3.0;
    for (int i = 0; i < 150; ++i) {
        if (i != 70 && i != 149) angles[i] = 0.01 * (i + 1);
    }
    std::vector<double> tans = angles;
    lanes::filter_tan_run(tans.data(), 150);
    for (int i = 0; i < 150; ++i) {
        const double x = angles[i];
        const double want = (i == 70 || i == 149) ? std::tan(x) : filter_tan(x);
        EXPECT_EQ(std::bit_cast<uint64_t>(tans[i]), std::bit_cast<uint64_t>(want)) << i;
    }
}

}  // namespace
}  // namespace tavix
