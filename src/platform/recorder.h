// Records what the player plays into a FLAC file. The audio path hands every buffer to a ring
// whose memory is taken once (`push` never allocates, locks, waits or touches the file), and a
// writer thread of the recorder's own encodes it. The song codes heard go into the file's
// comment when it is closed. When the disk fails, the file keeps every frame written whole and
// a header that matches them.
#pragma once
#include <FLAC/stream_encoder.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/sample_ring.h"

namespace tavix {

// How a recording ended.
struct RecordingEnd {
    bool ended = false;   // false: still recording (or none was running)
    bool failed = false;  // stopped by an error, not by the listener
    std::string message;  // for standard error, when something went wrong; else empty
    std::string note;     // for the panel, short
    uint64_t frames = 0;  // frames in the file
    uint64_t lost = 0;    // frames the writer could not take in time
};

class Recorder {
  public:
    // About six seconds of sound fit in the ring before the writer must have caught up.
    static constexpr size_t kRingFrames = 262144;

    Recorder();
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Creates a new file in `folder` (made when missing), named by the local time `when` and
    // `code` (the song playing, or empty), and starts the writer. On failure `error` says why
    // and `note` says it briefly.
    bool start(const std::string& folder, const std::tm& when, const std::string& code,
               std::string& error, std::string& note);
    bool recording() const { return encoder_ != nullptr; }
    const std::string& path() const { return path_; }
    // Frames taken since the start, lost ones included: the recording's length in real time.
    uint64_t frames_taken() const { return frames_taken_; }

    // The audio path: one buffer of interleaved 16-bit stereo frames, as it was queued.
    void push(const void* interleaved, size_t frames);

    // A song heard during the recording (the one playing at the start is given to start).
    void add_code(const std::string& code);

    // Ends the recording: the writer writes what the ring holds, then the file is finished.
    RecordingEnd stop();

    // From the event loop: ends the recording when the writer has met an error.
    RecordingEnd poll();

  private:
    struct Sink {
        int fd = -1;
        uint64_t position = 0;
        uint64_t complete_end = 0;  // end of the last write that went through whole
        uint64_t frames_in_file = 0;
        int error = 0;  // errno of the write that failed
        bool refuse = false;
    };
    static FLAC__StreamEncoderWriteStatus write_bytes(const FLAC__StreamEncoder*,
                                                      const FLAC__byte buffer[], size_t bytes,
                                                      uint32_t samples, uint32_t, void* sink);
    static FLAC__StreamEncoderSeekStatus seek(const FLAC__StreamEncoder*, FLAC__uint64 offset,
                                              void* sink);
    static FLAC__StreamEncoderTellStatus tell(const FLAC__StreamEncoder*, FLAC__uint64* offset,
                                              void* sink);
    void write_loop();
    RecordingEnd finish(bool failed);

    SampleRing ring_;
    std::thread writer_;
    std::atomic<bool> stop_requested_{false};
    std::atomic<bool> writer_failed_{false};
    FLAC__StreamEncoder* encoder_ = nullptr;
    Sink sink_;
    std::string path_;
    std::string title_;
    std::vector<std::string> codes_;
    uint64_t frames_taken_ = 0;
    uint64_t frames_lost_ = 0;
};

// A short phrase for a file error number, for the panel.
const char* short_reason(int error);

}  // namespace tavix
