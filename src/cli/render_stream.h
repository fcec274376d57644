// Rendering a song onto a pipe (standard output): WAV with the streaming length convention,
// FLAC or raw samples, for a set length or until the reader goes away.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/song_input.h"

namespace tavix::cli {

enum class StreamFormat { wav, flac, raw };

// "wav", "flac" or "raw"; false with `OPTION: expected one of wav, flac, raw, got "TEXT"`.
bool parse_stream_format(std::string_view option, std::string_view text, StreamFormat& out,
                         std::string& error);

// The 44-byte header of a 16-bit stereo 44100 Hz WAV stream of `frames` frames: the same bytes
// as a WAV file of that length, or, for a length that is unknown (negative) or outgrows 32-bit
// sizes, RIFF and data sizes of 0xFFFFFFFF, which readers of a pipe take as "up to the end".
std::array<unsigned char, 44> wav_stream_header(int64_t frames);

// Renders `frames` frames of the song (or without end when `frames` is negative) onto the
// descriptor `fd`, which need not seek. Song lines go to standard error, since the sound has
// standard output. Returns 0 when the length is done, when the reader closed the pipe (the
// write that met EPIPE ends the render, quietly) or, for an endless render, when SIGINT, SIGTERM
// or SIGHUP arrived; 128 + N when signal N stopped a render of a set length, with `error` saying
// how much was written; 2 with a one-line message when a write failed otherwise. Every stop
// comes between buffers, with the stream well formed up to there.
int render_to_stream(const SongInput& in, int64_t frames, StreamFormat format, int fd,
                     std::string& error);

}  // namespace tavix::cli
