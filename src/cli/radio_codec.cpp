/*
 * Turns interleaved 16-bit stereo samples into Opus, Vorbis or MP3 bytes, appended to a buffer the
 * caller owns. One factory picks the encoder behind the shared interface, and a successful start
 * must come before encode or retitle. For the two Ogg formats start drops the running stream
 * without writing its rest and puts out new headers, while retitle lets the held-back audio out
 * first and then chains the next stream. MP3 keeps one encoder through restarts and song changes.
 * Each encoder owns its library's state and frees it when destroyed.
 */
#include "cli/radio_codec.h"

#include <lame/lame.h>
#include <ogg/ogg.h>
#include <opus/opusenc.h>
#include <vorbis/vorbisenc.h>

#include <random>

#include "cli/numbers.h"
#include "engine/constants.h"

namespace tavix::cli {

// The name must match exactly once trimmed, so "MP3" is refused. On failure `out` keeps its old
// value and the message quotes the text as it was given, before trimming.
bool parse_radio_codec(std::string_view option, std::string_view text, RadioCodec& out,
                       std::string& error) {
    const std::string_view name = trim_blanks(text);
    if (name == "opus") {
        out = RadioCodec::opus;
    } else if (name == "vorbis") {
        out = RadioCodec::vorbis;
    } else if (name == "mp3") {
        out = RadioCodec::mp3;
    } else {
        error =
            std::string(option) + ": expected one of opus, vorbis, mp3, got " + quote_value(text);
        return false;
    }
    return true;
}

namespace {

// ---- Ogg Opus, with libopusenc's muxing and chaining ----

class OpusRadio : public RadioEncoder {
  public:
    explicit OpusRadio(int kbps) : kbps_(kbps) {}
    ~OpusRadio() override { close(); }

    bool start(const std::string& title, Bytes& out, std::string& error) override {
        // Must come before target_ is set below, because close() points target_ at a buffer of its
        // own.
        close();
        OggOpusComments* comments = make_comments(title);
        int rc = OPE_OK;
        const OpusEncCallbacks callbacks{&OpusRadio::write, &OpusRadio::close_sink};
        // The library hands over its bytes through write(), which needs a target from the first
        // call on.
        target_ = &out;
        enc_ = comments ? ope_encoder_create_callbacks(&callbacks, this, comments, kSampleRate, 2,
                                                       0, &rc)
                        : nullptr;
        // The comments are this function's own and are freed whether or not the encoder was made.
        if (comments) ope_comments_destroy(comments);
        if (!enc_) return fail("cannot start the Opus encoder", rc, error);
        // The library wants bits a second: 128 kbit/s becomes 128000.
        ope_encoder_ctl(enc_, OPUS_SET_BITRATE(kbps_ * 1000));
        // Pages go out at least every 200 ms, so a listener's buffer fills steadily.
        ope_encoder_ctl(enc_, OPE_SET_MUXING_DELAY(9600));
        // Puts the headers into `out` now, before any samples arrive, so that start alone gives a
        // listener what is needed to begin decoding.
        rc = ope_encoder_flush_header(enc_);
        return rc == OPE_OK || fail("cannot write the Opus headers", rc, error);
    }

    bool encode(const int16_t* samples, int frames, Bytes& out, std::string& error) override {
        target_ = &out;
        const int rc = ope_encoder_write(enc_, samples, frames);
        return rc == OPE_OK || fail("the Opus encoder failed", rc, error);
    }

    // The encoder itself lives on: samples written before this call belong to the old stream and
    // later ones to the new, so there is no close() and start() here.
    bool retitle(const std::string& title, Bytes& out, std::string& error) override {
        target_ = &out;
        OggOpusComments* comments = make_comments(title);
        const int rc = comments ? ope_encoder_chain_current(enc_, comments) : OPE_ALLOC_FAIL;
        if (comments) ope_comments_destroy(comments);
        return rc == OPE_OK || fail("cannot chain the next Opus stream", rc, error);
    }

