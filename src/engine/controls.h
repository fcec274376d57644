// The panel values with their ranges, defaults and the targets derived from them.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace tavix {

struct Engine;

struct Controls {
    int32_t volume = 50;
    int32_t bpm = 99;
    int32_t vary = 0;
    int32_t swing = 0;
    int32_t count = 0;
    int32_t tuning_index = 9;
    int32_t temperament_choice = 0;
    int32_t tonic_choice = 12;
    int32_t scale_choice = 2;
    int32_t drum_mix = 75;
    int32_t low_mix = 75;

    // Targets derived when a value is set.
    float volume_gain = 4095.875f;
    float vary_amount = 0.0f;
    float swing_amount = 0.0f;
    float drum_gain = 0.75f;
    float low_gain = 0.75f;
};

// Panel rows in order; the values are the drag row numbers 1..11.
enum class ControlId : int {
    volume = 1,
    bpm,
    vary,
    swing,
    count,
    tuning_index,
    temperament_choice,
    tonic_choice,
    scale_choice,
    drum_mix,
    low_mix,
};
inline constexpr int kControlCount = 11;

struct ControlInfo {
    ControlId id;
    const char* name;   // the field name, also the command line name
    const char* alias;  // a shorter name accepted on the command line
    int32_t min;
    int32_t max;
    int32_t def;
    bool wraps;  // out-of-range values wrap around instead of clamping
};

// The eleven controls in panel order.
const ControlInfo& control_info(ControlId id);
const ControlInfo* all_controls();  // kControlCount entries
std::optional<ControlId> find_control(std::string_view name);

int32_t control_value(const Engine& e, ControlId id);

// Sets a control as a panel drag to `value` would: the value is clamped (or wrapped) into its
// range, stored, and its side effect runs (derived gain, tempo recomputation, swing...).
void set_control(Engine& e, ControlId id, int32_t value);

}  // namespace tavix
