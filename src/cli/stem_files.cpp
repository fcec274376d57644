/*
 * Writes one WAV file per stem, as a set that is created whole or not at all. open checks the
 * directory and its room, finds a copy number whose names are all free, then opens the writers;
 * write scales and appends a block to each file, and close finishes them. Each File pairs a sink
 * with the writer on top of it, and a null sink marks a slot with nothing to close or remove.
 */
#include "cli/stem_files.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>

namespace tavix::cli {

namespace {

constexpr int kCopies = 999;

}  // namespace

// Copy 1 carries no number: a name of "song" gives "song-PART.wav", and copy 2 gives
// "song-2-PART.wav".
std::string stem_file_name(const std::string& name, int copy, Stem part) {
    std::string file = name;
    if (copy > 1) file += "-" + std::to_string(copy);
    return file + "-" + std::string(stem_name(part)) + ".wav";
}

// Room for one block of interleaved stereo, so write must not be given more than kBufferFrames
// frames.
StemFiles::StemFiles() : scaled_(new float[kBufferFrames * 2]) {}

// An error is dropped here; a caller that needs to know of it calls close first.
StemFiles::~StemFiles() {
    std::string ignored;
    close(ignored);
}

bool StemFiles::open(const std::string& dir, const std::string& name, int64_t frames,
                     std::string& error) {
    const std::string shown = "'" + dir + "'";
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) {
        error = "--stems: cannot use " + shown + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = "--stems: " + shown + " is not a directory";
        return false;
    }
    // Eight bytes per frame are two 4-byte float channels: 48000 frames take 384000 bytes per
    // stem, plus headers.
    const double bytes =
        static_cast<double>(kStemCount) *
        static_cast<double>(kFloatWavHeaderBytes + 8 * frames +
                            (frames > kMaxPlainFloatWavFrames ? kRf64HeaderBytes : 0));
    struct statvfs fs {};
    // A file system that counts no blocks (such as /proc) tells nothing of its room.
    if (::statvfs(dir.c_str(), &fs) == 0 && fs.f_blocks > 0) {
        const double room = static_cast<double>(fs.f_bavail) * static_cast<double>(fs.f_frsize);
        if (bytes > room) {
            error = "--stems: not enough room in " + shown + ": the stems need " +
                    size_text(bytes) + " and its file system has " + size_text(room) + " free";
            return false;
        }
    }
    // dir cannot be empty here, since stat fails on an empty path.
    const std::string prefix = dir.back() == '/' ? dir : dir + "/";
    for (int copy = 1; copy <= kCopies; ++copy) {
        bool taken = false;
        for (int i = 0; i < kStemCount && !taken; ++i) {
            File& f = files_[static_cast<size_t>(i)];
            f.path = prefix + stem_file_name(name, copy, static_cast<Stem>(i));
            f.sink = std::make_unique<FileSink>(f.path, true);
            if (f.sink->opened()) continue;
            const int code = f.sink->error;
            // Dropped before remove() runs, so that the file that was already there is not deleted
            // with the set's own.
            f.sink.reset();
            if (code != EEXIST) {
                remove();
                error = "--stems: cannot write '" + f.path + "': " + std::strerror(code);
                return false;
            }
            taken = true;
        }
        if (taken) {
            // A set is whole or not at all: the files made for this copy go again.
            remove();
            continue;
        }
        for (File& f : files_) {
            std::string reason;
            if (!f.writer.open(*f.sink, kStemFormat, frames, reason)) {
                error = "--stems: cannot write '" + f.path + "': " + reason;
                remove();
                return false;
            }
        }
        set_name_ = copy > 1 ? name + "-" + std::to_string(copy) : name;
        return true;
    }
    error = "--stems: the stems of " + name + " and their numbered copies up to -" +
            std::to_string(kCopies) + " all exist in " + shown;
    return false;
}

// A failure returns at once: earlier stems then hold this block and later ones do not.
bool StemFiles::write(const StemFrames& stems, int64_t frames, std::string& error) {
    for (int i = 0; i < kStemCount; ++i) {
        File& f = files_[static_cast<size_t>(i)];
        for (int64_t k = 0; k < 2 * frames; ++k) scaled_[k] = stems.stem[i][k] * kStemScale;
        std::string reason;
        if (!f.writer.write(scaled_.get(), frames, reason)) {
            error = "writing '" + f.path + "' failed: " + reason;
            return false;
        }
    }
    return true;
}

// Goes on after a failure so that the other files are still finished; the first error is the one
// reported.
bool StemFiles::close(std::string& error) {
    bool ok = true;
    for (File& f : files_) {
        if (!f.sink) continue;
        std::string reason;
        if (!f.writer.close(reason) || !f.sink->close()) {
            if (ok) {
                if (reason.empty()) reason = std::strerror(f.sink->error);
                error = "writing '" + f.path + "' failed: " + reason;
            }
            ok = false;
        }
    }
    return ok;
}

// The writer is closed first, as it writes through the sink that is reset below.
void StemFiles::remove() {
    for (File& f : files_) {
        if (!f.sink) continue;
        std::string ignored;
        f.writer.close(ignored);
        f.sink->remove();
        f.sink->close();
        f.sink.reset();
    }
}

}  // namespace tavix::cli
