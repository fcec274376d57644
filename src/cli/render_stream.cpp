/*
 * Renders a song buffer by buffer onto a file descriptor, as WAV, FLAC or raw samples.
 * render_to_stream drives the loop: the engine fills a buffer, StreamEncoder turns it into the
 * bytes of the chosen format, and PipeWriter pushes those through write(2). Once a write has
 * failed, PipeWriter takes no more bytes; the encoder then just returns false, and
 * render_to_stream asks the PipeWriter whether the reader left or an error must be told. The
 * encoder's calls go in the order start, write for each buffer, finish.
 */
#include "cli/render_stream.h"

#include <FLAC/stream_encoder.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "arrange/play.h"
#include "cli/numbers.h"
#include "cli/render_file.h"
#include "cli/stop_signals.h"
#include "engine/constants.h"
#include "engine/transport.h"
#include "front/song_line.h"

namespace tavix::cli {

bool parse_stream_format(std::string_view option, std::string_view text, StreamFormat& out,
                         std::string& error) {
    const std::string_view name = trim_blanks(text);
    if (name == "wav") {
        out = StreamFormat::wav;
    } else if (name == "flac") {
        out = StreamFormat::flac;
    } else if (name == "raw") {
        out = StreamFormat::raw;
    } else {
        // Quotes the text as it was given, not the trimmed name that was compared; `out` keeps its
        // old value.
        error = std::string(option) + ": expected one of wav, flac, raw, got " + quote_value(text);
        return false;
    }
    return true;
}

namespace {

// Lowest byte first whatever the host's byte order: 0x00020001 is stored as 01 00 02 00.
void put_u32(unsigned char* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Writes everything handed to it onto a descriptor, through short writes and EINTR. The first
// failure stays: `closed` when the reader went away (EPIPE), `error` otherwise.
class PipeWriter {
  public:
    explicit PipeWriter(int fd) : fd_(fd) {}
    bool write(const void* data, size_t bytes) {
        const char* p = static_cast<const char*>(data);
        // A pipe may take only part of the bytes: if 1000 of 4096 went out, `p` moves on by 1000
        // and the next turn offers the other 3096. After an earlier failure ok() is false at once,
        // so nothing more reaches the descriptor.
        while (bytes > 0 && ok()) {
            const ssize_t n = ::write(fd_, p, bytes);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EPIPE) {
                closed = true;
            } else if (n <= 0) {
                // A write that returns 0 sets no errno, so EIO is put in its place; with `error`
                // left at 0 the loop would try again without end.
                error = n < 0 ? errno : EIO;
            } else {
                p += n;
                bytes -= static_cast<size_t>(n);
            }
        }
        return ok();
    }
    bool ok() const { return !closed && error == 0; }

    bool closed = false;
    int error = 0;

  private:
    int fd_;
};

// The sound's bytes in one of the stream formats.
class StreamEncoder {
  public:
    StreamEncoder(StreamFormat format, PipeWriter& out) : format_(format), out_(out) {}
    // The object owns flac_, and libFLAC holds `this` for the callback: a copy would delete the
    // same encoder twice.
    StreamEncoder(const StreamEncoder&) = delete;
    StreamEncoder& operator=(const StreamEncoder&) = delete;
    ~StreamEncoder() {
        if (flac_) FLAC__stream_encoder_delete(flac_);
    }

    // Writes the stream's header, if it has one; false with `error` set when it cannot.
    bool start(int64_t frames, std::string& error) {
        if (format_ == StreamFormat::wav) {
            const auto header = wav_stream_header(frames);
            // A failure leaves `error` untouched, since the cause is kept in out_, where
            // render_to_stream looks first.
            return out_.write(header.data(), header.size());
        }
        if (format_ != StreamFormat::flac) return true;
        flac_ = FLAC__stream_encoder_new();
        if (!flac_) {
            error = "cannot start the FLAC encoder: out of memory";
            return false;
        }
        // libsndfile's level for FLAC files. No seek callback: the encoder then leaves the
        // stream header as first written (length and checksum unknown), as a pipe needs.
        FLAC__stream_encoder_set_channels(flac_, 2);
        FLAC__stream_encoder_set_bits_per_sample(flac_, 16);
        FLAC__stream_encoder_set_sample_rate(flac_, kSampleRate);
        FLAC__stream_encoder_set_compression_level(flac_, 5);
        // Comes after the setters, which libFLAC refuses once the encoder is initialised. The
        // stream header already goes out through flac_write during this call, so it can also fail
        // because of the pipe; no message is set then.
        const FLAC__StreamEncoderInitStatus status = FLAC__stream_encoder_init_stream(
            flac_, &StreamEncoder::flac_write, nullptr, nullptr, nullptr, this);
        if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
            if (out_.ok())
                error = std::string("cannot start the FLAC encoder: ") +
                        FLAC__StreamEncoderInitStatusString[status];
            return false;
        }
        // Sized once, so write() must not be given more than kBufferFrames frames: its copy does
        // not check the room.
        samples_.resize(static_cast<size_t>(kBufferFrames) * 2);
        return true;
    }

    bool write(const int16_t* samples, int64_t frames, std::string& error) {
        if (format_ != StreamFormat::flac) {
            // WAV data and raw samples are the same bytes, 4 a frame: two channels of 16 bits.
            return out_.write(samples, static_cast<size_t>(frames) * 4);
        }
        // libFLAC reads every sample from a 32-bit integer, so the 16-bit values are widened
        // first.
        std::copy(samples, samples + 2 * frames, samples_.begin());
        if (!FLAC__stream_encoder_process_interleaved(flac_, samples_.data(),
                                                      static_cast<uint32_t>(frames))) {
            note_flac_failure(error);
            return false;
        }
        return true;
    }

