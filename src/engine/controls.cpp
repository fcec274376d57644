/*
 * Keeps the panel values in range and passes each change on to what depends on it. A name is
 * looked up in one static table, whose row gives the limits; set_control fits the value to them,
 * stores it in the engine, then refreshes the derived gain or runs the tempo, echo or swing
 * updates. Writing a Controls field directly skips those later steps.
 */
#include "engine/controls.h"

#include "design/echo_design.h"
#include "engine/engine.h"
#include "music/tempo.h"

namespace tavix {

namespace {

// Rows must follow the enum order, because control_info indexes by id - 1. The defaults repeat the
// initialisers in Controls, which are what a new engine starts from, so change both together.
const ControlInfo kControls[kControlCount] = {
    {ControlId::volume, "volume", "volume", 0, 100, 50, false},
    {ControlId::bpm, "bpm", "bpm", 10, 999, 99, false},
    {ControlId::vary, "vary", "vary", 0, 100, 0, false},
    {ControlId::swing, "swing", "swing", 0, 100, 0, false},
    {ControlId::count, "count", "count", 0, 100, 0, false},
    {ControlId::tuning_index, "tuning_index", "tuning", 0, 15, 9, false},
    {ControlId::temperament_choice, "temperament_choice", "temperament", 0, 9, 0, true},
    {ControlId::tonic_choice, "tonic_choice", "tonic", 0, 12, 12, true},
    {ControlId::scale_choice, "scale_choice", "scale", 0, 32, 2, true},
    {ControlId::drum_mix, "drum_mix", "drum", 0, 100, 75, false},
    {ControlId::low_mix, "low_mix", "low", 0, 100, 75, false},
};

int32_t* control_field(Controls& c, ControlId id) {
    switch (id) {
        case ControlId::volume: return &c.volume;
        case ControlId::bpm: return &c.bpm;
        case ControlId::vary: return &c.vary;
        case ControlId::swing: return &c.swing;
        case ControlId::count: return &c.count;
        case ControlId::tuning_index: return &c.tuning_index;
        case ControlId::temperament_choice: return &c.temperament_choice;
        case ControlId::tonic_choice: return &c.tonic_choice;
        case ControlId::scale_choice: return &c.scale_choice;
        case ControlId::drum_mix: return &c.drum_mix;
        case ControlId::low_mix: return &c.low_mix;
    }
    // Reached only by an id outside the enum.
    return &c.volume;
}

int32_t fit_range(const ControlInfo& info, int32_t v) {
    if (info.wraps) {
        // Both ends count, so a tonic range of 0 to 12 has span 13: 13 wraps to 0 and -1 to 12.
        const int32_t span = info.max - info.min + 1;
        while (v < info.min) v += span;
        while (v > info.max) v -= span;
        return v;
    }
    if (v < info.min) return info.min;
    if (v > info.max) return info.max;
    return v;
}

}  // namespace

// The id must be one of the enum's values 1 to 11; the index is not checked.
const ControlInfo& control_info(ControlId id) { return kControls[static_cast<int>(id) - 1]; }

const ControlInfo* all_controls() { return kControls; }

std::optional<ControlId> find_control(std::string_view name) {
    for (const ControlInfo& info : kControls) {
        // The match is exact and case-sensitive, on either the full name or the alias.
        if (name == info.name || name == info.alias) return info.id;
    }
    return std::nullopt;
}

int32_t control_value(const Engine& e, ControlId id) {
    // The cast lets a const engine share control_field; the pointer is only read through.
    return *control_field(const_cast<Controls&>(e.controls), id);
}

void set_control(Engine& e, ControlId id, int32_t value) {
    Controls& c = e.controls;
    const int32_t v = fit_range(control_info(id), value);
    *control_field(c, id) = v;
    // The functions called below receive only the engine, so the new value has to be stored before
    // this point.
    switch (id) {
        case ControlId::volume:
            // 50 gives 4095.875, the initial volume_gain in Controls, and 100 gives 8191.75.
            c.volume_gain = v == 0 ? 0.0f : static_cast<float>(v * 8191.75 * 0.01);
            break;
        case ControlId::bpm:
            update_tempo(e);
            retime_lead_echo(e);
            retime_arp_echo(e);
            retime_chord_echo(e);
            break;
        case ControlId::vary:
            c.vary_amount = static_cast<float>(v * 0.011);
            break;
        case ControlId::swing:
            // Full swing is 0.5; it is set before apply_swing, which is not handed the amount.
            c.swing_amount = static_cast<float>(v * 0.005);
            apply_swing(e);
            break;
        case ControlId::drum_mix:
            c.drum_gain = static_cast<float>(v * 0.01);
            break;
        case ControlId::low_mix:
            c.low_gain = static_cast<float>(v * 0.01);
            break;
        // The remaining controls are only stored. Tonic and scale choices are not copied from here
        // into e.tuning or e.scale, as make_engine does at start-up.
        default:
            break;
    }
}

}  // namespace tavix
