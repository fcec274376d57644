// The stems of a render: one 32-bit float stereo WAV file for each part of the mix.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "cli/file_sink.h"
#include "cli/render_file.h"
#include "synth/stems.h"

namespace tavix::cli {

// The files hold the stems scaled by 1/8 (exact in float), so that the full scale of the 16-bit
// output at the default volume is 1.0 in them.
inline constexpr float kStemScale = 0.125f;

// "NAME-PART.wav", and "NAME-COPY-PART.wav" for a copy past the first.
std::string stem_file_name(const std::string& name, int copy, Stem part);

class StemFiles {
  public:
    StemFiles();
    ~StemFiles();
    StemFiles(const StemFiles&) = delete;
    StemFiles& operator=(const StemFiles&) = delete;

    // Creates the files of a render of `frames` frames in `dir` as "NAME-PART.wav". When one of
    // the names is taken, the whole set takes the next copy number instead (NAME-2-PART.wav, ...),
    // so no file is ever replaced. False with a one-line message in `error` when `dir` is not a
    // writable directory, its file system has too little room, or every copy is taken.
    bool open(const std::string& dir, const std::string& name, int64_t frames, std::string& error);

    // The buffer's first `frames` frames of each stem.
    bool write(const StemFrames& stems, int64_t frames, std::string& error);
    bool close(std::string& error);
    // Takes away every file (after a failed render).
    void remove();

    // The name the set took, with its copy number ("NAME" or "NAME-COPY").
    const std::string& set_name() const { return set_name_; }

  private:
    struct File {
        std::unique_ptr<FileSink> sink;
        SoundWriter writer;
        std::string path;
    };
    std::array<File, kStemCount> files_;
    std::unique_ptr<float[]> scaled_;
    std::string set_name_;
};

}  // namespace tavix::cli
