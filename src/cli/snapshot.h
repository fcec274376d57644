// The song snapshot: the JSON that `tavix inspect` prints.
#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>

#include "cli/output.h"
#include "cli/song_input.h"
#include "engine/engine.h"
#include "ui/visualiser.h"

namespace tavix::cli {

using Json = nlohmann::ordered_json;

struct SnapshotOptions {
    bool tables = false;
    int sections = 0;  // entries to record after the snapshot, one per advance_section
    double events_seconds = -1.0;  // when 0 or more: record the conductor's events
};

// Runs the song input (controls, state, one start) on a fresh engine and describes the result.
Json make_snapshot(const SongInput& in, const SnapshotOptions& options);

// Prints the same snapshot as make_snapshot(in, options).dump(2) and a newline, with the events
// written as they are played, so that a trace of any length takes little memory. False when
// the output failed.
bool print_snapshot(const SongInput& in, const SnapshotOptions& options, Output& out);

// Number formatting of the snapshot: floats with 9 significant digits, doubles with 17.
Json json_float(float v);
Json json_double(double v);
Json json_floats(const float* v, size_t n);
Json json_ints(const int32_t* v, size_t n);

// The fields of each subsystem, by their names (the core's with the visuals' targets). `tables`
// is null unless tables were asked for.
void add_core_fields(const Engine& e, const Visuals& visuals, Json& fields);
void add_drum_fields(const Engine& e, Json& fields, Json* tables);
void add_harmony_bass_fields(const Engine& e, Json& fields, Json* tables);
void add_lead_melody_fields(const Engine& e, Json& fields, Json* tables);
void add_arp_chord_fields(const Engine& e, Json& fields, Json* tables);

}  // namespace tavix::cli
