#include "cli/render_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <vector>

#include "arrange/play.h"
#include "cli/file_sink.h"
#include "cli/stem_files.h"
#include "cli/stop_signals.h"
#include "engine/constants.h"
#include "engine/transport.h"
#include "front/loudness_meter.h"
#include "front/song_code.h"
#include "front/song_line.h"
#include "synth/stems.h"

namespace tavix::cli {

int sound_format_for(const std::string& path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) return 0;
    std::string ext = path.substr(dot + 1);
    // tolower is undefined for negative values, which a plain char can hold, hence the unsigned
    // char.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == "wav") return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    if (ext == "flac") return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    return 0;
}

int64_t render_frames(double seconds) {
    if (!(seconds >= 0.0 && seconds <= static_cast<double>(kMaxRenderSeconds))) return -1;
    return static_cast<int64_t>(std::llround(seconds * kSampleRate));
}

int64_t wav_file_bytes(int64_t frames) {
    return (frames > kMaxPlainWavFrames ? kRf64HeaderBytes : kWavHeaderBytes) + 4 * frames;
}

std::string size_text(double bytes) {
    char text[32];
    if (bytes >= 1e9) {
        std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
    } else if (bytes >= 1e6) {
        std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
    } else {
        std::snprintf(text, sizeof text, "%.0f kB", std::ceil(bytes / 1e3));
    }
    return text;
}

// ---- The sound file ----

namespace {

sf_count_t sink_length(void* user) { return static_cast<ByteSink*>(user)->length(); }
sf_count_t sink_seek(sf_count_t offset, int whence, void* user) {
    return static_cast<ByteSink*>(user)->seek(offset, whence);
}
sf_count_t sink_read(void* data, sf_count_t bytes, void* user) {
    return static_cast<ByteSink*>(user)->read(data, bytes);
}
sf_count_t sink_write(const void* data, sf_count_t bytes, void* user) {
    return static_cast<ByteSink*>(user)->write(data, bytes);
}
sf_count_t sink_tell(void* user) { return static_cast<ByteSink*>(user)->tell(); }

std::string errno_reason(int error) {
    switch (error) {
        case ENOSPC:
            return "the disk is full";
        case EDQUOT:
            return "the disk quota is used up";
        case EFBIG:
            return "the file outgrew the largest size the file system or a limit allows";
        default:
            return std::strerror(error);
    }
}

}  // namespace

SoundWriter::~SoundWriter() {
    if (file_) sf_close(file_);
}

std::string SoundWriter::reason() const {
    if (sink_ && sink_->error != 0) return errno_reason(sink_->error);
    // libsndfile's own messages start with "Error : " or "System error : " and end in a full stop.
    std::string text = sf_strerror(file_);
    const size_t colon = text.find(" : ");
    if (colon != std::string::npos && colon < 16) text.erase(0, colon + 3);
    while (!text.empty() && (text.back() == '.' || text.back() == '\n')) text.pop_back();
    return text;
}

