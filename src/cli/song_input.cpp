/*
 * Turns command-line text into song inputs and builds an engine from them. Numbers pass through
 * one strict parser that demands the whole text be used, and its callers add their own range
 * checks; outputs of the two public parsers are written only on success. The engine builder then
 * applies either a song record or a state with panel values.
 */
#include "cli/song_input.h"

#include <cerrno>
#include <cstdlib>

namespace tavix::cli {

namespace {

bool parse_int(const std::string& text, long long& out) {
    if (text.empty()) return false;
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtoll reports overflow through errno but never clears it, so an old error would otherwise
    // reject a good number.
    errno = 0;
    // Without this choice of base, "010" could be read as octal; here it is 10. A bare "0x" falls
    // to base 10, stops at the x and fails the full-length test.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    out = std::strtoll(begin, &end, hex ? 16 : 10);
    return errno == 0 && end == begin + text.size();
}

}  // namespace

bool parse_u32(const std::string& text, uint32_t& out) {
    long long v = 0;
    if (text.empty() || text[0] == '-' || text[0] == '+' || !parse_int(text, v)) return false;
    // The negative test still matters after the sign test: strtoll skips leading blanks, so " -5"
    // gets this far.
    if (v < 0 || v > 0xffffffffLL) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

bool parse_set(const std::string& text, std::pair<ControlId, int32_t>& out, std::string& error) {
    const size_t eq = text.find('=');
    if (eq == std::string::npos) {
        error = "--set expects NAME=VALUE, got '" + text + "'";
        return false;
    }
    const std::string name = text.substr(0, eq);
    const std::string value = text.substr(eq + 1);
    const auto id = find_control(name);
    if (!id) {
        std::string names;
        for (int i = 0; i < kControlCount; ++i) {
            if (i) names += ", ";
            names += all_controls()[i].name;
        }
        error = "unknown control '" + name + "' (controls: " + names + ")";
        return false;
    }
    const ControlInfo& info = control_info(*id);
    long long v = 0;
    if (!parse_int(value, v) || value.rfind("0x", 0) == 0) {
        error = "value of " + std::string(info.name) + " must be a whole number, got '" + value + "'";
        return false;
    }
    if (v < info.min || v > info.max) {
        error = "value of " + std::string(info.name) + " must be in " + std::to_string(info.min) +
                ".." + std::to_string(info.max) + ", got " + value;
        return false;
    }
    out = {*id, static_cast<int32_t>(v)};
    return true;
}

std::unique_ptr<Engine> prepare_engine(const SongInput& in) {
    auto e = make_engine();
    // A song code takes precedence, and the state and panel values are then ignored.
    if (in.code) {
        apply_song_record(*e, *in.code);
        return e;
    }
    e->rng_state = in.state;
    for (const auto& [id, value] : in.sets) set_control(*e, id, value);
    return e;
}

}  // namespace tavix::cli
