// Fuzz target: the song-code parser alone. Every input is read as it is, then sealed with a
// correct checksum, then made into a code of the right length as well. A code taken must be the one
// its record encodes to (in the plain form) and carry only finite clap bins; a refusal must give a
// one-line reason.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "code_text.h"
#include "front/song_code.h"

namespace {

[[noreturn]] void fault(const char* what, std::string_view text) {
    std::fprintf(stderr, "fault: %s\ncode: %.*s\n", what, static_cast<int>(text.size()),
                 text.data());
    std::abort();
}

void check(std::string_view text) {
    tavix::SongRecord record;
    std::string error;
    if (!tavix::parse_song_code(text, record, error)) {
        if (error.empty() || error.find('\n') != std::string::npos) fault("bad reason", text);
        return;
    }
    if (!error.empty()) fault("a reason given for a code taken", text);
    if (record.has_clap_bins) {
        for (float v : record.clap_bins) {
            if (!std::isfinite(v)) fault("a clap bin that is not finite", text);
        }
    }
    const std::string again = tavix::encode_song_code(record);
    if (again.empty()) fault("a record taken that does not encode", text);
    if (again != tavix::fuzz::plain_code(text)) fault("another code for the same record", text);
    tavix::SongRecord second;
    if (!tavix::parse_song_code(again, second, error)) fault("its own code refused", text);
    if (tavix::encode_song_code(second) != again) fault("the code changes when read again", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check(text);
    const std::string sealed = tavix::fuzz::sealed_code(text);
    if (!sealed.empty()) check(sealed);
    const std::string fitted = tavix::fuzz::fitted_code(text);
    if (!fitted.empty() && fitted != sealed) check(fitted);
    return 0;
}
