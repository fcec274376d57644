/*
 * Plays the song in real time and sends it, encoded, to a streaming server through libshout. The
 * calling thread renders and encodes at the pace of a steady clock and pushes chunks into a
 * bounded queue; a second thread pops them and alone handles the connection, so a slow server does
 * not hold up the music. Chunks go one way, and the queue's restart_wanted flag goes back to ask
 * for a new beginning of the stream. At the end the queue is stopped, the thread joined and
 * libshout shut down, in that order.
 */
#include "cli/radio.h"

#include <shout/shout.h>

#include <atomic>
#include <bit>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "arrange/play.h"
#include "cli/numbers.h"
#include "cli/stop_signals.h"
#include "engine/constants.h"
#include "engine/transport.h"
#include "front/song_code.h"
#include "front/song_line.h"

namespace tavix::cli {

// Takes the text apart from the outside in. After the scheme, "dj@radio:8000/live" gives the mount
// "/live" at the first slash, the user "dj" before the last @, the port 8000 after the last colon,
// and what remains is the host "radio". A user or port that the URL lacks keeps the value `out`
// came with, and a refused URL may already have changed some fields.
bool parse_station_url(std::string_view text, StationUrl& out, std::string& error) {
    const auto bad = [&](const std::string& why) {
        error = "URL: " + why + ", got " + quote_value(text);
        return false;
    };
    std::string_view rest = text;
    if (rest.starts_with("icecast://")) {
        rest.remove_prefix(10);
    } else if (rest.starts_with("http://")) {
        rest.remove_prefix(7);
    } else {
        return bad("expected icecast://USER@HOST:PORT/MOUNT or http://USER@HOST:PORT/MOUNT");
    }
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos || slash + 1 == rest.size()) {
        return bad("expected a mount point after the host, as in /tavix.ogg");
    }
    std::string_view authority = rest.substr(0, slash);
    out.mount = std::string(rest.substr(slash));
    const size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        const std::string_view user = authority.substr(0, at);
        if (user.find(':') != std::string_view::npos) {
            // Not reported through bad(), which would quote the URL and so print the password.
            error =
                "URL: a password does not go in the URL, where every user of the machine can read "
                "it; give it with --password-file FILE or TAVIX_STREAM_PASSWORD";
            return false;
        }
        if (user.empty()) return bad("expected a user name before @");
        out.user = std::string(user);
        authority.remove_prefix(at + 1);
    }
    const size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos) {
        int64_t port = 0;
        // The message from parse_whole already names the option, so it is passed on without
        // bad()'s wrapping.
        std::string why;
        if (!parse_whole("URL port", authority.substr(colon + 1), 1, 65535, port, why)) {
            error = why;
            return false;
        }
        out.port = static_cast<int>(port);
        authority = authority.substr(0, colon);
    }
    if (authority.empty()) return bad("expected a host name");
    // Only letters, digits, dots and hyphens pass, so an IPv6 address in brackets is refused.
    for (const char c : authority) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') {
            return bad("expected a host name or an IPv4 address");
        }
    }
    out.host = std::string(authority);
    return true;
}

// A given file wins: the environment is not looked at even when the file cannot be read. With
// neither source, `out` is judged as the caller left it.
bool read_station_password(const std::string* file, std::string& out, std::string& error) {
    if (file) {
        std::ifstream in(*file);
        // An empty file has no line to read and fails here; a file that begins with a newline
        // gives an empty line and gets the message further down.
        if (!in || !std::getline(in, out)) {
            error = "--password-file: cannot read a line from " + quote_value(*file);
            return false;
        }
        // A file with CRLF line ends leaves its carriage return on the line, where it would become
        // part of the password.
        if (!out.empty() && out.back() == '\r') out.pop_back();
    } else if (const char* env = std::getenv("TAVIX_STREAM_PASSWORD")) {
        out = env;
    }
    if (out.empty()) {
        error = file ? "--password-file: the file's first line is empty"
                     : "no source password: give it with --password-file FILE or in the "
                       "environment's TAVIX_STREAM_PASSWORD";
        return false;
    }
    return true;
}