bool SoundWriter::open(ByteSink& sink, int format, int64_t frames, std::string& error) {
    sink_ = &sink;
    io_ = SF_VIRTUAL_IO{sink_length, sink_seek, sink_read, sink_write, sink_tell};
    // RF64 is chosen by the planned length and not always with its fall-back to plain WAV, since
    // that fall-back keeps RF64's larger header: a WAV that fits 32-bit sizes stays the plain file.
    const bool wide = (format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT;
    const bool rf64 = (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV &&
                      frames > (wide ? kMaxPlainFloatWavFrames : kMaxPlainWavFrames);
    SF_INFO info{};
    info.samplerate = kSampleRate;
    info.channels = 2;
    info.format = rf64 ? (SF_FORMAT_RF64 | (format & SF_FORMAT_SUBMASK)) : format;
    file_ = sf_open_virtual(&io_, SFM_WRITE, &info, &sink);
    if (!file_) {
        error = reason();
        return false;
    }
    // A long render stopped before its data passes 4 GiB still closes as a WAV file.
    if (rf64) sf_command(file_, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    return true;
}

bool SoundWriter::write(const int16_t* samples, int64_t frames, std::string& error) {
    if (sf_writef_short(file_, samples, frames) != frames || sink_->error != 0) {
        error = reason();
        return false;
    }
    return true;
}

bool SoundWriter::write(const float* samples, int64_t frames, std::string& error) {
    if (sf_writef_float(file_, samples, frames) != frames || sink_->error != 0) {
        error = reason();
        return false;
    }
    return true;
}

bool SoundWriter::close(std::string& error) {
    if (!sink_) return true;  // never opened
    SNDFILE* file = file_;
    file_ = nullptr;
    const int rc = file ? sf_close(file) : 0;
    if (rc != 0 || sink_->error != 0) {
        error = sink_->error != 0 ? errno_reason(sink_->error) : sf_error_number(rc);
        return false;
    }
    return true;
}

// ---- The file on disk ----

namespace {

// The room for `bytes` more at `path`: false with a message when the file system of its
// directory has too little free. A file already there counts as free, since the render
// truncates it; a device or other special file needs no room.
bool check_room(const std::string& path, int64_t bytes, std::string& error) {
    struct stat st {};
    int64_t freed = 0;
    // The file system of the file where there is one (a link may lead elsewhere), or else of
    // the directory it goes into.
    std::string where = path;
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return true;
        freed = static_cast<int64_t>(st.st_blocks) * 512;
    } else {
        where = std::filesystem::path(path).parent_path().string();
        if (where.empty()) where = ".";
    }
    struct statvfs fs {};
    if (::statvfs(where.c_str(), &fs) != 0) return true;  // opening the file will say what failed
    const double room = static_cast<double>(fs.f_bavail) * static_cast<double>(fs.f_frsize) +
                        static_cast<double>(freed);
    if (static_cast<double>(bytes) <= room) return true;
    error = "not enough room for '" + path + "': the render needs " + size_text(bytes) +
            " and its file system has " + size_text(room) + " free";
    return false;
}

// ---- Progress ----

std::string clock_text(double seconds) {
    const long s = std::lround(std::max(0.0, seconds));
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    return text;
}

constexpr int kBarWidth = 30;

void show_progress(int64_t done, int64_t total, double elapsed) {
    const double part = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 1.0;
    const int filled = static_cast<int>(kBarWidth * part);
    const double left = done > 0 ? elapsed * static_cast<double>(total - done) / done : 0.0;
    std::fprintf(stderr, "\r[%.*s%*s] %3d%%  %s elapsed, %s left ", filled,
                 "##############################", kBarWidth - filled, "",
                 static_cast<int>(100 * part), clock_text(elapsed).c_str(),
                 clock_text(left).c_str());
    std::fflush(stderr);
}

void clear_progress() { std::fprintf(stderr, "\r%*s\r", kBarWidth + 44, ""); }

// The seconds of `frames`, to a tenth.
std::string tenths_text(int64_t frames) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(frames) / kSampleRate);
    return text;
}

// A length as given, without a needless ".0".
std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", seconds);
    std::string s = text;
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
    return s;
}

}  // namespace

int render_to_file(const SongInput& in, double seconds, const std::string& path, bool progress,
                   std::string& error, const std::string& stems_dir) {
    return render_to_file(in, seconds, path, progress, RenderEffects{}, error, stems_dir);
}

