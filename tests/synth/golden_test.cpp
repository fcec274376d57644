// Golden fingerprints: the SHA-256 of the first 60 s of 16-bit output for fixed inputs, so that
// every change of the sound is deliberate. After an intended change, run
//   TAVIX_PRINT_GOLDEN=1 build/tavix_tests --gtest_filter='Golden*'
// and paste the printed lines into tests/data/golden.txt.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "arrange/play.h"
#include "engine/constants.h"
#include "engine/transport.h"
#include "support/engines.h"
#include "support/sha256.h"

namespace tavix {
namespace {

struct GoldenInput {
    const char* name;
    uint32_t state;
    uint32_t time;
    std::vector<std::pair<ControlId, int32_t>> sets;
};

std::string fingerprint(const GoldenInput& g) {
    auto e = test::song_engine(g.state, g.sets);
    start_stop(*e, g.time);
    std::vector<uint8_t> out(kBufferBytes);
    test::Sha256 sha;
    int64_t left = 60LL * kSampleRate;
    while (left > 0) {
        render_buffer(*e, out.data());
        const int64_t frames = std::min<int64_t>(left, kBufferFrames);
        sha.update(out.data(), static_cast<size_t>(frames * 4));
        left -= frames;
    }
    return sha.hex_digest();
}

std::map<std::string, std::string> load_golden() {
    std::map<std::string, std::string> golden;
    std::ifstream f(std::string(TAVIX_SOURCE_DIR) + "/tests/data/golden.txt");
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string name, hash;
        words >> name >> hash;
        golden[name] = hash;
    }
    return golden;
}

TEST(Golden, FingerprintsOfFixedInputsHold) {
    const GoldenInput inputs[] = {
        {"default", 4294965948u, 0u, {}},
        {"state1_time2", 1u, 2u, {}},
        {"odd_meter_swing",
         123456789u,
         1700000000u,
         {{ControlId::count, 100},
          {ControlId::swing, 60},
          {ControlId::vary, 50},
          {ControlId::bpm, 131},
          {ControlId::scale_choice, 4}}},
        // A song whose filters once sounded different where the C library's tan has no FMA
        // form; the plain-forms run of these fingerprints keeps that from coming back.
        {"state1222_vary_count", 1222u, 0u, {{ControlId::vary, 10}, {ControlId::count, 70}}},
    };
    const auto golden = load_golden();
    const bool print = std::getenv("TAVIX_PRINT_GOLDEN") != nullptr;
    for (const GoldenInput& g : inputs) {
        const std::string hash = fingerprint(g);
        if (print) std::printf("%s %s\n", g.name, hash.c_str());
        const auto it = golden.find(g.name);
        if (it == golden.end()) {
            ADD_FAILURE() << "no golden fingerprint for " << g.name;
        } else {
            EXPECT_EQ(hash, it->second) << g.name;
        }
    }
}

}  // namespace
}  // namespace tavix