std::string station_title(const std::string& code) { return "tavix - song " + code; }

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A piece of the encoded stream. A listener can start on one that starts a stream; `title`
// is a new song's, for a server told beside the stream (MP3).
struct Chunk {
    Bytes bytes;
    bool starts_stream = false;
    std::string title;
};

// What the render thread hands to the sender: at most kMaxChunks (about six seconds of music);
// past that the oldest goes, so a slow or absent server never piles up memory.
class ChunkQueue {
  public:
    static constexpr size_t kMaxChunks = 64;

    void push(Chunk&& chunk) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (chunks_.size() == kMaxChunks) {
                // Without its start the rest of an Ogg stream is of no use to a new listener.
                if (chunks_.front().starts_stream) restart_wanted = true;
                chunks_.pop_front();
                ++dropped;
            }
            chunks_.push_back(std::move(chunk));
        }
        ready_.notify_one();
    }
    // The oldest chunk, waiting up to `wait`; false when none came or the queue was stopped.
    bool pop(Chunk& out, std::chrono::milliseconds wait) {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait_for(lock, wait, [&] { return stopped_ || !chunks_.empty(); });
        // A stop wins over chunks still waiting, so ending the program does not first send what is
        // queued.
        if (stopped_ || chunks_.empty()) return false;
        out = std::move(chunks_.front());
        chunks_.pop_front();
        return true;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        chunks_.clear();
    }
    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Set under the lock, so that a thread between testing the condition and going to
            // sleep cannot miss the wake-up.
            stopped_ = true;
        }
        ready_.notify_all();
    }
    bool stopped() {
        std::lock_guard<std::mutex> lock(mutex_);
        return stopped_;
    }
    // Sleeps up to `wait`, or less when the queue is stopped.
    void nap(std::chrono::milliseconds wait) {
        // Shares its condition variable with pop, but the test ignores chunks: a push does not cut
        // the nap short.
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait_for(lock, wait, [&] { return stopped_; });
    }

    // Set when the stream must begin again (after a reconnection, or its start was dropped).
    std::atomic<bool> restart_wanted{false};
    std::atomic<uint64_t> dropped{0};

  private:
    // Guards chunks_ and stopped_; the two atomics above may be used without it.
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Chunk> chunks_;
    bool stopped_ = false;
};

void say(const std::string& line) {
    std::fprintf(stderr, "tavix stream: %s\n", line.c_str());
    std::fflush(stderr);
}

// The sending side: connects, sends what comes, and on a failure connects again after a wait
// that doubles from 0.5 s up to 5 s.
class Sender {
  public:
    Sender(const StationOptions& o, ChunkQueue& queue) : options_(o), queue_(queue) {}

