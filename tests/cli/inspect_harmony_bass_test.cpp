/*
 * Runs the built program's inspect command as a child process and checks the JSON it prints. The
 * helper starts the command, collects its output and parses it. The test then takes array sizes,
 * field names, the bass wavetable and the checkpoint order from that one result, so its checks all
 * describe the same song.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

// Reads the pipe until fread returns 0 and only then closes it, so the command has finished
// writing when pclose reports its exit status. Text that isn't JSON makes parse throw, which fails
// the test.
nlohmann::json inspect(const std::string& args) {
    const std::string cmd = std::string(TAVIX_BINARY) + " inspect " + args;
    FILE* p = popen(cmd.c_str(), "r");
    EXPECT_NE(p, nullptr);
    std::string text;
    char buf[4096];
    size_t n = 0;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    EXPECT_EQ(pclose(p), 0);
    return nlohmann::json::parse(text);
}

TEST(InspectHarmonyBass, FieldsTablesAndCheckpoints) {
    const nlohmann::json snap = inspect("--state 1 --tables");
    const nlohmann::json& f = snap["fields"];
    const size_t steps = f["pattern_steps"].get<size_t>();
    ASSERT_EQ(f["chord_rows"].size(), 4u);
    for (const auto& row : f["chord_rows"]) EXPECT_EQ(row.size(), steps);
    EXPECT_EQ(f["chord_sequence"].size(), 4u);
    EXPECT_EQ(f["bass_steps"].size(), steps);
    EXPECT_EQ(f["bass_offsets"].size(), steps);
    EXPECT_EQ(f["reverb_tap_delay"].size(), 4u);
    EXPECT_EQ(f["reverb_allpass_gain"].size(), 6u);
    for (const char* name :
         {"bass_cutoff",         "bass_resonance",    "bass_env_depth",     "bass_filter_decay",
          "bass_keytrack",       "bass_attack",       "bass_decay",         "bass_release",
          "bass_gate_fraction",  "reverb_hp_coeff",   "reverb_loop_coeff",  "reverb_pre_delay",
          "reverb_tank_coeff",   "reverb_cross_left", "reverb_cross_right", "reverb_out_gain",
          "reverb_layout",       "lead_delay_base",   "lead_delay_lfo_inc", "lead_delay_depth",
          "lead_delay_feedback", "lead_delay_spread", "lead_delay_on",      "chord_delay_base",
          "chord_delay_depth",   "chord_delay_on"}) {
        EXPECT_TRUE(f.contains(name)) << name;
    }
    EXPECT_EQ(f["reverb_layout"], 1);  // one design since the load value 0
    // 513 entries are 512 positions and a repeat of the first, so code that reads entry i and i +
    // 1 needs no wrap at i = 511.
    EXPECT_EQ(snap["tables"]["bass_wave"].size(), 513u);
    EXPECT_EQ(snap["tables"]["bass_wave"][512], snap["tables"]["bass_wave"][0]);

    // The checkpoints of these operations, in their order.
    std::vector<std::string> names;
    for (const auto& c : snap["checkpoints"]) names.push_back(c[0].get<std::string>());
    const std::vector<std::string> wanted = {
        "make_chord_row.0", "make_chord_row.1", "make_chord_row.2",  "make_chord_row.3",
        "design_bass",      "design_reverb",    "design_lead_delay", "design_chord_delay"};
    // Counts the wanted names met so far and moves on only at the next expected one, so other
    // checkpoints may lie between. If design_reverb came before design_bass, the count would stop
    // at 5 instead of 8.
    size_t at = 0;
    for (const std::string& n : names) {
        if (at < wanted.size() && n == wanted[at]) ++at;
    }
    EXPECT_EQ(at, wanted.size());
}

}  // namespace
