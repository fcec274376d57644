#include "cli/soak.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <time.h>

#include "arrange/play.h"
#include "engine/constants.h"
#include "engine/rng.h"
#include "engine/transport.h"
#include "front/health.h"

namespace tavix::cli {

namespace {

// A private generator for the soak's own choices, apart from the music's.
struct Chooser {
    Rng rng;
    uint32_t next() {
        // Two steps of the congruential generator, high halves combined: the low bits of a
        // power-of-two modulus generator are poor.
        const uint32_t a = rng.next() >> 16;
        const uint32_t b = rng.next() >> 16;
        return (a << 16) | b;
    }
    // Both ends are included: in(1, 5) adds a remainder of 0 to 4 to 1. It needs lo <= hi, and a
    // span whose size fits in int32_t, because the subtraction is done in signed arithmetic.
    int32_t in(int32_t lo, int32_t hi) {
        return lo + static_cast<int32_t>(next() % static_cast<uint32_t>(hi - lo + 1));
    }
    // A control value over its whole range, with its extremes often.
    int32_t control(const ControlInfo& c) {
        // Each extreme gets a tenth of the draws to itself, and the remaining eight tenths spread
        // over the full range, which can hit the extremes again.
        const uint32_t k = next() % 10u;
        if (k == 0) return c.min;
        if (k == 1) return c.max;
        return in(c.min, c.max);
    }
};

// Adding kBufferFrames - 1 before the integer division rounds up: one sample beyond a full buffer
// costs another buffer, while 0 seconds gives 0 buffers.
int64_t total_buffers(double seconds) {
    return static_cast<int64_t>(seconds * kSampleRate + kBufferFrames - 1) / kBufferFrames;
}

// Output watch: a held non-zero sample over seconds is a fault, and so is a large DC offset
// over seconds while the music is stopped or paused and the voices should decay. While it
// plays, the music itself may have an offset (a kick restarted every 300 samples at 999 bpm
// only ever plays its first half-cycle).
struct OutputWatch {
    // These fields persist between calls, one entry per channel, so a held value or an offset is
    // followed across buffer borders. Use a fresh watch for each run.
    int16_t last[2] = {0, 0};
    int64_t held[2] = {0, 0};
    double sum[2] = {0, 0};
    int64_t count = 0;

    const char* feed(const uint8_t* bytes, int frames, bool decaying) {
        // Sound made while playing must not count towards the offset, so each playing buffer
        // empties the window, and the 5 seconds have to be decaying without a break.
        if (!decaying) {
            sum[0] = sum[1] = 0.0;
            count = 0;
        }
        for (int i = 0; i < frames; ++i) {
            for (int c = 0; c < 2; ++c) {
                // Samples are interleaved stereo, 16 bits, low byte first, four bytes per frame.
                // The cast restores the sign: bytes 0x18 0xFC form 0xFC18, which is -1000.
                const int16_t v =
                    static_cast<int16_t>(bytes[4 * i + 2 * c] | (bytes[4 * i + 2 * c + 1] << 8));
                // Zero is exempt because silence may last forever. The counter holds repeats, so
                // the first sample of a run does not count, and the check applies while playing as
                // well.
                if (v != 0 && v == last[c]) {
                    if (++held[c] > 3 * kSampleRate) return "output held at one value for 3 s";
                } else {
                    held[c] = 0;
                }
                last[c] = v;
                if (decaying) sum[c] += v;
            }
        }
        if (decaying) count += frames;
        // The window is tested only at the end of a buffer, so it covers 5 seconds rounded up to
        // whole buffers, and then starts afresh.
        if (count >= 5 * kSampleRate) {
            for (int c = 0; c < 2; ++c) {
                if (std::abs(sum[c] / static_cast<double>(count)) > 4000.0) {
                    return "DC offset above 4000 over 5 s";
                }
                sum[c] = 0;
            }
            count = 0;
        }
        return nullptr;
    }
};

// Time per buffer must stay flat: a long run of buffers far slower than usual means the
// numbers went subnormal somewhere.
struct TimeWatch {
    std::vector<double> recent;
    int slow_run = 0;