    // Each turn of the loop either tries to connect or sends at most one chunk. `shout` is null
    // exactly when there is no open connection between turns, and a failed send sets it back to
    // null, so the next turn connects at once and waits only if that fails.
    void run() {
        const std::string where =
            options_.url.host + ":" + std::to_string(options_.url.port) + options_.url.mount;
        auto wait = 500ms;
        bool waiting_for_start = false;
        std::string last_error;
        Chunk chunk;
        // A connection of libshout's that failed once does not connect again: every attempt
        // has a fresh one.
        shout_t* shout = nullptr;
        const auto drop = [&] {
            if (!shout) return;
            shout_close(shout);
            shout_free(shout);
            shout = nullptr;
        };
        while (!queue_.stopped()) {
            if (!shout) {
                shout = shout_new();
                if (shout) configure(shout);
                if (shout && shout_open(shout) == SHOUTERR_SUCCESS) {
                    last_error.clear();
                    wait = 500ms;
                    say("sending to " + where);
                    // The server takes a new source from a stream's beginning.
                    queue_.clear();
                    // Must follow the clear. The other way round, the render thread could queue
                    // the new beginning just before the clear threw it away, and waiting_for_start
                    // would then skip everything that came after.
                    queue_.restart_wanted = true;
                    waiting_for_start = true;
                } else {
                    const std::string why = shout ? shout_get_error(shout) : "out of memory";
                    // A reason that repeats is told once. Success clears last_error, so the same
                    // reason is told again after a later loss.
                    if (why != last_error) {
                        say("cannot reach " + where + " (" + why + "); trying again");
                        last_error = why;
                    }
                    if (shout) shout_free(shout);
                    shout = nullptr;
                    // What piled up meanwhile is of no use, since the next connection asks for a
                    // new beginning anyway.
                    queue_.clear();
                    queue_.nap(wait);
                    // Failed attempts are followed by waits of 0.5, 1, 2, 4, 5 and again 5
                    // seconds.
                    wait = std::min<std::chrono::milliseconds>(2 * wait, 5000ms);
                    continue;
                }
            }
            // A timeout goes back to the loop's test, as does a stop.
            if (!queue_.pop(chunk, 200ms)) continue;
            // Chunks encoded before the render thread saw the request belong to the old stream and
            // are passed over.
            if (waiting_for_start && !chunk.starts_stream) continue;
            waiting_for_start = false;
            if (!chunk.title.empty() && options_.codec == RadioCodec::mp3) {
                set_title(shout, chunk.title);
            }
            if (shout_send(shout, chunk.bytes.data(), chunk.bytes.size()) != SHOUTERR_SUCCESS) {
                // The reason is read before drop() frees the connection that holds it. The chunk
                // that failed is not sent again.
                say("lost " + where + " (" + shout_get_error(shout) + "); trying again");
                drop();
            }
        }
        drop();
    }

  private:
    void configure(shout_t* shout) {
        shout_set_host(shout, options_.url.host.c_str());
        // The URL parser admits ports from 1 to 65535, so a parsed port fits the narrower type.
        shout_set_port(shout, static_cast<unsigned short>(options_.url.port));
        shout_set_user(shout, options_.url.user.c_str());
        shout_set_password(shout, options_.password.c_str());
        shout_set_mount(shout, options_.url.mount.c_str());
        shout_set_protocol(shout, SHOUT_PROTOCOL_HTTP);
        shout_set_tls(shout, SHOUT_TLS_DISABLED);
        shout_set_content_format(
            shout, options_.codec == RadioCodec::mp3 ? SHOUT_FORMAT_MP3 : SHOUT_FORMAT_OGG,
            SHOUT_USAGE_AUDIO, nullptr);
        shout_set_meta(shout, SHOUT_META_NAME, "tavix");
        shout_set_meta(shout, SHOUT_META_DESCRIPTION, "endless generative electronic music");
        shout_set_audio_info(shout, SHOUT_AI_BITRATE, std::to_string(options_.kbps).c_str());
        shout_set_audio_info(shout, SHOUT_AI_SAMPLERATE, std::to_string(kSampleRate).c_str());
        shout_set_audio_info(shout, SHOUT_AI_CHANNELS, "2");
    }
    // A refused title is at most reported: the connection stays, and the chunk that carried the
    // title is still sent.
    static void set_title(shout_t* shout, const std::string& title) {
        shout_metadata_t* meta = shout_metadata_new();
        if (!meta) return;
        if (shout_metadata_add(meta, "song", title.c_str()) == SHOUTERR_SUCCESS &&
            shout_set_metadata_utf8(shout, meta) != SHOUTERR_SUCCESS) {
            say(std::string("cannot set the title: ") + shout_get_error(shout));
        }
        shout_metadata_free(meta);
    }

    // Both are references, so the options and the queue must outlive the sending thread;
    // run_station joins it before either goes away.
    const StationOptions& options_;
    ChunkQueue& queue_;
};

}  // namespace

