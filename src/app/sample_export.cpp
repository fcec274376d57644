#include "app/sample_export.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "app/engine.h"

namespace tavix {

std::string export_file_name(uint32_t state) {
    char text[32];
    std::snprintf(text, sizeof text, "  %i  ", static_cast<int32_t>(state));
    text[8] = '\0';
    return std::string(text) + ".wav";
}

namespace {

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put_u16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xff));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put_tag(std::vector<uint8_t>& out, const char* tag) {
    out.insert(out.end(), tag, tag + std::strlen(tag));
}

void put_float(std::vector<uint8_t>& out, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    put_u32(out, bits);
}

void put_frame(std::vector<uint8_t>& out, float left, float right) {
    put_float(out, left);
    put_float(out, right);
}

std::vector<uint8_t> export_bytes(const Engine& e) {
    constexpr uint32_t data_bytes = static_cast<uint32_t>(kExportFrames) * 8u;
    std::vector<uint8_t> out;
    out.reserve(kExportBytes);
    put_tag(out, "RIFF");
    put_u32(out, 36u + data_bytes);
    put_tag(out, "WAVEfmt ");
    put_u32(out, 16);
    put_u16(out, 3);  // IEEE float samples
    put_u16(out, 2);
    put_u32(out, 44100);
    put_u32(out, 44100 * 8);
    put_u16(out, 8);
    put_u16(out, 32);
    put_tag(out, "data");
    put_u32(out, data_bytes);

    const SnareVoice& s = e.snare;
    for (int32_t i = 0; i < 8192; ++i)
        put_frame(out, s.snare_left[i] * 0.25f, s.snare_right[i] * 0.25f);
    const HatVoice& h = e.hat;
    for (int32_t i = 0; i < 4096; ++i) {
        const float v = h.hat_short[i] * 0.025f;
        put_frame(out, v, v);
    }
    for (int32_t i = 0; i < 16384; ++i) {
        const float v = h.hat_long[i] * 0.025f;
        put_frame(out, v, v);
    }
    // The clap is padded with silence to 16384 frames.
    const ClapVoice& c = e.clap;
    for (int32_t i = 0; i < 16384; ++i) {
        if (i < c.clap_length) {
            put_frame(out, c.clap_left[i] * 0.25f, c.clap_right[i] * 0.25f);
        } else {
            put_frame(out, 0.0f, 0.0f);
        }
    }
    return out;
}

}  // namespace

bool export_samples(const Engine& e, const std::string& directory) {
    const std::vector<uint8_t> bytes = export_bytes(e);
    std::string path = export_file_name(e.rng_state);
    if (!directory.empty()) path = directory + "/" + path;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}

}  // namespace tavix
