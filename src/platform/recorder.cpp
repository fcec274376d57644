/*
 * Turns the sound handed to `push` into a FLAC file, encoding it on a second thread so that the
 * audio path never waits for the disk. Frames go from `push` through the ring to `write_loop`,
 * then into the encoder, which calls back into `write_bytes` and `seek` to place its output in the
 * file. `start` must have opened the file and the encoder before the thread exists, and `stop` or
 * `poll` joins the thread before `finish` runs, so the encoder and the sink need no lock. The song
 * codes go in last, by reopening the closed file through libFLAC's metadata calls.
 */
#include "platform/recorder.h"

#include <FLAC/metadata.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "engine/constants.h"
#include "platform/recording_place.h"

namespace tavix {

namespace {

// Bounds the search in `create_file`: the first try has no suffix and the last one ends in
// "-9999".
constexpr int kNameCopies = 9999;
// Room for the comment to grow into when it is rewritten at the end, so that the rewrite stays
// in place (about 150 more codes); beyond it libFLAC rewrites the whole file.
constexpr unsigned kPaddingBytes = 8192;
// The most frames the writer takes from the ring at once; a full ring of 262144 frames is emptied
// in 64 such reads.
constexpr size_t kChunkFrames = 4096;

std::string reason(int error) { return std::generic_category().message(error); }

// Codes "A" and "B" give "song codes: A B". With no codes the bare label remains, so the file has
// the field from the start.
std::string codes_comment(const std::vector<std::string>& codes) {
    std::string text = "song codes:";
    for (const std::string& c : codes) text += " " + c;
    return text;
}

// Replaces every field called `name`, or adds one when there is none, so setting COMMENT again at
// the end does not leave the earlier text beside the new one.
bool set_comment(FLAC__StreamMetadata* block, const char* name, const std::string& value) {
    FLAC__StreamMetadata_VorbisComment_Entry entry;
    if (!FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, name,
                                                                        value.c_str())) {
        return false;
    }
    // The block takes the entry's memory.
    return FLAC__metadata_object_vorbiscomment_replace_comment(block, entry, true, false);
}

// Puts the codes into the file's comment and, for a file cut short, the number of frames it
// holds into its stream header (with the checksum marked unknown). Empty on success.
std::string rewrite_metadata(const std::string& path, const std::vector<std::string>& codes,
                             bool cut_short, uint64_t frames) {
    // The chain is a copy of the file's metadata in memory; the file stays as it is until the
    // write below.
    FLAC__Metadata_Chain* chain = FLAC__metadata_chain_new();
    if (!chain) return "out of memory";
    std::string error;
    if (!FLAC__metadata_chain_read(chain, path.c_str())) {
        // The status lives in the chain, so it is turned into text before the chain is deleted.
        error = FLAC__Metadata_ChainStatusString[FLAC__metadata_chain_status(chain)];
        FLAC__metadata_chain_delete(chain);
        return error;
    }
    FLAC__Metadata_Iterator* it = FLAC__metadata_iterator_new();
    if (!it) {
        FLAC__metadata_chain_delete(chain);
        return "out of memory";
    }
    FLAC__metadata_iterator_init(it, chain);
    do {
        FLAC__StreamMetadata* block = FLAC__metadata_iterator_get_block(it);
        // A recording that ended normally got its length and checksum from the encoder's finish.
        // One cut short still needs a length that matches the frames kept.
        if (block->type == FLAC__METADATA_TYPE_STREAMINFO && cut_short) {
            block->data.stream_info.total_samples = frames;
            std::fill(std::begin(block->data.stream_info.md5sum),
                      std::end(block->data.stream_info.md5sum), 0);
        } else if (block->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
            // An error here ends the loop and also skips the write, which leaves the file as it
            // was closed.
            if (!set_comment(block, "COMMENT", codes_comment(codes))) error = "out of memory";
        }
    } while (error.empty() && FLAC__metadata_iterator_next(it));
    FLAC__metadata_iterator_delete(it);
    // Moves the padding to the end and merges it. The write can shrink a last padding block to
    // make room for a longer comment, but not one that stands elsewhere.
    FLAC__metadata_chain_sort_padding(chain);
    if (error.empty() && !FLAC__metadata_chain_write(chain, true, false)) {
        error = FLAC__Metadata_ChainStatusString[FLAC__metadata_chain_status(chain)];
    }
    FLAC__metadata_chain_delete(chain);
    return error;
}

// Creates the first free name of the recording in `folder`: O_EXCL takes a name and creates
// the file in one step, so an existing file is never replaced.
int create_file(const std::string& folder, const std::tm& when, const std::string& code,
                std::string& path, int& error) {
    for (int copy = 1; copy <= kNameCopies; ++copy) {
        path = folder + "/" + recording_file_name(when, code, copy);
        int fd;
        // A signal can interrupt the open before it takes effect, so the same name is tried again.
        do {
            fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            error = fd < 0 ? errno : 0;
        } while (error == EINTR);
        // Only a taken name is worth another try; a full disk or a forbidden folder would refuse
        // the next name too. When the names run out, `error` is still EEXIST, by which `start`
        // picks its message.
        if (fd >= 0 || error != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

// Zero, as when the encoder failed without a file error, gets the default phrase, as does any
// number not listed.
const char* short_reason(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
            return "disk full";
        case EFBIG:
            return "file too large";
        case EACCES:
        case EPERM:
        case EROFS:
            return "folder not writable";
        case ENOENT:
        case ENOTDIR:
            return "no such folder";
        default:
            return "write failed";
    }
}

// The ring takes its 1 MiB (262144 frames of 4 bytes) here and keeps it from one recording to the
// next.
Recorder::Recorder() : ring_(kRingFrames) {}

// Destroying a thread that is still joinable would terminate the program, so a running recording
// is ended first; its result is dropped.
Recorder::~Recorder() {
    if (recording()) stop();
}

// Runs on the writer thread while sound is encoded, but on the caller's thread during `start` and
// `finish`. It writes at the sink's own position, not at the descriptor's offset.
FLAC__StreamEncoderWriteStatus Recorder::write_bytes(const FLAC__StreamEncoder*,
                                                     const FLAC__byte buffer[], size_t bytes,
                                                     uint32_t samples, uint32_t, void* data) {
    Sink& sink = *static_cast<Sink*>(data);
    if (sink.refuse) return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    size_t done = 0;
    // `pwrite` may take fewer bytes than asked, so the rest is offered again from where it
    // stopped.
    while (done < bytes) {
        const ssize_t n = ::pwrite(sink.fd, buffer + done, bytes - done,
                                   static_cast<off_t>(sink.position + done));
        if (n < 0 && errno == EINTR) continue;
        // A return of zero sets no errno, so EIO stands in for it. The position is not advanced on
        // failure, which leaves `complete_end` at the last whole frame.
        if (n <= 0) {
            sink.error = n < 0 ? errno : EIO;
            sink.refuse = true;
            return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
        }
        done += static_cast<size_t>(n);
    }
    sink.position += bytes;
    // The encoder hands over a frame (or a metadata block) per call, so the end of a write that
    // went through is the end of a whole frame.
    sink.complete_end = std::max(sink.complete_end, sink.position);
    // Counted per channel, so these are stereo frames; a metadata block arrives with zero.
    sink.frames_in_file += samples;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus Recorder::seek(const FLAC__StreamEncoder*, FLAC__uint64 offset,
                                             void* data) {
    // Nothing moves in the file; the next `write_bytes` uses the new position. The encoder goes
    // back this way at its finish to complete the header.
    static_cast<Sink*>(data)->position = offset;
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus Recorder::tell(const FLAC__StreamEncoder*, FLAC__uint64* offset,
                                             void* data) {
    *offset = static_cast<Sink*>(data)->position;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

// A call during a recording leaves that one running and returns true. `encoder_` is set last, so
// after any failure `recording()` is still false.
bool Recorder::start(const std::string& folder, const std::tm& when, const std::string& code,
                     std::string& error, std::string& note) {
    if (recording()) return true;
    std::error_code ec;
    // An existing folder is no error here, so `ec` is tested and not the returned bool.
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        error = "cannot record: cannot create the folder '" + folder + "': " + ec.message();
        note = std::string("REC failed: ") + short_reason(ec.value());
        return false;
    }
    int open_error = 0;
    const int fd = create_file(folder, when, code, path_, open_error);
    if (fd < 0) {
        error = open_error == EEXIST
                    ? "cannot record: every name for the recording in '" + folder + "' is taken"
                    : "cannot record: cannot create '" + path_ + "': " + reason(open_error);
        note = std::string("REC failed: ") + short_reason(open_error);
        return false;
    }
    sink_ = Sink{};
    sink_.fd = fd;
    codes_.clear();
    if (!code.empty()) codes_.push_back(code);
    frames_taken_ = 0;
    frames_lost_ = 0;
    // Both flags must be cleared before the thread starts: a stop request left from the last
    // recording would end the new writer at its first empty read.
    stop_requested_ = false;
    writer_failed_ = false;

    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &when);
    title_ = std::string("tavix ") + stamp;
    FLAC__StreamMetadata* comment = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    FLAC__StreamMetadata* padding = FLAC__metadata_object_new(FLAC__METADATA_TYPE_PADDING);
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    bool ok = comment && padding && encoder && set_comment(comment, "TITLE", title_) &&
              set_comment(comment, "COMMENT", codes_comment(codes_));
    if (ok) {
        padding->length = kPaddingBytes;
        FLAC__StreamMetadata* blocks[2] = {comment, padding};
        // libFLAC accepts these settings only before the stream is initialised.
        ok = FLAC__stream_encoder_set_channels(encoder, 2) &&
             FLAC__stream_encoder_set_bits_per_sample(encoder, 16) &&
             FLAC__stream_encoder_set_sample_rate(encoder, kSampleRate) &&
             FLAC__stream_encoder_set_compression_level(encoder, 5) &&
             FLAC__stream_encoder_set_metadata(encoder, blocks, 2);
        // The encoder writes the blocks at its start and keeps no pointer to them after.
        ok = ok && FLAC__stream_encoder_init_stream(encoder, write_bytes, seek, tell, nullptr,
                                                    &sink_) == FLAC__STREAM_ENCODER_INIT_STATUS_OK;
    }
    if (comment) FLAC__metadata_object_delete(comment);
    if (padding) FLAC__metadata_object_delete(padding);
    if (!ok) {
        const int e = sink_.error;
        if (encoder) FLAC__stream_encoder_delete(encoder);
        ::close(fd);
        ::unlink(path_.c_str());
        error = "cannot record: writing '" + path_ +
                "' failed: " + (e != 0 ? reason(e) : std::string("the encoder could not start"));
        note = std::string("REC failed: ") + short_reason(e);
        return false;
    }
    // Set before the thread starts, because `write_loop` uses it without a lock.
    encoder_ = encoder;
    writer_ = std::thread([this] { write_loop(); });
    return true;
}

// `encoder_` and the counters are plain fields, so `push`, `add_code`, `poll` and `stop` must not
// run at the same time. A buffer that does not fit is lost whole: 512 frames offered to 100 free
// places add 512 to both counts and leave the ring unchanged.
void Recorder::push(const void* interleaved, size_t frames) {
    if (!recording() || writer_failed_.load(std::memory_order_acquire)) return;
    frames_taken_ += frames;
    if (!ring_.write(interleaved, frames)) frames_lost_ += frames;
}

void Recorder::add_code(const std::string& code) {
    if (!recording() || code.empty()) return;
    // Drops immediate repeats only: A, A, B, A is kept as A B A.
    if (codes_.empty() || codes_.back() != code) codes_.push_back(code);
}

void Recorder::write_loop() {
    int16_t chunk[kChunkFrames * 2];
    FLAC__int32 wide[kChunkFrames * 2];
    for (;;) {
        // Read the flag before the ring: every push comes before the stop request, so once the
        // flag is seen an empty ring stays empty.
        const bool stopping = stop_requested_.load(std::memory_order_acquire);
        const size_t n = ring_.read(chunk, kChunkFrames);
        if (n == 0) {
            if (stopping) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        // libFLAC takes its input as 32-bit integers whatever the sample size, so each value is
        // widened.
        for (size_t i = 0; i < n * 2; ++i) wide[i] = chunk[i];
        if (!FLAC__stream_encoder_process_interleaved(encoder_, wide, static_cast<uint32_t>(n))) {
            // The thread ends here but still has to be joined, by `poll` or `stop`.
            writer_failed_.store(true, std::memory_order_release);
            return;
        }
    }
}

RecordingEnd Recorder::poll() {
    if (!recording() || !writer_failed_.load(std::memory_order_acquire)) return {};
    stop_requested_.store(true, std::memory_order_release);
    writer_.join();
    return finish(true);
}

RecordingEnd Recorder::stop() {
    if (!recording()) return {};
    stop_requested_.store(true, std::memory_order_release);
    writer_.join();
    // The flag is read after the join, since the writer may still fail while it empties the ring.
    return finish(writer_failed_.load(std::memory_order_acquire));
}

RecordingEnd Recorder::finish(bool failed) {
    // The last, shorter frame and the stream header with its length and checksum. After a
    // failed write the sink refuses everything, so the encoder writes nothing more.
    if (failed) sink_.refuse = true;
    // The finish call stands first so that it runs after a failure too. It can also fail by
    // itself, on the last frame or the header, and then the recording counts as failed.
    const bool finished = FLAC__stream_encoder_finish(encoder_) && !failed;
    FLAC__stream_encoder_delete(encoder_);
    encoder_ = nullptr;
    RecordingEnd end;
    end.ended = true;
    end.failed = !finished;
    end.lost = frames_lost_;
    int error = sink_.error;
    // A frame written in part is cut off.
    if (!finished && ::ftruncate(sink_.fd, static_cast<off_t>(sink_.complete_end)) != 0 &&
        error == 0) {
        error = errno;
    }
    // A file system may report a failed write only when the file is closed.
    if (::close(sink_.fd) != 0 && error == 0) {
        error = errno;
        end.failed = true;
    }
    sink_.fd = -1;
    end.frames = sink_.frames_in_file;
    // Comes after the close because libFLAC opens the file again by its path. A failure here adds
    // to the message but does not mark the recording as failed.
    const std::string metadata_error =
        rewrite_metadata(path_, codes_, !finished, sink_.frames_in_file);

    const double seconds = static_cast<double>(end.frames) / kSampleRate;
    char length[32];
    // Fractions are cut and hours are not split off: 125.9 seconds give "2:05", 3725 seconds
    // "62:05".
    std::snprintf(length, sizeof length, "%d:%02d", static_cast<int>(seconds) / 60,
                  static_cast<int>(seconds) % 60);
    std::vector<std::string> faults;
    if (end.failed) {
        faults.push_back("recording stopped: writing '" + path_ + "' failed: " +
                         (error != 0 ? reason(error) : std::string("the encoder failed")) +
                         "; the file keeps the first " + length);
        end.note = std::string("REC stopped: ") + short_reason(error);
    } else {
        end.note = std::string("REC saved ") + length;
    }
    if (!metadata_error.empty()) {
        faults.push_back("the song codes could not be written into '" + path_ +
                         "': " + metadata_error);
    }
    if (end.lost > 0) {
        char lost[128];
        std::snprintf(lost, sizeof lost,
                      "%llu frames (%.1f s) are missing from the recording: "
                      "the disk did not keep up",
                      static_cast<unsigned long long>(end.lost),
                      static_cast<double>(end.lost) / kSampleRate);
        faults.push_back(lost);
        // Lost frames replace the "saved" note, but a failure's note is kept as the more important
        // one.
        if (!end.failed) end.note = "REC lost " + std::to_string(end.lost) + " frames";
    }
    for (const std::string& f : faults) {
        if (!end.message.empty()) end.message += "; ";
        end.message += f;
    }
    return end;
}

}  // namespace tavix
