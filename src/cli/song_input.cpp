/*
 * Turns --set texts into control values, and a SongInput into an engine and its visuals. A song
 * code takes precedence in both prepare functions; the start itself, with in.time, is left to the
 * caller.
 */
#include "cli/song_input.h"

#include "cli/numbers.h"

namespace tavix::cli {

bool parse_set(std::string_view text, std::pair<ControlId, int32_t>& out, std::string& error) {
    // Splits at the first '='; a later one stays in the value text. `out` is written only once the
    // value has parsed.
    const size_t eq = text.find('=');
    if (eq == std::string_view::npos) {
        error = "--set: expected NAME=VALUE, got " + quote_value(text);
        return false;
    }
    const std::string_view name = trim_blanks(text.substr(0, eq));
    const auto id = find_control(name);
    if (!id) {
        std::string names;
        for (int i = 0; i < kControlCount; ++i) {
            if (i) names += ", ";
            names += all_controls()[i].name;
        }
        error = "--set: unknown control " + quote_value(name) + " (controls: " + names + ")";
        return false;
    }
    const ControlInfo& info = control_info(*id);
    int32_t v = 0;
    if (!parse_whole("--set " + std::string(name), text.substr(eq + 1), info.min, info.max,
                     v, error)) {
        return false;
    }
    out = {*id, v};
    return true;
}

std::unique_ptr<Engine> prepare_engine(const SongInput& in) {
    auto e = make_engine();
    // The early return leaves in.state and in.sets unused.
    if (in.code) {
        apply_song_record(*e, *in.code);
        return e;
    }
    e->rng_state = in.state;
    // Applied in list order, so a control given twice is set twice, the later value last.
    for (const auto& [id, value] : in.sets) set_control(*e, id, value);
    return e;
}

Visuals prepare_visuals(const SongInput& in) {
    Visuals v;
    if (in.code) apply_song_visuals(v, in.code->visuals);
    return v;
}

}  // namespace tavix::cli
