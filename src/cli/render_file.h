// Offline rendering of a song into a sound file.
#pragma once
#include <sndfile.h>

#include <cstdint>
#include <string>

#include "cli/render_effects.h"
#include "cli/song_input.h"

namespace tavix::cli {

// The longest render, in whole seconds. A FLAC stream header counts the frames in 36 bits, so a
// FLAC file holds at most 2^36 frames (1558264.8 s, about 18 days); WAV renders share the limit.
inline constexpr int64_t kMaxRenderSeconds = 1558264;

// A plain WAV file's sizes are 32-bit: its header and data must stay within 2^32 - 1 bytes.
// A longer render is written as RF64, whose header is larger.
inline constexpr int64_t kWavHeaderBytes = 44;
inline constexpr int64_t kRf64HeaderBytes = 112;
inline constexpr int64_t kMaxPlainWavFrames = (0xffffffffLL - kWavHeaderBytes) / 4;

// Renders `seconds` of the song to `path` (16-bit stereo 44100 Hz, WAV or FLAC by extension).
// On a terminal, `progress` shows the part done and the time left on standard error.
// Returns 0; or 2 with a one-line message in `error` (nothing is left at `path` when a write
// fails); or 128 + N when signal N (SIGINT, SIGTERM or SIGHUP) stopped the render after the
// buffer in hand, with the file closed and `error` telling how much it holds.
// With a `stems_dir`, the stems go there too (stem_files.h), named by the first song's code;
// the file at `path` has the same bytes as without.
int render_to_file(const SongInput& in, double seconds, const std::string& path, bool progress,
                   std::string& error, const std::string& stems_dir = "");

// The same through `effects`: the loudness is found by measuring passes over the render
// before the file is written (the render is the same every time), and said on standard error
// as measured on the file's samples. Stems take no effects (refused with exit 2).
int render_to_file(const SongInput& in, double seconds, const std::string& path, bool progress,
                   const RenderEffects& effects, std::string& error,
                   const std::string& stems_dir = "");

// The frames of a render of `seconds`, or -1 when that is not a length from 0 to
// kMaxRenderSeconds (NaN included).
int64_t render_frames(double seconds);

// The output format for a file name: a libsndfile format code, or 0 when unknown.
int sound_format_for(const std::string& path);

// The size of the WAV file of a render of `frames` frames, header included.
int64_t wav_file_bytes(int64_t frames);

// A size for a message: "12 kB", "3.4 MB", "5.6 GB".
std::string size_text(double bytes);

// A stem's format: 32-bit float WAV, RF64 past the plain file's sizes.
inline constexpr int kStemFormat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
inline constexpr int64_t kFloatWavHeaderBytes = 88;  // with the fact and peak chunks
inline constexpr int64_t kMaxPlainFloatWavFrames = (0xffffffffLL - kFloatWavHeaderBytes) / 8;

// Where a SoundWriter puts its bytes: a file, or in tests a stand-in. Each call returns what
// its POSIX counterpart returns and keeps the errno of the first failure in `error`.
class ByteSink {
  public:
    virtual ~ByteSink() = default;
    virtual int64_t length() = 0;
    virtual int64_t seek(int64_t offset, int whence) = 0;
    virtual int64_t read(void* data, int64_t bytes) = 0;
    virtual int64_t write(const void* data, int64_t bytes) = 0;
    virtual int64_t tell() = 0;
    int error = 0;
};

// A stereo 44100 Hz sound file (16-bit, or 32-bit float for the stems) written with libsndfile
// onto a ByteSink. The messages of
// its failures name the reason (the errno the sink met, or libsndfile's), not the file.
class SoundWriter {
  public:
    SoundWriter() = default;
    SoundWriter(const SoundWriter&) = delete;
    SoundWriter& operator=(const SoundWriter&) = delete;
    ~SoundWriter();

    // `format` is one of sound_format_for's; `frames`, the length planned, makes a WAV file RF64
    // when its sizes outgrow 32 bits (it still closes as plain WAV if it ends up shorter).
    bool open(ByteSink& sink, int format, int64_t frames, std::string& error);
    bool write(const int16_t* samples, int64_t frames, std::string& error);
    bool write(const float* samples, int64_t frames, std::string& error);
    bool close(std::string& error);

  private:
    std::string reason() const;

    SF_VIRTUAL_IO io_{};
    ByteSink* sink_ = nullptr;
    SNDFILE* file_ = nullptr;
};

}  // namespace tavix::cli