    // Flushes what a FLAC encoder holds (its last, shorter frame).
    bool finish(std::string& error) {
        if (!flac_) return true;
        const bool done = FLAC__stream_encoder_finish(flac_);
        if (!done) note_flac_failure(error);
        return done;
    }

  private:
    static FLAC__StreamEncoderWriteStatus flac_write(const FLAC__StreamEncoder*,
                                                     const FLAC__byte buffer[], size_t bytes,
                                                     uint32_t, uint32_t, void* self) {
        // The fatal status makes the libFLAC call in progress fail, which is how a pipe failure
        // gets back to start(), write() and finish().
        return static_cast<StreamEncoder*>(self)->out_.write(buffer, bytes)
                   ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
                   : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }

    // A failure of the pipe is the writer's to tell; anything else is the encoder's.
    void note_flac_failure(std::string& error) {
        if (!out_.ok()) return;
        error = std::string("the FLAC encoder failed: ") +
                FLAC__StreamEncoderStateString[FLAC__stream_encoder_get_state(flac_)];
    }

    StreamFormat format_;
    PipeWriter& out_;
    FLAC__StreamEncoder* flac_ = nullptr;
    std::vector<FLAC__int32> samples_;
};

std::string seconds_of(int64_t frames) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(frames) / kSampleRate);
    return text;
}

void print_song_line(const Engine& e, const SongVisualInputs& visuals) {
    std::fprintf(stderr, "%s\n", song_line(e, visuals).c_str());
    std::fflush(stderr);
}

}  // namespace

std::array<unsigned char, 44> wav_stream_header(int64_t frames) {
    // One second, 44100 frames, gives data 176400 and riff 176436: the RIFF size leaves out its
    // own first 8 bytes, so it counts 36 header bytes and the data.
    const bool known = frames >= 0 && frames <= kMaxPlainWavFrames;
    const uint32_t data = known ? static_cast<uint32_t>(4 * frames) : 0xffffffffu;
    const uint32_t riff = known ? data + 36 : 0xffffffffu;
    std::array<unsigned char, 44> h{};
    std::memcpy(&h[0], "RIFF", 4);
    put_u32(&h[4], riff);
    std::memcpy(&h[8], "WAVEfmt ", 8);
    put_u32(&h[16], 16);              // the format chunk's size
    // Two 16-bit fields in one store; the low half lands first, so the format tag precedes the
    // channel count.
    put_u32(&h[20], 1 | (2u << 16));  // PCM, two channels
    put_u32(&h[24], kSampleRate);
    put_u32(&h[28], kSampleRate * 4);  // bytes a second
    put_u32(&h[32], 4 | (16u << 16));  // bytes a frame, bits a sample
    std::memcpy(&h[36], "data", 4);
    put_u32(&h[40], data);
    return h;
}

int render_to_stream(const SongInput& in, int64_t frames, StreamFormat format, int fd,
                     std::string& error) {
    const bool endless = frames < 0;
    StopSignals signals(true);
    // Declared before the encoder, which keeps a reference to it and so has to be destroyed first.
    PipeWriter out(fd);
    StreamEncoder encoder(format, out);
    std::string reason;
    const auto failure = [&](int64_t done) {
        error = "writing the stream failed after " + seconds_of(done) +
                " s: " + (out.error != 0 ? std::string(std::strerror(out.error)) : reason);
        return 2;
    };
    if (!encoder.start(frames, reason)) return out.closed ? 0 : failure(0);

    auto engine = prepare_engine(in);
    Visuals visuals = prepare_visuals(in);
    VisualsObserver observer(visuals);
    engine->observer = &observer;
    start_stop(*engine, in.time);
    uint32_t songs_reported = engine->song_count;
    print_song_line(*engine, visuals.song_start);

    // The engine writes little-endian 16-bit samples, the byte order of every stream format.
    static_assert(std::endian::native == std::endian::little);
    std::vector<int16_t> samples(static_cast<size_t>(kBufferFrames) * 2);
    int64_t done = 0;
    bool failed = false;
    while ((endless || done < frames) && stop_signal == 0) {
        render_buffer(*engine, reinterpret_cast<uint8_t*>(samples.data()));
        // The engine renders a whole buffer every time; with 100 frames left, only the first 100
        // of the last buffer are written.
        const int64_t n = endless ? kBufferFrames : std::min<int64_t>(kBufferFrames, frames - done);
        if (!encoder.write(samples.data(), n, reason)) {
            failed = true;
            break;
        }
        done += n;
        if (engine->song_count != songs_reported) {
            songs_reported = engine->song_count;
            print_song_line(*engine, visuals.song_start);
        }
    }
    // A stop signal leads here too, so an interrupted FLAC stream still gets its last frame. After
    // a failed write there is nothing to finish.
    if (!failed && !encoder.finish(reason)) failed = true;
    // Checked before `failed`, because a reader that went away also makes the write fail, and that
    // must end with 0 and no message.
    if (out.closed) return 0;
    if (failed) return failure(done);
    // A signal that arrives once the last frame is written changes nothing: `done` equals `frames`
    // and the result is 0.
    if (stop_signal != 0 && !endless && done < frames) {
        const int signal = stop_signal;
        error = std::string("interrupted by ") + signal_name(signal) + " after " +
                seconds_of(done) + " s of " + seconds_of(frames) +
                " s; the stream is complete up to there";
        return 128 + signal;
    }
    return 0;
}

}  // namespace tavix::cli
