// What the subcommands take to reproduce a song: the random state, the calendar time of the
// start and the panel values, applied in the order given.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/controls.h"
#include "engine/engine.h"
#include "front/song_code.h"
#include "ui/visualiser.h"

namespace tavix::cli {

struct SongInput {
    uint32_t state = kRngLoadState;
    uint32_t time = 0;
    std::vector<std::pair<ControlId, int32_t>> sets;
    // A song code instead of the three above: the state is its start state and the time 0.
    std::optional<SongRecord> code;
    std::string code_text;
};

// Parses "NAME=VALUE" for a panel control (blanks around the name and the value ignored). The
// value must be a whole number inside the control's range. On failure returns false and sets
// `error` to a one-line message.
bool parse_set(std::string_view text, std::pair<ControlId, int32_t>& out, std::string& error);

// A fresh engine with the controls applied and the random state set (or the song code's record
// applied), not yet started.
std::unique_ptr<Engine> prepare_engine(const SongInput& in);

// The visuals that go with it (a song code's visual inputs applied), for the song codes and the
// visual targets; a VisualsObserver attached to the engine keeps them with its songs.
Visuals prepare_visuals(const SongInput& in);

}  // namespace tavix::cli
