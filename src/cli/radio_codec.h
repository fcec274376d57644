// The encoders of the radio stream: Ogg Opus, Ogg Vorbis and MP3, each turning 16-bit stereo
// samples at 44100 Hz into the bytes a source sends to an Icecast server.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavix::cli {

enum class RadioCodec { opus, vorbis, mp3 };

// "opus", "vorbis" or "mp3"; false with `OPTION: expected one of opus, vorbis, mp3, got "TEXT"`.
bool parse_radio_codec(std::string_view option, std::string_view text, RadioCodec& out,
                       std::string& error);

using Bytes = std::vector<unsigned char>;

class RadioEncoder {
  public:
    virtual ~RadioEncoder() = default;
    // Begins a stream a listener can start on (an Ogg stream's headers, with `title` in its
    // comments), ending the one before; what the old stream still held is thrown away.
    virtual bool start(const std::string& title, Bytes& out, std::string& error) = 0;
    // Appends the encoded bytes of `frames` frames that are ready (an encoder holds some back).
    virtual bool encode(const int16_t* samples, int frames, Bytes& out, std::string& error) = 0;
    // A new song: an Ogg stream ends and a chained one begins with `title` in its comments, which
    // Icecast shows; MP3 carries no title in band (the server is told beside the stream).
    virtual bool retitle(const std::string& title, Bytes& out, std::string& error) = 0;
};

// An encoder of `codec` at `kbps` kilobits a second.
std::unique_ptr<RadioEncoder> make_radio_encoder(RadioCodec codec, int kbps);

}  // namespace tavix::cli
