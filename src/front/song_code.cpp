#include "front/song_code.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/controls.h"
#include "engine/engine.h"

namespace tavix {

namespace {

// Bit widths of the panel values, in panel order.
constexpr int kControlBits[kControlCount] = {7, 10, 7, 7, 7, 4, 4, 4, 6, 7, 7};

constexpr const char* kAlphabet = kSongCodeAlphabet;

constexpr uint32_t kFlagClapBins = 1u << 0;
constexpr uint32_t kFlagLeadList = 1u << 1;
constexpr uint32_t kFlagClapChain = 1u << 2;
constexpr uint32_t kKnownFlags = kFlagClapBins | kFlagLeadList | kFlagClapChain;

// The largest clap sample a code can carry. The clap's normalisation gives the real part x of
// its spectrum's transform unit RMS over 4096 samples, so no sample of x lies beyond
// sqrt(4096) = 64; the rounding of the energy sum (4095 float additions, a relative error under
// 2.5e-4) can move that by 0.01, hence the extra eighth. A mono clap plays x; the others play
// (x + y) * 0.354 and (x - y) * 0.354, which stay within 64 unless the quadrature part y carries
// over 3.3 times the energy of x: with its phases drawn afresh for over a thousand bins it
// carries about as much (in 6 million designs in a row no sample went past 6.1). Every
// later stage (attack, decay, tail, the loop's splices, the low-pass) scales a sample by a factor
// in 0..1 or averages samples, so it never takes one further out.
constexpr float kClapSampleLimit = 64.125f;

struct BitWriter {
    uint8_t bits[1024] = {};
    int n = 0;
    void put(uint32_t v, int width) {
        for (int i = width - 1; i >= 0; --i) bits[n++] = static_cast<uint8_t>((v >> i) & 1u);
    }
    void put_signed(int32_t v, int width) { put(static_cast<uint32_t>(v), width); }
};

struct BitReader {
    const uint8_t* bits;
    int n;
    int pos = 0;
    uint32_t get(int width) {
        uint32_t v = 0;
        for (int i = 0; i < width; ++i) v = (v << 1) | (pos < n ? bits[pos++] : 0u);
        return v;
    }
    int32_t get_signed(int width) {
        const uint32_t v = get(width);
        const uint32_t sign = 1u << (width - 1);
        return static_cast<int32_t>(v ^ sign) - static_cast<int32_t>(sign);
    }
};

uint16_t crc16(const uint8_t* bits, int n) {
    uint16_t crc = 0xFFFF;
    for (int i = 0; i < n; ++i) {
        const bool top = ((crc >> 15) & 1u) != bits[i];
        crc = static_cast<uint16_t>(crc << 1);
        if (top) crc ^= 0x1021;
    }
    return crc;
}

uint32_t float_bits(float f) {
    uint32_t u = 0;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

float bits_float(uint32_t u) {
    float f = 0.0f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// The fields in their order; the same walk writes and reads, so the layout lives in one place.
// `Io` supplies field(value&, width, min, max) and fields for floats and signed values.
template <typename Io>
void walk_fields(Io& io, SongRecord& r, uint32_t& flags) {
    io.field(flags, 4, "flags");
    io.u32(r.start_state);
    for (int i = 0; i < kControlCount; ++i) {
        const ControlInfo& c = all_controls()[i];
        io.field(r.controls[i], kControlBits[i], c.min, c.max, c.name);
    }
    io.field(r.section_bars, 5, 0, 18, "section_bars");
    io.field(r.chord_sequence_3, 2, 0, 2, "chord_sequence");
    io.field(r.kick_odd_pattern, 3, 0, 7, "kick_odd_pattern");
    for (int32_t& v : r.kick_accent_bars) io.field(v, 2, 0, 3, "kick_accent_bars");
    io.field(r.reverb_layout, 2, 0, 3, "reverb_layout");
    io.field(r.layer_change_bar, 4, 0, 15, "layer_change_bar");
    // Both modes take 34 values: together they fit in 11 bits.
    io.pair(r.perc_curve_mode, r.arp_filter_mode, 34, 11, "perc_curve_mode", "arp_filter_mode");
    io.field(r.lead_enter_pending, 1, 0, 1, "lead_enter_pending");
    io.field(r.lead_exit_pending, 1, 0, 1, "lead_exit_pending");
    io.field(r.visuals.visual_rush, 1, 0, 1, "visual_rush");
    io.field(r.visuals.orbit_reverse, 1, 0, 1, "orbit_reverse");
    io.field(r.melody_comeback, 1, 0, 1, "melody_comeback");
    int32_t row = r.lead_row + 1;
    io.field(row, 3, 0, 4, "lead_row");
    r.lead_row = row - 1;
    io.field(r.chord_mode, 4, 0, 15, "chord_mode");
    for (int32_t& v : r.step_accents) io.field(v, 3, 0, 4, "step_accents");
    for (int32_t& v : r.perc_fill) io.field(v, 2, 0, 3, "perc_fill");
    io.field(r.fill_step, 5, 0, 29, "fill_step");
    r.has_clap_bins = (flags & kFlagClapBins) != 0;
    r.has_lead_list = (flags & kFlagLeadList) != 0;
    r.has_clap_chain = (flags & kFlagClapChain) != 0;
    if (r.has_clap_chain) {
        int32_t more = r.clap_chain_length - 1;
        io.field(more, 2, 0, kCodeClapChain - 1, "clap chain");
        r.clap_chain_length = more + 1;
        for (int32_t i = 0; i < r.clap_chain_length; ++i) io.u32(r.clap_chain[i]);
    }
    if (r.has_clap_bins) {
        for (float& f : r.clap_bins) io.f32(f);
    }
    if (r.has_lead_list) {
        io.field(r.lead_list_length, 5, 6, kCodeLeadList, "lead list length");
        for (int32_t i = 0; i < r.lead_list_length; ++i) {
            // Step positions within the longest pattern.
            io.field(r.lead_list_steps[i], 5, 0, kCodeLeadList - 1, "lead list");
            io.signed_field(r.lead_list_degrees[i], 8, "lead list degree");
        }
    }
}

struct Writer {
    BitWriter& w;
    bool ok = true;
    void field(uint32_t& v, int width, const char*) { w.put(v, width); }
    void field(int32_t& v, int width, int32_t lo, int32_t hi, const char*) {
        if (v < lo || v > hi) ok = false;
        w.put(static_cast<uint32_t>(v), width);
    }
    void signed_field(int32_t& v, int width, const char*) {
        const int32_t lim = 1 << (width - 1);
        if (v < -lim || v >= lim) ok = false;
        w.put_signed(v, width);
    }
    void pair(int32_t& a, int32_t& b, int32_t radix, int width, const char*, const char*) {
        if (a < 0 || a >= radix || b < 0 || b >= radix) ok = false;
        w.put(static_cast<uint32_t>(a * radix + b), width);
    }
    void u32(uint32_t& v) { w.put(v, 32); }
    void f32(float& f) { w.put(float_bits(f), 32); }
};

struct Reader {
    BitReader& r;
    const char* bad = nullptr;  // the first field out of its range
    void field(uint32_t& v, int width, const char*) { v = r.get(width); }
    void field(int32_t& v, int width, int32_t lo, int32_t hi, const char* name) {
        v = static_cast<int32_t>(r.get(width));
        if ((v < lo || v > hi) && !bad) bad = name;
        if (v < lo) v = lo;
        if (v > hi) v = hi;
    }
    void signed_field(int32_t& v, int width, const char*) { v = r.get_signed(width); }
    void pair(int32_t& a, int32_t& b, int32_t radix, int width, const char* name_a, const char*) {
        const int32_t v = static_cast<int32_t>(r.get(width));
        if (v >= radix * radix && !bad) bad = name_a;
        a = v / radix < radix ? v / radix : radix - 1;
        b = v % radix;
    }
    void u32(uint32_t& v) { v = r.get(32); }
    void f32(float& f) { f = bits_float(r.get(32)); }
};

// Counts the bits the walk takes, without touching a record.
struct Counter {
    BitReader& r;  // reads the flags and the list length, which decide the rest
    int bits = 0;
    void field(uint32_t& v, int width, const char*) {
        v = r.get(width);
        bits += width;
    }
    void field(int32_t& v, int width, int32_t lo, int32_t hi, const char*) {
        v = static_cast<int32_t>(r.get(width));
        if (v < lo) v = lo;
        if (v > hi) v = hi;
        bits += width;
    }
    void signed_field(int32_t& v, int width, const char*) {
        v = r.get_signed(width);
        bits += width;
    }
    void pair(int32_t&, int32_t&, int32_t, int width, const char*, const char*) {
        r.get(width);
        bits += width;
    }
    void u32(uint32_t& v) {
        v = r.get(32);
        bits += 32;
    }
    void f32(float& f) {
        f = bits_float(r.get(32));
        bits += 32;
    }
};

// The lengths a version-1 code can have: the fixed part, the clap bins, the lead list over a
// pattern of 6..30 steps.
bool possible_length(int chars) {
    constexpr int kFixed = 244;
    constexpr int kClap[] = {0, 32 * 2 * kCodeClapBins, 34, 66, 98, 130};
    for (int clap : kClap) {
        for (int p = 5; p <= kCodeLeadList; ++p) {  // 5 stands for no list
            const int bits = kFixed + clap + (p < 6 ? 0 : 5 + 13 * p);
            if ((bits + 16 + 4) / 5 == chars) return true;
        }
    }
    return false;
}

}  // namespace

std::string song_code(const Engine& e, const SongVisualInputs& visuals) {
    if (!e.song_code.valid) return {};
    SongRecord r = e.song_code.record;
    r.visuals = visuals;
    return encode_song_code(r);
}

std::string encode_song_code(const SongRecord& record) {
    SongRecord r = record;
    uint32_t flags = (r.has_clap_bins ? kFlagClapBins : 0u) |
                     (r.has_lead_list ? kFlagLeadList : 0u) |
                     (r.has_clap_chain ? kFlagClapChain : 0u);
    BitWriter bw;
    bw.put(static_cast<uint32_t>(kCodeVersion), 4);
    Writer w{bw};
    walk_fields(w, r, flags);
    if (!w.ok) return {};
    const int chars = (bw.n + 16 + 4) / 5;
    while (bw.n < chars * 5 - 16) bw.put(0, 1);
    bw.put(crc16(bw.bits, bw.n), 16);
    std::string text;
    text.reserve(static_cast<size_t>(chars));
    for (int c = 0; c < chars; ++c) {
        uint32_t v = 0;
        for (int i = 0; i < 5; ++i) v = (v << 1) | bw.bits[c * 5 + i];
        text.push_back(kAlphabet[v]);
    }
    return text;
}

bool parse_song_code(std::string_view text, SongRecord& out, std::string& error) {
    static constexpr int kMaxChars = 1024 / 5;
    uint8_t bits[1024] = {};
    int chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '-' || c == ' ') continue;
        const int v = song_code_digit(c);
        if (v < 0) {
            const unsigned char u = static_cast<unsigned char>(c);
            char shown[16];
            if (u >= 0x21 && u < 0x7f) {
                std::snprintf(shown, sizeof shown, "'%c'", c);
            } else {
                std::snprintf(shown, sizeof shown, "byte 0x%02X", u);
            }
            error = "song code has a character that is not in it: " + std::string(shown) +
                    " at position " + std::to_string(i + 1);
            return false;
        }
        if (chars == kMaxChars) {
            error = "song code is too long";
            return false;
        }
        for (int b = 0; b < 5; ++b) bits[chars * 5 + b] = static_cast<uint8_t>((v >> (4 - b)) & 1);
        ++chars;
    }
    const int n = chars * 5;
    if (n < 8 + 16) {
        error = chars == 0 ? "song code is empty"
                           : "song code is too short (" + std::to_string(chars) + " characters)";
        return false;
    }
    BitReader head{bits, n};
    const uint32_t version = head.get(4);
    const uint32_t flags_seen = head.get(4);