  private:
    // Called by libopusenc from inside the calls above, with `self` the pointer given at creation.
    // Returning 0 tells the library that the bytes were taken.
    static int write(void* self, const unsigned char* data, opus_int32 bytes) {
        Bytes& out = *static_cast<OpusRadio*>(self)->target_;
        out.insert(out.end(), data, data + bytes);
        return 0;
    }
    // libopusenc calls this when it is destroyed; the bytes have no descriptor to close.
    static int close_sink(void*) { return 0; }
    // Gives null when either the allocation or the tag fails, so callers have a single case to
    // check; otherwise the caller must destroy the result.
    static OggOpusComments* make_comments(const std::string& title) {
        OggOpusComments* c = ope_comments_create();
        if (c && ope_comments_add(c, "TITLE", title.c_str()) != OPE_OK) {
            ope_comments_destroy(c);
            return nullptr;
        }
        return c;
    }
    static bool fail(const char* what, int rc, std::string& error) {
        error = std::string(what) + ": " + ope_strerror(rc);
        return false;
    }
    // Anything the library writes while it is destroyed lands in a local buffer and is lost.
    // target_ is stale afterwards, so a method must set it again before it calls the library.
    void close() {
        if (!enc_) return;
        Bytes dropped;
        target_ = &dropped;
        ope_encoder_destroy(enc_);
        enc_ = nullptr;
    }

    int kbps_;
    OggOpusEnc* enc_ = nullptr;
    // The buffer of the call in progress; it belongs to the caller and is not to be used between
    // calls.
    Bytes* target_ = nullptr;
};

// ---- Ogg Vorbis, with libvorbisenc and libogg; a new song is a new chained stream ----

class VorbisRadio : public RadioEncoder {
  public:
    // The random seed makes it unlikely that two runs give their streams the same serial numbers.
    explicit VorbisRadio(int kbps) : kbps_(kbps), serials_(std::random_device{}()) {}
    ~VorbisRadio() override { close(); }

    bool start(const std::string& title, Bytes& out, std::string& error) override {
        close();
        vorbis_info_init(&info_);
        // The two -1 values leave the highest and lowest rates open, so kbps_ is only the average
        // to aim for.
        if (vorbis_encode_init(&info_, 2, kSampleRate, -1, kbps_ * 1000, -1) != 0) {
            // open_ is still false here, so close() would not free info_ later.
            vorbis_info_clear(&info_);
            error = "the Vorbis encoder refuses " + std::to_string(kbps_) + " kbit/s";
            return false;
        }
        vorbis_comment_init(&comment_);
        vorbis_comment_add_tag(&comment_, "TITLE", title.c_str());
        vorbis_analysis_init(&dsp_, &info_);
        vorbis_block_init(&dsp_, &block_);
        // Streams chained one after another need different serial numbers, so each start draws a
        // new one.
        ogg_stream_init(&ogg_, static_cast<int>(serials_()));
        // From here on all five library structures are set up, and close() has to clear them.
        open_ = true;
        ogg_packet id, comments, codebooks;
        // Vorbis fixes the order of the three header packets: identification, comments, codebooks.
        // A decoder cannot start with them in another order.
        vorbis_analysis_headerout(&dsp_, &comment_, &id, &comments, &codebooks);
        ogg_stream_packetin(&ogg_, &id);
        ogg_stream_packetin(&ogg_, &comments);
        ogg_stream_packetin(&ogg_, &codebooks);
        // The headers on pages of their own, before any audio.
        ogg_page page;
        while (ogg_stream_flush(&ogg_, &page) != 0) append(page, out);
        return true;
    }

    bool encode(const int16_t* samples, int frames, Bytes& out, std::string&) override {
        // libvorbis lends a buffer with one array per channel, so the samples are split into left
        // and right and scaled to -1..1: 16384 becomes 0.5 and -32768 becomes -1.0. `frames` must
        // be above 0, since a count of 0 marks the end of the stream.
        float** buffer = vorbis_analysis_buffer(&dsp_, frames);
        for (int i = 0; i < frames; ++i) {
            buffer[0][i] = static_cast<float>(samples[2 * i]) / 32768.0f;
            buffer[1][i] = static_cast<float>(samples[2 * i + 1]) / 32768.0f;
        }
        vorbis_analysis_wrote(&dsp_, frames);
        drain(out);
        return true;
    }

    bool retitle(const std::string& title, Bytes& out, std::string& error) override {
        // finish() leaves the stream closed, so the close() inside start() finds nothing to drop.
        finish(out);
        return start(title, out, error);
    }