    const char* feed(double micros) {
        // The first 64 times only fill the baseline and are never judged.
        if (recent.size() < 64) {
            recent.push_back(micros);
            return nullptr;
        }
        // nth_element reorders its input, so it works on a copy. Index 32 of 64 is the upper of
        // the two middle values.
        std::vector<double> sorted = recent;
        std::nth_element(sorted.begin(), sorted.begin() + 32, sorted.end());
        const double median = sorted[32];
        // Both limits must be passed: with a median of 200 the 3000 floor decides, with a median
        // of 500 the limit is 5000. Twenty such buffers in a row are needed, so a single hiccup is
        // forgiven.
        if (micros > 10.0 * median && micros > 3000.0) {
            if (++slow_run >= 20) return "render time per buffer grew tenfold (denormals?)";
        } else {
            slow_run = 0;
            // Only normal times enter the baseline; otherwise a lasting slowdown would raise the
            // median and hide itself. The time itself picks the slot to replace: 100.5 gives 703 %
            // 64 = 63.
            recent[static_cast<size_t>(micros * 7) % recent.size()] = micros;
        }
        return nullptr;
    }
};

// The CPU time of the calling thread in microseconds. The render time is measured on it, not
// on the wall clock, so that a worker waiting for a core (more jobs than free cores) does not
// look like a render that slowed down.
double thread_micros() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) * 1e-3;
}

void apply(Engine& e, const SoakAction& a) {
    switch (a.kind) {
        // For a start/stop the value carries the start time, not a control value.
        case SoakAction::kStartStop: start_stop(e, static_cast<uint32_t>(a.value)); break;
        case SoakAction::kHold: toggle_hold(e); break;
        case SoakAction::kPause: toggle_pause(e); break;
        case SoakAction::kSet: set_control(e, a.id, a.value); break;
    }
}

}  // namespace

// The order of draws is part of the result: adding, removing or moving one changes everything
// drawn after it, and old reproduction commands then lead to other runs. The duration matters too,
// since it limits the number and position of the actions.
SoakRun make_soak_run(uint32_t seed, uint32_t index, double seconds) {
    Chooser ch{{seed * 2654435761u ^ (index * 40503u + 0x9e3779b9u)}};
    for (int i = 0; i < 4; ++i) ch.next();
    SoakRun run;
    run.index = index;
    run.input.state = ch.next();
    run.input.time = ch.next();
    // Every control gets a value, so a run does not depend on the panel defaults. Draws follow the
    // table order, which makes that order part of reproducibility.
    for (int i = 0; i < kControlCount; ++i) {
        const ControlInfo& c = all_controls()[i];
        run.input.sets.push_back({c.id, ch.control(c)});
    }
    const int64_t buffers = total_buffers(seconds);
    // At 4000 buffers this allows 0 to 100 actions. The lower bound of 1 keeps the range valid for
    // very short runs.
    const int count = ch.in(0, static_cast<int32_t>(std::max<int64_t>(1, buffers / 40)));
    for (int i = 0; i < count; ++i) {
        SoakAction a{};
        // Actions start at buffer 1, so the first buffer is always rendered from the plain start.
        a.buffer = ch.in(1, static_cast<int32_t>(std::max<int64_t>(1, buffers - 1)));
        // Out of 20 outcomes, 3 are start/stop, 2 hold, 2 pause and 13 a control change.
        const uint32_t k = ch.next() % 20u;
        if (k < 3) {
            a.kind = SoakAction::kStartStop;
            a.value = static_cast<int32_t>(ch.next() & 0x7fffffff);
        } else if (k < 5) {
            a.kind = SoakAction::kHold;
        } else if (k < 7) {
            a.kind = SoakAction::kPause;
        } else {
            a.kind = SoakAction::kSet;
            const ControlInfo& c = all_controls()[ch.next() % kControlCount];
            a.id = c.id;
            a.value = ch.control(c);
        }
        run.actions.push_back(a);
    }
    // Playback walks the list once with a single cursor, so it must be ordered by buffer. The
    // stable sort keeps actions on the same buffer in the order they were drawn.
    std::stable_sort(run.actions.begin(), run.actions.end(),
                     [](const SoakAction& x, const SoakAction& y) { return x.buffer < y.buffer; });
    return run;
}

