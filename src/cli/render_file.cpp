/*
 * Renders a song offline into a sound file. render_to_file checks its arguments before it opens
 * the file, starts a fresh engine, then moves one buffer at a time from the engine to libsndfile
 * until the wanted number of frames is written. Song lines go to stdout and the progress bar to
 * stderr, so the two can be separated.
 */
#include "cli/render_file.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <vector>

#include "app/constants.h"
#include "app/song_line.h"
#include "app/transport.h"
#include "synth/render.h"

namespace tavix::cli {

int sound_format_for(const std::string& path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) return 0;
    std::string ext = path.substr(dot + 1);
    // tolower is undefined for negative values, which a plain char can hold, hence the unsigned
    // char.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == "wav") return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    if (ext == "flac") return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    return 0;
}

namespace {

void show_progress(int64_t done, int64_t total) {
    const int width = 40;
    const int filled = total > 0 ? static_cast<int>(width * done / total) : width;
    // The first precision cuts the row of # to `filled`, the second field pads the rest: 20 of 80
    // frames give 10 marks, 30 blanks and 25%. The row must be at least `width` long.
    std::fprintf(stderr, "\r[%.*s%*s] %3d%%", filled, "########################################",
                 width - filled, "", total > 0 ? static_cast<int>(100 * done / total) : 100);
    std::fflush(stderr);
}

}  // namespace

int render_to_file(const SongInput& in, double seconds, const std::string& path, bool progress,
                   std::string& error) {
    if (!(seconds >= 0.0) || !std::isfinite(seconds)) {
        error = "--seconds must be a number of seconds, 0 or more";
        return 2;
    }
    const int format = sound_format_for(path);
    if (format == 0) {
        error = "unknown output type for '" + path + "' (use .wav or .flac)";
        return 2;
    }
    SF_INFO info{};
    info.samplerate = kSampleRate;
    info.channels = 2;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        error = "cannot write '" + path + "': " + sf_strerror(nullptr);
        return 2;
    }

    auto engine = prepare_engine(in);
    start_stop(*engine, in.time);
    // Read after the start, so the first song is not reported a second time in the loop.
    uint32_t songs_reported = engine->song_count;
    std::printf("%s\n", song_line(*engine).c_str());

    const int64_t total = static_cast<int64_t>(std::llround(seconds * kSampleRate));
    const bool show = progress && isatty(STDERR_FILENO);
    // The engine writes little-endian 16-bit samples, this processor's own order, so it
    // renders straight into the samples handed to the file.
    static_assert(std::endian::native == std::endian::little);
    std::vector<int16_t> samples(kBufferFrames * 2);
    int64_t done = 0;
    int64_t last_shown = -1;
    while (done < total) {
        render_buffer(*engine, reinterpret_cast<uint8_t*>(samples.data()));
        // The engine renders whole buffers only; of the last one just the missing frames are
        // written.
        const int64_t frames = std::min<int64_t>(kBufferFrames, total - done);
        if (sf_writef_short(file, samples.data(), frames) != frames) {
            error = "writing '" + path + "' failed: " + sf_strerror(file);
            sf_close(file);
            return 2;
        }
        done += frames;
        if (engine->song_count != songs_reported) {
            songs_reported = engine->song_count;
            // The bar takes 47 columns, so 48 blanks wipe it before the song line is printed.
            if (show) std::fprintf(stderr, "\r%*s\r", 48, "");
            std::printf("%s\n", song_line(*engine).c_str());
            std::fflush(stdout);
        }
        // Redraws only when the whole percentage changes, not for every buffer.
        if (show && done * 100 / std::max<int64_t>(total, 1) != last_shown) {
            last_shown = done * 100 / std::max<int64_t>(total, 1);
            show_progress(done, total);
        }
    }
    if (show) std::fprintf(stderr, "\n");
    if (sf_close(file) != 0) {
        error = "closing '" + path + "' failed";
        return 2;
    }
    return 0;
}

}  // namespace tavix::cli
