/*
 * Finds a MIDI port by name and feeds it from a ring with one producer and one consumer. push and
 * anchor fill the slot at head_, and run, on its own thread, empties the slot at tail_. An anchor
 * pairs a sample with a clock time, and run turns the sample of each message into a due time from
 * the latest anchor it has passed. open sends the set-up messages itself and starts the thread
 * last. A lost port does not stop the draining, so the producer never has to know.
 */
#include "platform/midi_out.h"

#include <RtMidi.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "engine/constants.h"

namespace tavix {

namespace {

using Clock = std::chrono::steady_clock;

int64_t now_ns() {
    // The steady clock does not jump when the system time is set, so due times computed earlier
    // stay valid.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// The back ends print their own complaints (no ALSA sequencer, no JACK server) as they start;
// while probing they go to /dev/null, so that a failure is the command's one line.
class QuietStderr {
  public:
    QuietStderr() {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, STDERR_FILENO);
            ::close(null);
        }
    }
    ~QuietStderr() {
        // Flushed while descriptor 2 is still /dev/null, so that text left in the buffer does not
        // come out once the real one is back.
        std::fflush(stderr);
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
        }
    }

  private:
    int saved_ = -1;
};

// Ports of one back end, or none when it cannot start here (no ALSA sequencer, no JACK server).
std::vector<std::string> ports_of(RtMidi::Api api) {
    std::vector<std::string> names;
    QuietStderr quiet;
    try {
        RtMidiOut probe(api, "tavix probe");
        // Set after construction, so a back end that cannot start still throws into the catch
        // below; from here on RtMidi calls this empty function instead of throwing or printing.
        probe.setErrorCallback([](RtMidiError::Type, const std::string&, void*) {});
        const unsigned n = probe.getPortCount();
        // A name's place in the list is its port number, which open passes to openPort, so the
        // list must not be sorted or filtered.
        for (unsigned i = 0; i < n; ++i) names.push_back(probe.getPortName(i));
    } catch (const RtMidiError&) {
    }
    return names;
}

// Sends each message as it comes, for the set-up before the sending thread starts.
struct DirectSend : midi::MessageQueue {
    explicit DirectSend(RtMidiOut& out) : out(out) {}
    void push(const midi::Message& m) override {
        // After a failure the rest is dropped, so error keeps the first cause for open to report.
        if (m.kind != midi::Kind::channel || !error.empty()) return;
        try {
            out.sendMessage(m.data, m.size);
        } catch (const RtMidiError& e) {
            error = e.getMessage();
        }
    }
    RtMidiOut& out;
    std::string error;
};

std::vector<RtMidi::Api> apis() {
    std::vector<RtMidi::Api> list;
    RtMidi::getCompiledApi(list);
    return list;
}

}  // namespace

// mapper_ is declared before ring_, head_ and tail_, so its constructor gets a queue that is not
// built yet and must not push to it.
MidiOut::MidiOut() : mapper_(*this) {}

