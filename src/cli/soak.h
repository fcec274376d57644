// The soak: many songs from random states, panel values and key actions, with every buffer
// checked for faults.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/song_input.h"

namespace tavix::cli {

struct SoakOptions {
    int songs = 20;
    double seconds = 60.0;
    int jobs = 0;  // 0: one per core
    uint32_t seed = 1;
    int run = -1;  // only this run of the series, to reproduce a failure
};

struct SoakAction {
    enum Kind { kStartStop, kHold, kPause, kSet };
    int64_t buffer;  // applied before this buffer is rendered
    Kind kind;
    ControlId id;
    int32_t value;
};

struct SoakRun {
    uint32_t index;
    SongInput input;
    std::vector<SoakAction> actions;
};

struct SoakFailure {
    std::string what;
    int64_t sample;
};

// The run `index` of the series drawn from `seed`.
SoakRun make_soak_run(uint32_t seed, uint32_t index, double seconds);

// Renders one run and checks every buffer; the first failure, if any.
std::optional<SoakFailure> soak_one(const SoakRun& run, double seconds);

// A readable description of a run's inputs and actions.
std::string describe_run(const SoakRun& run);

// Runs the series; prints a summary, or the reproduction of the first failure. Returns the exit
// status: 0 when every run passed, 1 otherwise.
int run_soak(const SoakOptions& options);

}  // namespace tavix::cli
