// Live MIDI out: the conductor's notes sent to a MIDI port (RtMidi: the ALSA sequencer or
// JACK) as they sound. The render hands the messages to a sending thread through a lock-free
// ring; the thread sends each one when its sample reaches the listener, by the wall-clock time
// the audio output gives for the first sample of each buffer it queues.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "front/midi_events.h"

class RtMidiOut;

namespace tavix {

class MidiOut : public midi::MessageQueue {
  public:
    MidiOut();
    ~MidiOut() override;
    MidiOut(const MidiOut&) = delete;
    MidiOut& operator=(const MidiOut&) = delete;

    // Connects to the first port whose name holds `port` and starts the sending thread; on
    // failure `error` says why.
    bool open(const std::string& port, std::string& error);

    // The observer that maps the engine's events onto this output.
    midi::MidiMapper& mapper() { return mapper_; }

    // The first sample of the buffer about to be rendered is heard `delay_ns` from now.
    void anchor(uint64_t sample, int64_t delay_ns);
    // After a buffer is rendered: the note-offs due within it; every note when the music stops.
    void buffer_done(uint64_t end_sample, bool stopped);

    // Called inside the render: never blocks nor allocates. A full ring drops the message.
    void push(const midi::Message& m) override;

  private:
    struct Item {
        midi::Message message;
        int64_t anchor_ns;  // >= 0: an anchor for message.sample, not a message
    };
    static constexpr size_t kRing = 8192;
    void run();
    bool first_anchor(size_t tail, uint64_t& sample, int64_t& ns) const;
    bool port_present();

    midi::MidiMapper mapper_;
    std::array<Item, kRing> ring_{};
    std::atomic<size_t> head_{0};  // written by the render
    std::atomic<size_t> tail_{0};  // written by the sender
    std::atomic<bool> stop_{false};
    std::unique_ptr<RtMidiOut> out_;
    std::unique_ptr<RtMidiOut> probe_;  // a second client that sees the ports come and go
    std::string port_name_;
    std::thread thread_;
};

// Lists the MIDI output ports of every back end RtMidi has.
void print_midi_ports(std::FILE* out);

}  // namespace tavix