    // The length that a version-1 code with these flags needs.
    int expected = 0;
    if (version == static_cast<uint32_t>(kCodeVersion)) {
        BitReader rest{bits + 4, n - 4};
        Counter counter{rest};
        SongRecord scratch;
        uint32_t flags = 0;
        walk_fields(counter, scratch, flags);
        expected = (4 + counter.bits + 16 + 4) / 5;
    }
    BitReader tail{bits + n - 16, 16};
    if (crc16(bits, n - 16) != tail.get(16)) {
        // A character dropped or doubled shifts everything; say so when no code has this length.
        if (!possible_length(chars)) {
            error = "song code has the wrong length (" + std::to_string(chars) + " characters";
            if (expected != 0 && (flags_seen & ~kKnownFlags) == 0) {
                error += "; this one should have " + std::to_string(expected);
            }
            error += ")";
        } else {
            error = "song code checksum does not match (a character is wrong, missing or extra)";
        }
        return false;
    }
    if (version != static_cast<uint32_t>(kCodeVersion)) {
        error = "song code version " + std::to_string(version) + " is unknown (this tavix reads " +
                "version " + std::to_string(kCodeVersion) + ")";
        return false;
    }
    if ((flags_seen & ~kKnownFlags) != 0 ||
        (flags_seen & (kFlagClapBins | kFlagClapChain)) == (kFlagClapBins | kFlagClapChain)) {
        error = "song code has unknown flags";
        return false;
    }
    if (expected != chars) {
        error = "song code has the wrong length (" + std::to_string(chars) +
                " characters; it should have " + std::to_string(expected) + ")";
        return false;
    }
    BitReader body{bits + 4, n - 4};
    Reader reader{body};
    SongRecord r;
    uint32_t flags = 0;
    walk_fields(reader, r, flags);
    if (reader.bad) {
        error = std::string("song code holds an impossible ") + reader.bad + " value";
        return false;
    }
    if (r.section_bars == 1 || r.section_bars == 2) {
        error = "song code holds an impossible section_bars value";
        return false;
    }
    // A pattern is two bars, so the list's length (the pattern's) is even.
    if (r.has_lead_list && r.lead_list_length % 2 != 0) {
        error = "song code holds an impossible lead list length value";
        return false;
    }
    if (r.has_clap_bins) {
        for (float v : r.clap_bins) {
            if (!(std::fabs(v) <= kClapSampleLimit)) {  // also refuses NaN
                error = "song code holds an impossible clap bin value";
                return false;
            }
        }
    }
    for (int i = 4 + body.pos; i < n - 16; ++i) {
        if (bits[i] != 0) {
            error = "song code has stray bits in its padding";
            return false;
        }
    }
    out = r;
    return true;
}

int song_code_digit(char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == 'O') return 0;
    if (c == 'I' || c == 'L') return 1;
    for (int i = 0; i < 32; ++i) {
        if (kSongCodeAlphabet[i] == c) return i;
    }
    return -1;
}

}  // namespace tavix
