// A ring of 16-bit stereo frames between one producer and one consumer thread, with its memory
// taken once at construction: neither side allocates, locks or waits. A write that does not fit
// is refused whole, so the producer can count what it lost instead of blocking.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace tavix {

class SampleRing {
  public:
    // Room for `capacity_frames` frames, rounded up to a power of two.
    explicit SampleRing(size_t capacity_frames) {
        while (capacity_ < capacity_frames) capacity_ *= 2;
        samples_ = std::make_unique<int16_t[]>(capacity_ * 2);
    }

    size_t capacity() const { return capacity_; }

    // Producer: copies all `frames` frames, or none when they do not fit.
    bool write(const void* interleaved, size_t frames) {
        const uint64_t head = head_.load(std::memory_order_relaxed);
        const uint64_t tail = tail_.load(std::memory_order_acquire);
        if (capacity_ - static_cast<size_t>(head - tail) < frames) return false;
        copy_in(static_cast<size_t>(head & (capacity_ - 1)), interleaved, frames);
        head_.store(head + frames, std::memory_order_release);
        return true;
    }

    // Consumer: copies up to `max_frames` frames out and returns how many.
    size_t read(int16_t* interleaved, size_t max_frames) {
        const uint64_t tail = tail_.load(std::memory_order_relaxed);
        const uint64_t head = head_.load(std::memory_order_acquire);
        const size_t frames = std::min(static_cast<size_t>(head - tail), max_frames);
        copy_out(static_cast<size_t>(tail & (capacity_ - 1)), interleaved, frames);
        tail_.store(tail + frames, std::memory_order_release);
        return frames;
    }

    // Either side: frames written and not yet read.
    size_t size() const {
        return static_cast<size_t>(head_.load(std::memory_order_acquire) -
                                   tail_.load(std::memory_order_acquire));
    }

  private:
    void copy_in(size_t at, const void* from, size_t frames) {
        const size_t first = std::min(frames, capacity_ - at);
        std::memcpy(&samples_[at * 2], from, first * 4);
        std::memcpy(&samples_[0], static_cast<const char*>(from) + first * 4, (frames - first) * 4);
    }
    void copy_out(size_t at, int16_t* to, size_t frames) const {
        const size_t first = std::min(frames, capacity_ - at);
        std::memcpy(to, &samples_[at * 2], first * 4);
        std::memcpy(to + first * 2, &samples_[0], (frames - first) * 4);
    }

    size_t capacity_ = 1;
    std::unique_ptr<int16_t[]> samples_;
    // Frame counts since the start; only their difference and their low bits are used.
    alignas(64) std::atomic<uint64_t> head_{0};  // written by the producer
    alignas(64) std::atomic<uint64_t> tail_{0};  // written by the consumer
};

}  // namespace tavix
