/*
 * Plays the song into a scratch buffer whose audio is thrown away and keeps the MIDI messages that
 * come out beside it. The engine reports to an observer, which is joined to a mapper that fills a
 * bounded queue. After each buffer the queue is emptied into one growing list, and a song message
 * also records that song's code and prints its line. The path is opened only once the whole render
 * has succeeded.
 */
#include "cli/midi_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "arrange/play.h"
#include "cli/events.h"
#include "engine/constants.h"
#include "engine/transport.h"
#include "front/midi_file.h"
#include "front/song_code.h"
#include "front/song_line.h"

namespace tavix::cli {

namespace {

// Room reserved for one buffer's messages: a voice event makes at most three notes, each with
// a note-off, a bend and a note-on.
class ChunkQueue : public midi::MessageQueue {
  public:
    explicit ChunkQueue(size_t capacity) { messages.reserve(capacity); }
    // A full queue counts the message instead of growing, so the storage reserved at the start is
    // not reallocated during a render.
    void push(const midi::Message& m) override {
        if (messages.size() == messages.capacity()) {
            ++dropped;
            return;
        }
        messages.push_back(m);
    }
    std::vector<midi::Message> messages;
    size_t dropped = 0;
};

// A slash after the last dot means the dot belongs to a directory: "out.mid/take" is refused,
// while "Take.MIDI" passes because case is folded.
bool midi_name(const std::string& path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == "mid" || ext == "midi";
}

bool write_all(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = "cannot write '" + path + "': " + std::strerror(errno);
        return false;
    }
    // Only a file of our own is removed after a failed write, never a device or a pipe.
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    size_t done = 0;
    int failure = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that takes nothing would repeat without end, so it counts as a full disk.
            failure = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // Closing can report a write error that came late; an earlier failure keeps its own reason.
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure != 0) {
        if (regular) ::unlink(path.c_str());
        error = "writing '" + path + "' failed: " + std::strerror(failure);
        return false;
    }
    return true;
}

}  // namespace

int write_midi_file(const SongInput& in, double seconds, const std::string& path,
                    std::string& error) {
    if (!midi_name(path)) {
        error = "unknown output type for '" + path + "' (use .mid or .midi)";
        return 2;
    }
    std::vector<midi::Message> all;
    std::vector<midi::SongText> songs;
    ChunkQueue setup(512);
    midi::setup_messages(setup, 0);
    all = setup.messages;

    auto engine = prepare_engine(in);
    Visuals visuals = prepare_visuals(in);
    // Nine is three notes of three messages each: 100 events would give 964 places.
    ChunkQueue queue(trace_chunk_capacity() * 9 + 64);
    midi::MidiMapper mapper(queue);
    VisualsObserver observer(visuals, &mapper);
    engine->observer = &observer;

    bool dropped = false;
    // Has to run after every render call: the queue holds one buffer's messages, and the song's
    // code and line are read from the engine as it stands now.
    auto hand_over = [&] {
        for (const midi::Message& m : queue.messages) {
            if (m.kind == midi::Kind::song) {
                songs.push_back({m.value, song_code(*engine, visuals.song_start)});
                std::printf("%s\n", song_line(*engine, visuals.song_start).c_str());
            }
        }
        all.insert(all.end(), queue.messages.begin(), queue.messages.end());
        queue.messages.clear();
        dropped = dropped || queue.dropped != 0;
    };
    start_stop(*engine, in.time);
    hand_over();
    const int64_t samples = static_cast<int64_t>(std::llround(seconds * kSampleRate));
    std::vector<uint8_t> out(kBufferBytes);
    int64_t done = 0;
    // Whole buffers only: 2500 samples in buffers of 1000 frames would give two here and leave 500
    // for the call below.
    for (; done + kBufferFrames <= samples; done += kBufferFrames) {
        render_buffer(*engine, out.data());
        hand_over();
    }
    render_frames(*engine, out.data(), static_cast<int>(samples - done));
    // Comes before the last hand_over, so that the messages ending held notes reach the file.
    mapper.all_off(static_cast<uint64_t>(samples));
    hand_over();
    // The observer was declared after the engine and is destroyed first, so the engine must let go
    // of it.
    engine->observer = nullptr;
    if (dropped) {
        error = "too many events in one buffer to record";
        return 2;
    }
    if (!write_all(path, midi::midi_file_bytes(all, songs, static_cast<uint64_t>(samples)),
                   error)) {
        return 2;
    }
    return 0;
}

}  // namespace tavix::cli