int render_to_file(const SongInput& in, double seconds, const std::string& path, bool progress,
                   const RenderEffects& effects, std::string& error,
                   const std::string& stems_dir) {
    const int64_t total = render_frames(seconds);
    if (total < 0) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "--seconds must be from 0 to %lld (2^36 samples, the most a FLAC file "
                      "holds), got %.10g",
                      static_cast<long long>(kMaxRenderSeconds), seconds);
        error = text;
        return 2;
    }
    const int format = sound_format_for(path);
    if (format == 0) {
        error = "unknown output type for '" + path + "' (use .wav or .flac)";
        return 2;
    }
    // A FLAC file's size is not known before it is written (about half the WAV's, but up to a
    // little more for noise), so only a WAV render is checked ahead; a FLAC render that fills
    // the disk fails as it writes.
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV &&
        !check_room(path, wav_file_bytes(total), error)) {
        return 2;
    }

    // The stems are the parts of the plain mix: a gain or fade after it would leave them apart.
    if (!stems_dir.empty() && effects.any()) {
        error = "--stems cannot be combined with --loudness or --fade-out";
        return 2;
    }
    double gain_db = 0.0;
    if (effects.loudness && !find_loudness_gain(in, total, effects, gain_db, error)) return 2;
    std::unique_ptr<EffectsChain> chain;
    std::unique_ptr<LoudnessMeter> meter;
    if (effects.any()) {
        chain = std::make_unique<EffectsChain>(effects, total, gain_db,
                                               effects.loudness.has_value());
    }
    if (effects.loudness) {
        meter = std::make_unique<LoudnessMeter>(EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK |
                                                EBUR128_MODE_HISTOGRAM);
    }

    auto engine = prepare_engine(in);
    // The visuals only for the songs' codes: their two inputs to the next song's targets.
    Visuals visuals = prepare_visuals(in);
    VisualsObserver observer(visuals);
    engine->observer = &observer;
    start_stop(*engine, in.time);

    // The stems' directory is checked before the mix's file is made, so a bad one leaves none.
    std::unique_ptr<StemFiles> stems;
    std::unique_ptr<StemFrames> stem_frames;
    if (!stems_dir.empty()) {
        stems = std::make_unique<StemFiles>();
        stem_frames = std::make_unique<StemFrames>();
        if (!stems->open(stems_dir, song_code(*engine, visuals.song_start), total, error)) {
            return 2;
        }
    }

    StopSignals signals;
    FileSink sink(path);
    if (!sink.opened()) {
        error = "cannot write '" + path + "': " + std::strerror(sink.error);
        if (stems) stems->remove();
        return 2;
    }
    SoundWriter writer;
    std::string reason;
    if (!writer.open(sink, format, total, reason)) {
        error = "cannot write '" + path + "': " + reason + sink.remove();
        if (stems) stems->remove();
        return 2;
    }
    uint32_t songs_reported = engine->song_count;
    std::printf("%s\n", song_line(*engine, visuals.song_start).c_str());
    std::fflush(stdout);

    const bool show = progress && isatty(STDERR_FILENO);
    bool shown = false;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    Clock::time_point next_show = start + std::chrono::seconds(1);
    // The engine writes little-endian 16-bit samples, this processor's own order, so it
    // renders straight into the samples handed to the file.
    static_assert(std::endian::native == std::endian::little);
    std::vector<int16_t> samples(kBufferFrames * 2);
    int64_t done = 0;
    bool failed = false;
    std::string stem_error;  // a stem's failure names its own file
    while (done < total && stop_signal == 0) {
        uint8_t* bytes = reinterpret_cast<uint8_t*>(samples.data());
        if (stems) {
            render_buffer_stems(*engine, bytes, *stem_frames);
        } else if (chain) {
            chain->next(*engine, samples.data(), meter.get());
        } else {
            render_buffer(*engine, bytes);
        }
        const int64_t frames = std::min<int64_t>(kBufferFrames, total - done);
        if (!writer.write(samples.data(), frames, reason) ||
            (stems && !stems->write(*stem_frames, frames, stem_error))) {
            failed = true;
            break;
        }
        done += frames;
        if (engine->song_count != songs_reported) {
            songs_reported = engine->song_count;
            if (shown) clear_progress();
            std::printf("%s\n", song_line(*engine, visuals.song_start).c_str());
            std::fflush(stdout);
        }
        if (show) {
            const Clock::time_point now = Clock::now();
            if (now >= next_show) {
                next_show = now + std::chrono::seconds(1);
                show_progress(done, total, std::chrono::duration<double>(now - start).count());
                shown = true;
            }
        }
    }
    if (shown) {
        if (!failed) {
            show_progress(done, total, std::chrono::duration<double>(Clock::now() - start).count());
        }
        std::fprintf(stderr, "\n");
    }
    if (!failed && !writer.close(reason)) failed = true;
    if (!failed && !sink.close()) {
        reason = errno_reason(sink.error);
        failed = true;
    }
    if (!failed && stems && !stems->close(stem_error)) failed = true;
    if (failed && stems) stems->remove();
    if (failed && !stem_error.empty()) {
        std::string ignored;
        writer.close(ignored);
        sink.remove();
        sink.close();
        error = stem_error + " after " + tenths_text(done) + " s; the render's files were removed";
        return 2;
    }
    if (failed) {
        // A file cut short by a failed write is no use (its header is not brought up to date,
        // and a FLAC stream is left unfinished), and on a full disk it keeps the disk full.
        std::string ignored;
        writer.close(ignored);
        const std::string removed = sink.remove();
        sink.close();
        error =
            "writing '" + path + "' failed after " + tenths_text(done) + " s: " + reason + removed;
        return 2;
    }
    if (stop_signal != 0 && done < total) {
        const int signal = stop_signal;
        error = std::string("interrupted by ") + signal_name(signal) + " after " +
                tenths_text(done) + " s of " + seconds_text(seconds) + " s; '" + path +
                "' is complete up to there";
        return 128 + signal;
    }
    if (meter) {
        std::fprintf(stderr, "loudness %.1f LUFS, true peak %.1f dBTP (gain %+.1f dB)\n",
                     meter->integrated(), meter->true_peak_db(), gain_db);
    }
    return 0;
}

}  // namespace tavix::cli