std::string describe_run(const SoakRun& run) {
    std::string s = "start state " + std::to_string(run.input.state) + ", time " +
                    std::to_string(run.input.time) + ", panel";
    for (const auto& [id, value] : run.input.sets) {
        s += " " + std::string(control_info(id).name) + "=" + std::to_string(value);
    }
    s += "\n  actions:";
    if (run.actions.empty()) s += " none";
    for (const SoakAction& a : run.actions) {
        s += "\n    sample " + std::to_string(a.buffer * kBufferFrames) + ": ";
        switch (a.kind) {
            case SoakAction::kStartStop: s += "start/stop at time " + std::to_string(a.value); break;
            case SoakAction::kHold: s += "hold"; break;
            case SoakAction::kPause: s += "pause"; break;
            case SoakAction::kSet:
                s += std::string(control_info(a.id).name) + "=" + std::to_string(a.value);
                break;
        }
    }
    return s;
}

std::optional<SoakFailure> soak_one(const SoakRun& run, double seconds) {
    auto engine = prepare_engine(run.input);
    Engine& e = *engine;
    start_stop(e, run.input.time);
    std::vector<uint8_t> out(kBufferBytes);
    OutputWatch output;
    TimeWatch timing;
    size_t next_action = 0;
    const int64_t buffers = total_buffers(seconds);
    for (int64_t b = 0; b < buffers; ++b) {
        const int64_t sample = b * kBufferFrames;
        // All actions due by this buffer are applied before it is rendered, and several may fall
        // on the same one.
        while (next_action < run.actions.size() && run.actions[next_action].buffer <= b) {
            apply(e, run.actions[next_action++]);
        }
        // About nine frame ticks pass per buffer in the player.
        for (int t = 0; t < 9; ++t) tick_cooldown(e);
        const double t0 = thread_micros();
        render_buffer(e, out.data());
        const double micros = thread_micros() - t0;
        // The first check to fail names the fault, and engine state is examined before the output.
        // The reported sample is the start of the buffer, not the exact frame.
        if (const char* what = find_nonfinite(e, kBufferFrames)) {
            return SoakFailure{std::string("non-finite value in ") + what, sample};
        }
        if (const char* what = find_broken_invariant(e)) return SoakFailure{what, sample};
        // Read after rendering, so it reflects this buffer's actions and whatever rendering itself
        // changed.
        const bool decaying = !e.playing || e.paused;
        if (const char* what = output.feed(out.data(), kBufferFrames, decaying)) {
            return SoakFailure{what, sample};
        }
        if (const char* what = timing.feed(micros)) return SoakFailure{what, sample};
    }
    return std::nullopt;
}

int run_soak(const SoakOptions& o) {
    int jobs = o.jobs > 0 ? o.jobs : static_cast<int>(std::thread::hardware_concurrency());
    jobs = std::max(1, std::min(jobs, o.run >= 0 ? 1 : std::max(1, o.songs)));
    const auto started = std::chrono::steady_clock::now();
    std::atomic<int> next{o.run >= 0 ? o.run : 0};
    const int end = o.run >= 0 ? o.run + 1 : o.songs;
    std::atomic<bool> failed{false};
    std::mutex report;
    std::atomic<int> done{0};
    auto worker = [&] {
        for (int i = next++; i < end && !failed; i = next++) {
            const SoakRun run = make_soak_run(o.seed, static_cast<uint32_t>(i), o.seconds);
            if (auto f = soak_one(run, o.seconds)) {
                std::lock_guard<std::mutex> lock(report);
                if (!failed.exchange(true)) {
                    std::printf("soak: FAILED run %d at sample %lld: %s\n", i,
                                static_cast<long long>(f->sample), f->what.c_str());
                    // The shortest text that reads back as the same length.
                    char seconds[32];
                    *std::to_chars(seconds, seconds + sizeof seconds - 1, o.seconds).ptr = '\0';
                    std::printf("  reproduce: tavix soak --seed %u --songs %d --run %d"
                                " --seconds %s\n",
                                o.seed, o.songs, i, seconds);
                    std::printf("  %s\n", describe_run(run).c_str());
                }
                return;
            }
            ++done;
        }
    };
    std::vector<std::thread> threads;
    for (int j = 0; j < jobs; ++j) threads.emplace_back(worker);
    for (std::thread& t : threads) t.join();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (failed) return 1;
    const int runs = end - (o.run >= 0 ? o.run : 0);
    std::printf("soak: %d runs of %g s passed (%.1f hours of music) in %.1f s wall time, %d jobs\n",
                runs, o.seconds, runs * o.seconds / 3600.0, wall, jobs);
    return 0;
}

}  // namespace tavix::cli