int run_station(const SongInput& in, const StationOptions& options, std::string& error) {
    StopSignals signals(true);
    auto encoder = make_radio_encoder(options.codec, options.kbps);
    auto engine = prepare_engine(in);
    Visuals visuals = prepare_visuals(in);
    VisualsObserver observer(visuals);
    engine->observer = &observer;
    start_stop(*engine, in.time);
    // The song that start_stop began is reported right here, so the loop reports only later
    // changes.
    uint32_t songs_reported = engine->song_count;
    std::printf("%s\n", song_line(*engine, visuals.song_start).c_str());
    std::fflush(stdout);
    std::string title = station_title(song_code(*engine, visuals.song_start));

    Chunk chunk;
    // The encoder starts before the thread does, so a failure can return with nothing to join.
    if (!encoder->start(title, chunk.bytes, error)) return 2;
    chunk.starts_stream = true;
    chunk.title = title;

    shout_init();
    ChunkQueue queue;
    Sender sender(options, queue);
    std::thread sending([&] { sender.run(); });

    // The samples are rendered as bytes and encoded as int16_t from the same memory, which relies
    // on the machine's byte order.
    static_assert(std::endian::native == std::endian::little);
    std::vector<int16_t> samples(static_cast<size_t>(kBufferFrames) * 2);
    const auto buffer_time = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(kBufferFrames) / kSampleRate));
    Clock::time_point due = Clock::now();
    int status = 0;
    while (stop_signal == 0) {
        // The request is read and cleared in one step, so one made at the same moment is either
        // taken now or kept for the next turn.
        if (queue.restart_wanted.exchange(false)) {
            // Only the first turn can find bytes here, those of the stream begun before the loop;
            // later turns have already pushed theirs.
            if (!chunk.bytes.empty()) queue.push(std::move(chunk));
            chunk = Chunk{};
            if (!encoder->start(title, chunk.bytes, error)) {
                status = 2;
                break;
            }
            chunk.starts_stream = true;
            chunk.title = title;
        }
        render_buffer(*engine, reinterpret_cast<uint8_t*>(samples.data()));
        if (!encoder->encode(samples.data(), kBufferFrames, chunk.bytes, error)) {
            status = 2;
            break;
        }
        // The count changes while a buffer is rendered, so the title follows the buffer in which
        // the song began.
        if (engine->song_count != songs_reported) {
            songs_reported = engine->song_count;
            std::printf("%s\n", song_line(*engine, visuals.song_start).c_str());
            std::fflush(stdout);
            title = station_title(song_code(*engine, visuals.song_start));
            if (!encoder->retitle(title, chunk.bytes, error)) {
                status = 2;
                break;
            }
            chunk.title = title;
        }
        // A beginning is pushed even without bytes, because the sender waits for its flag.
        // Otherwise a chunk without bytes is kept, and a title set on it goes out with the next
        // ones.
        if (!chunk.bytes.empty() || chunk.starts_stream) {
            queue.push(std::move(chunk));
            // Moving leaves starts_stream as it was, so without a fresh chunk every later one
            // would pass for a beginning.
            chunk = Chunk{};
        }
        // Real time: each buffer is made when the one before has had its time. A late buffer
        // (a busy machine) moves the clock on instead of rushing to catch up.
        due += buffer_time;
        const Clock::time_point now = Clock::now();
        // A lag of up to a second is made up, as sleep_until returns at once for a time gone by:
        // 300 ms late, the next buffers follow without a pause. Beyond a second the lost time is
        // given up.
        if (due < now - 1s) due = now;
        std::this_thread::sleep_until(due);
    }
    // Errors in the loop come through here too, because a thread must be joined before its object
    // is destroyed. The stop wakes the sender from a pop or a nap, and libshout is shut down only
    // after the sender's last call to it.
    queue.stop();
    sending.join();
    shout_shutdown();
    return status;
}

}  // namespace tavix::cli