  private:
    static void append(const ogg_page& page, Bytes& out) {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    }
    // Moves whatever is ready from blocks to packets to pages. ogg_stream_pageout gives a page
    // only when enough data has gathered, so a call may append nothing; the rest waits in ogg_ for
    // a later call or for the flush in finish().
    void drain(Bytes& out) {
        ogg_packet packet;
        ogg_page page;
        while (vorbis_analysis_blockout(&dsp_, &block_) == 1) {
            vorbis_analysis(&block_, nullptr);
            vorbis_bitrate_addblock(&block_);
            while (vorbis_bitrate_flushpacket(&dsp_, &packet) == 1) {
                ogg_stream_packetin(&ogg_, &packet);
                while (ogg_stream_pageout(&ogg_, &page) != 0) append(page, out);
            }
        }
    }
    // Ends the stream: the last packets and the page that says so.
    void finish(Bytes& out) {
        if (!open_) return;
        // A count of 0 tells libvorbis that the input is over. It then releases the samples it
        // held back and marks the last packet, which puts the end flag on the last page.
        vorbis_analysis_wrote(&dsp_, 0);
        drain(out);
        ogg_page page;
        while (ogg_stream_flush(&ogg_, &page) != 0) append(page, out);
        close();
    }
    // Frees without writing, and does nothing on a second call. info_ goes last because dsp_
    // refers to it.
    void close() {
        if (!open_) return;
        ogg_stream_clear(&ogg_);
        vorbis_block_clear(&block_);
        vorbis_dsp_clear(&dsp_);
        vorbis_comment_clear(&comment_);
        vorbis_info_clear(&info_);
        open_ = false;
    }

    int kbps_;
    std::minstd_rand serials_;
    bool open_ = false;
    vorbis_info info_{};
    vorbis_comment comment_{};
    vorbis_dsp_state dsp_{};
    vorbis_block block_{};
    ogg_stream_state ogg_{};
};

// ---- MP3, with LAME ----

class Mp3Radio : public RadioEncoder {
  public:
    explicit Mp3Radio(int kbps) : kbps_(kbps) {}
    ~Mp3Radio() override {
        if (lame_) lame_close(lame_);
    }

    // MP3 frames stand alone: a listener starts on any of them, so a stream begins once.
    bool start(const std::string&, Bytes&, std::string& error) override {
        if (lame_) return true;
        lame_ = lame_init();
        if (!lame_) {
            error = "cannot start the MP3 encoder: out of memory";
            return false;
        }
        lame_set_in_samplerate(lame_, kSampleRate);
        // Set explicitly, or LAME may pick a lower output rate for a low bit rate.
        lame_set_out_samplerate(lame_, kSampleRate);
        lame_set_num_channels(lame_, 2);
        lame_set_brate(lame_, kbps_);
        // That tag is a first frame to be filled in once the length is known, and a live stream
        // cannot go back to it.
        lame_set_bWriteVbrTag(lame_, 0);
        if (lame_init_params(lame_) < 0) {
            error = "the MP3 encoder refuses " + std::to_string(kbps_) + " kbit/s";
            return false;
        }
        return true;
    }

    bool encode(const int16_t* samples, int frames, Bytes& out, std::string& error) override {
        // LAME's bound on the bytes of `frames` frames.
        const size_t room = static_cast<size_t>(frames) * 5 / 4 + 7200;
        // `out` may already hold bytes, so the encoder writes behind them. For 1152 frames the
        // room is 1440 + 7200 = 8640 bytes, and the unused part is cut off below.
        const size_t at = out.size();
        out.resize(at + room);
        const int n = lame_encode_buffer_interleaved(lame_, const_cast<short*>(samples), frames,
                                                     out.data() + at, static_cast<int>(room));
        if (n < 0) {
            // Takes the added room away again, leaving `out` as the caller passed it.
            out.resize(at);
            error = "the MP3 encoder failed (" + std::to_string(n) + ")";
            return false;
        }
        // `n` may be 0 while LAME gathers samples for a whole frame.
        out.resize(at + static_cast<size_t>(n));
        return true;
    }

    bool retitle(const std::string&, Bytes&, std::string&) override { return true; }

  private:
    int kbps_;
    lame_global_flags* lame_ = nullptr;
};

}  // namespace

std::unique_ptr<RadioEncoder> make_radio_encoder(RadioCodec codec, int kbps) {
    switch (codec) {
        case RadioCodec::vorbis:
            return std::make_unique<VorbisRadio>(kbps);
        case RadioCodec::mp3:
            return std::make_unique<Mp3Radio>(kbps);
        // Shares its case with default, so a value outside the enum still yields an encoder and
        // not null.
        case RadioCodec::opus:
        default:
            return std::make_unique<OpusRadio>(kbps);
    }
}

}  // namespace tavix::cli