MidiOut::~MidiOut() {
    // The thread uses ring_, out_ and probe_, so it must be joined before the members are
    // destroyed. It is not joinable when open failed or was never called.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

bool MidiOut::open(const std::string& port, std::string& error) {
    for (const RtMidi::Api api : apis()) {
        const std::vector<std::string> names = ports_of(api);
        for (unsigned i = 0; i < names.size(); ++i) {
            // The match is a case-sensitive substring, and the first hit decides: if that port
            // fails to open, no other is tried. An empty `port` is found in any name, so it takes
            // the first port listed.
            if (names[i].find(port) == std::string::npos) continue;
            try {
                // Lives only as long as the try block, so the line printed below reaches the real
                // stderr.
                QuietStderr quiet;
                out_ = std::make_unique<RtMidiOut>(api, "tavix");
                out_->openPort(i, "out");
                probe_ = std::make_unique<RtMidiOut>(api, "tavix watch");
            } catch (const RtMidiError& e) {
                error = "cannot open MIDI port '" + names[i] + "': " + e.getMessage();
                return false;
            }
            port_name_ = names[i];
            std::fprintf(stderr, "tavix: MIDI out to '%s' (%s)\n", port_name_.c_str(),
                         RtMidi::getApiDisplayName(api).c_str());
            // Programs and bend ranges first, sent at once: the sender holds every message
            // until a buffer is timed.
            DirectSend direct(*out_);
            midi::setup_messages(direct, 0);
            if (!direct.error.empty()) {
                error = "cannot send to MIDI port '" + names[i] + "': " + direct.error;
                out_.reset();
                probe_.reset();
                return false;
            }
            // Started last, because run reads out_, probe_ and port_name_ without a lock; from
            // here on those belong to the thread.
            thread_ = std::thread([this] { run(); });
            return true;
        }
    }
    error = "no MIDI port named '" + port + "' (see 'tavix devices')";
    return false;
}

void MidiOut::push(const midi::Message& m) {
    if (m.kind != midi::Kind::channel) return;  // markers and bars are for files
    const size_t head = head_.load(std::memory_order_relaxed);
    // head and tail count up without wrapping at kRing; their difference is the fill. With head
    // 8200 and tail 8 the ring holds 8192 items and is full; once tail is 9, the new item goes to
    // slot 8200 % 8192 = 8.
    if (head - tail_.load(std::memory_order_acquire) >= kRing) return;
    ring_[head % kRing] = {m, -1};
    // The release store comes after the slot is written, so a sender that sees the new head also
    // sees the whole item.
    head_.store(head + 1, std::memory_order_release);
}

void MidiOut::anchor(uint64_t sample, int64_t delay_ns) {
    const size_t head = head_.load(std::memory_order_relaxed);
    if (head - tail_.load(std::memory_order_acquire) >= kRing) return;
    midi::Message m;
    m.sample = sample;
    // Of this message run reads just the sample. If a full ring drops the anchor, later messages
    // are timed from the one before it.
    ring_[head % kRing] = {m, now_ns() + delay_ns};
    head_.store(head + 1, std::memory_order_release);
}

void MidiOut::buffer_done(uint64_t end_sample, bool stopped) {
    if (stopped) {
        mapper_.all_off(end_sample);
    } else {
        mapper_.flush(end_sample);
    }
}

bool MidiOut::port_present() {
    try {
        const unsigned n = probe_->getPortCount();
        for (unsigned i = 0; i < n; ++i) {
            // The whole name must match here, unlike in open. A query that throws counts as the
            // port being gone.
            if (probe_->getPortName(i) == port_name_) return true;
        }
    } catch (const RtMidiError&) {
    }
    return false;
}

// A song started by a key plays its first step before the buffer that sounds it is queued and
// timed: its messages wait in the ring ahead of that buffer's anchor, which is looked up there.
bool MidiOut::first_anchor(size_t tail, uint64_t& sample, int64_t& ns) const {
    const size_t head = head_.load(std::memory_order_acquire);
    // Looks ahead without consuming: tail_ stays put, so the producer cannot overwrite the slots
    // being read. The outputs are written only when an anchor is found.
    for (size_t i = tail; i != head; ++i) {
        const Item& item = ring_[i % kRing];
        if (item.anchor_ns >= 0) {
            sample = item.message.sample;
            ns = item.anchor_ns;
            return true;
        }
    }
    return false;
}

void MidiOut::run() {
    uint64_t anchor_sample = 0;
    // Negative until the first anchor is known.
    int64_t anchor_ns = -1;
    bool gone = false;
    int64_t next_check = now_ns() + 1000000000;
    while (!stop_) {
        const int64_t now = now_ns();
        if (!gone && now >= next_check) {
            next_check = now + 1000000000;
            if (!port_present()) {
                gone = true;
                std::fprintf(stderr, "tavix: MIDI port '%s' has gone; the music plays on\n",
                             port_name_.c_str());
            }
        }
        const size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail == head_.load(std::memory_order_acquire)) {
            // The producer gives no signal, as that could hold up the render, so an empty ring is
            // polled.
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            continue;
        }
        const Item& item = ring_[tail % kRing];
        if (item.anchor_ns >= 0) {
            anchor_sample = item.message.sample;
            anchor_ns = item.anchor_ns;
            tail_.store(tail + 1, std::memory_order_release);
            continue;
        }
        // Copied, because the slot may be overwritten as soon as tail_ moves on.
        const midi::Message m = item.message;
        if (anchor_ns < 0 && !first_anchor(tail, anchor_sample, anchor_ns)) {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            continue;
        }
        const int64_t offset =
            static_cast<int64_t>(m.sample) - static_cast<int64_t>(anchor_sample);
        // The offset is signed, since a message may precede the anchor found ahead of it. One that
        // lies half of kSampleRate after the anchor is due 500000000 ns after anchor_ns; one as
        // far before it is due that much earlier.
        const int64_t due = anchor_ns + offset * 1000000000 / kSampleRate;
        if (due > now) {
            // Sleeps at most 1 ms and then starts the loop again, so stop_ and the port check are
            // still seen during a long wait.
            std::this_thread::sleep_for(
                std::chrono::nanoseconds(std::min<int64_t>(due - now, 1000000)));
            continue;
        }
        tail_.store(tail + 1, std::memory_order_release);
        // Messages for a lost port are still taken out at their time, then discarded.
        if (gone) continue;
        try {
            out_->sendMessage(m.data, m.size);
        } catch (const RtMidiError& e) {
            gone = true;
            std::fprintf(stderr, "tavix: MIDI port '%s' failed: %s; the music plays on\n",
                         port_name_.c_str(), e.getMessage().c_str());
        }
    }
}

void print_midi_ports(std::FILE* out) {
    for (const RtMidi::Api api : apis()) {
        // A back end that cannot start gives an empty list too, so it is shown as having no ports.
        const std::vector<std::string> names = ports_of(api);
        std::fprintf(out, "MIDI %s:%s\n", RtMidi::getApiDisplayName(api).c_str(),
                     names.empty() ? " (no ports)" : "");
        for (const std::string& n : names) std::fprintf(out, "  %s\n", n.c_str());
    }
}

}  // namespace tavix
