// Audio output on SDL's queued audio, serviced from the main thread: two buffers of 4096 frames
// are queued when the device opens, and every buffer the device has consumed is rendered again
// and queued, so rendering never runs beside anything else.
#pragma once
#include <SDL.h>

#include <cstdint>
#include <string>

#include "engine/constants.h"

namespace tavix {

struct Engine;
class Recorder;
class MidiOut;
class LiveEffects;

class AudioOut {
public:
    explicit AudioOut(Engine& e) : engine_(e) {}
    ~AudioOut() { close(); }
    AudioOut(const AudioOut&) = delete;
    AudioOut& operator=(const AudioOut&) = delete;

    // Opens the named output (empty for the default), renders the first two buffers and queues
    // them. On failure `error` holds SDL's reason.
    bool open(const std::string& device, std::string& error);

    // The buffer-done handling, called from the event loop: renders and queues a buffer for each
    // one the device has consumed. A device that has gone away is replaced by the default output.
    void service();

    // The platform reported an output device as removed.
    void device_removed(SDL_AudioDeviceID id);

    // Every buffer goes through `effects` (a loudness gain, a fade) from now on; null for none.
    void set_effects(LiveEffects* effects) { effects_ = effects; }

    // Drops every queued buffer and stops refilling (shutdown).
    void reset();
    void close();

    // Every buffer queued from now on is handed to `r` too (nullptr: to none).
    void set_recorder(Recorder* r) { recorder_ = r; }
    // Live MIDI out, timed to the buffers as they are queued (none when null).
    void set_midi(MidiOut* midi) { midi_ = midi; }

    bool is_open() const { return device_ != 0; }
    SDL_AudioDeviceID device_id() const { return device_; }
    uint64_t buffers_queued() const { return buffers_queued_; }
    int reopen_count() const { return reopen_count_; }

private:
    void queue_buffer();
    void reopen_default();

    Engine& engine_;
    MidiOut* midi_ = nullptr;
    LiveEffects* effects_ = nullptr;
    SDL_AudioDeviceID device_ = 0;
    std::string device_name_;
    bool closing_ = false;
    bool lost_ = false;
    uint64_t retry_at_ms_ = 0;
    uint64_t buffers_queued_ = 0;
    int reopen_count_ = 0;
    Recorder* recorder_ = nullptr;
    uint8_t buffer_[kBufferBytes] = {};
};

}  // namespace tavix
