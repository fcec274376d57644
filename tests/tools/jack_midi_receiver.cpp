// A JACK MIDI input for the live MIDI test: prints every message it receives as one line,
//   FRAME USECS BYTE...
// FRAME is the server's frame time of the message, USECS the time of that frame in microseconds
// of CLOCK_MONOTONIC (the clock of std::chrono::steady_clock and Python's time.monotonic; JACK
// keeps its own time in CLOCK_MONOTONIC_RAW, which drifts from it), the bytes in hexadecimal. It prints "ready"
// once its port exists, and ends on SIGINT or SIGTERM, closing its client (the port vanishes).
//
// Usage: jack_midi_receiver CLIENT_NAME   (the port is CLIENT_NAME:in)
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {

struct Received {
    uint32_t frame;
    uint32_t size;  // the message's own size; at most kBytes of it are kept
    uint64_t usecs;
    uint8_t bytes[3];
};
constexpr uint32_t kBytes = 3;

jack_client_t* client = nullptr;
jack_port_t* port = nullptr;
jack_ringbuffer_t* ring = nullptr;
volatile std::sig_atomic_t stop = 0;
volatile std::sig_atomic_t overflowed = 0;

void on_signal(int) { stop = 1; }

int process(jack_nframes_t frames, void*) {
    void* buffer = jack_port_get_buffer(port, frames);
    const jack_nframes_t start = jack_last_frame_time(client);
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const int64_t monotonic = static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
    const int64_t to_monotonic = monotonic - static_cast<int64_t>(jack_get_time());
    const uint32_t count = jack_midi_get_event_count(buffer);
    for (uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t ev;
        if (jack_midi_event_get(&ev, buffer, i) != 0) continue;
        Received r{};
        r.frame = start + ev.time;
        r.usecs = static_cast<uint64_t>(
            static_cast<int64_t>(jack_frames_to_time(client, r.frame)) + to_monotonic);
        r.size = static_cast<uint32_t>(ev.size);
        std::memcpy(r.bytes, ev.buffer, ev.size < kBytes ? ev.size : kBytes);
        if (jack_ringbuffer_write_space(ring) < sizeof r) {
            overflowed = 1;
            continue;
        }
        jack_ringbuffer_write(ring, reinterpret_cast<const char*>(&r), sizeof r);
    }
    return 0;
}

void drain() {
    Received r;
    while (jack_ringbuffer_read_space(ring) >= sizeof r) {
        jack_ringbuffer_read(ring, reinterpret_cast<char*>(&r), sizeof r);
        std::printf("%u %llu", r.frame, static_cast<unsigned long long>(r.usecs));
        for (uint32_t i = 0; i < r.size && i < kBytes; ++i) std::printf(" %02x", r.bytes[i]);
        std::printf("\n");
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: jack_midi_receiver CLIENT_NAME\n");
        return 2;
    }
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    jack_status_t status;
    client = jack_client_open(argv[1], JackNoStartServer, &status);
    if (!client) {
        std::fprintf(stderr, "jack_midi_receiver: no JACK server (status 0x%x)\n", status);
        return 1;
    }
    ring = jack_ringbuffer_create(1 << 20);
    port = jack_port_register(client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (!ring || !port || jack_set_process_callback(client, process, nullptr) != 0 ||
        jack_activate(client) != 0) {
        std::fprintf(stderr, "jack_midi_receiver: cannot set up the client\n");
        jack_client_close(client);
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    while (!stop) {
        usleep(10000);
        drain();
    }
    jack_deactivate(client);
    drain();
    jack_client_close(client);
    jack_ringbuffer_free(ring);
    if (overflowed) std::fprintf(stderr, "jack_midi_receiver: messages lost\n");
    return overflowed ? 1 : 0;
}
