/*
 * Lays the engine's drum tables out as a WAV file in memory and stores it under a name not yet
 * taken. The bytes are complete before a file is created, so the disk part only has to find a
 * name, write and close. Failures come back as text in the result, and a file that could not be
 * finished is removed.
 */
#include "front/sample_export.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include "engine/engine.h"

namespace tavix {

// State 1234567 prints as "  1234567  " and is cut to "  123456"; 0xFFFFFFFF reads as -1 and stays
// whole as "  -1  ", trailing blanks included. Copy 2 of the first is "  123456-2.wav".
std::string export_file_name(uint32_t state, int copy) {
    char text[32];
    std::snprintf(text, sizeof text, "  %i  ", static_cast<int32_t>(state));
    // Shorter text already ends earlier, and then this has no effect.
    text[8] = '\0';
    std::string name(text);
    if (copy > 1) {
        char number[16];
        std::snprintf(number, sizeof number, "-%d", copy);
        name += number;
    }
    return name + ".wav";
}

namespace {

// Lowest byte first, whatever the host's order: 44100 becomes 44 AC 00 00 in hex.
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

}  // namespace

std::vector<uint8_t> sample_table_bytes(const Engine& e) {
    std::vector<uint8_t> out;
    out.reserve(kExportBytes);
    sample_table_bytes(e, out);
    return out;
}

// The sizes are written ahead of the frames, so the four loops must add up to kExportFrames: 8192
// + 4096 + 16384 + 16384 = 45056. Changing a table's length means changing that constant too.
void sample_table_bytes(const Engine& e, std::vector<uint8_t>& out) {
    constexpr uint32_t data_bytes = static_cast<uint32_t>(kExportFrames) * 8u;
    out.clear();
    put_tag(out, "RIFF");
    // The 44 header bytes less the 8 of the tag and this size itself.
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
        // The hats have one channel, which goes to both sides.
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
}

namespace {

std::string reason(int error) { return std::generic_category().message(error); }

// Writes all of `bytes`, going on after short writes and interrupted calls; false with errno
// set when the file cannot take them.
bool write_all(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            // A write of 0 bytes sets no errno, and trying again might never end; a code is set
            // here so that the caller sees a failure.
            errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

ExportResult export_samples(const Engine& e, const std::string& directory) {
    ExportResult result;
    const std::vector<uint8_t> bytes = sample_table_bytes(e);
    const std::string prefix = directory.empty() ? std::string() : directory + "/";
    // O_EXCL makes taking a name and creating the file one step, so a file that appears
    // between two tries (another export, another program) is skipped, never truncated.
    int fd = -1;
    std::string name, path;
    for (int copy = 1; copy <= kExportCopies && fd < 0; ++copy) {
        name = export_file_name(e.rng_state, copy);
        path = prefix + name;
        int error = 0;
        // An interrupted open is tried again under the same name, so that no number is skipped.
        do {
            fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            error = fd < 0 ? errno : 0;
        } while (error == EINTR);
        // Only a taken name is worth another try; something like a missing directory would fail
        // for each copy alike.
        if (fd < 0 && error != EEXIST) {
            result.error = "cannot create '" + path + "': " + reason(error);
            return result;
        }
    }
    if (fd < 0) {
        result.error = "'" + prefix + export_file_name(e.rng_state) +
                       "' and its numbered copies up to -" + std::to_string(kExportCopies) +
                       " all exist";
        return result;
    }
    const bool written = write_all(fd, bytes);
    // Saved before close and unlink can overwrite errno. A write error takes precedence over one
    // from close, as it came first.
    int error = written ? 0 : errno;
    // A file system may report a failed write only when the file is closed.
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
        ::unlink(path.c_str());
        result.error = "writing '" + path + "' failed: " + reason(error);
        return result;
    }
    result.written = true;
    result.name = name;
    result.path = path;
    return result;
}

}  // namespace tavix
