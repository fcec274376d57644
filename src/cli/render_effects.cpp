/*
 * Applies gain, limiter and fade to the engine's output and finds the gain that reaches a wanted
 * loudness. EffectsChain pulls engine buffers, queues the processed frames and hands them out as
 * 16-bit samples. measure_render runs a whole song through such a chain into a meter, and
 * find_loudness_gain repeats that with new gains until the result is close enough. A measuring
 * pass thus goes through the same steps as the chain that writes the file.
 */
#include "cli/render_effects.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "arrange/play.h"
#include "engine/constants.h"
#include "engine/transport.h"
#include "front/loudness_meter.h"

namespace tavix::cli {

// The fade is cut to the file's length: 10 s asked of a 4 s file fades all 176400 frames. pending_
// has room for two stereo buffers, which is enough because next() adds one only while less than
// one is waiting.
EffectsChain::EffectsChain(const RenderEffects& effects, int64_t total, double gain_db, bool limit)
    : total_(total),
      fade_frames_(std::min<int64_t>(total, std::llround(effects.fade_out_seconds * kSampleRate))),
      gain_(db_to_gain(gain_db)),
      limiter_(limit ? std::make_unique<TruePeakLimiter>() : nullptr),
      skip_(limit ? TruePeakLimiter::kLatency : 0),
      mix_(2 * kBufferFrames),
      pending_(4 * kBufferFrames),
      measured_(2 * kBufferFrames) {}

EffectsChain::~EffectsChain() = default;

void EffectsChain::next(Engine& e, int16_t* out, LoudnessMeter* meter) {
    while (pending_frames_ < kBufferFrames) {
        render_buffer_mix(e, mix_.data());
        // Full scale 1.0; the unit's power of two keeps each value exact.
        for (double& v : mix_) v = v / kFullScale * gain_;
        if (limiter_) limiter_->process(mix_.data(), mix_.data(), kBufferFrames);
        // The limiter's output lags by kLatency frames, which are dropped so that the file starts
        // with the song's first frame. If a buffer were 1000 frames and the lag 300, the first
        // round would keep 700, the second would bring 1700, and 700 would stay for the next call.
        const int skipped = std::min(skip_, kBufferFrames);
        skip_ -= skipped;
        const int keep = kBufferFrames - skipped;
        std::memcpy(pending_.data() + 2 * pending_frames_, mix_.data() + 2 * skipped,
                    sizeof(double) * 2 * static_cast<size_t>(keep));
        pending_frames_ += keep;
    }
    // With 441000 frames and a 2 s fade this is 352800; the index given to fade_gain is negative
    // before that frame.
    const int64_t fade_start = total_ - fade_frames_;
    for (int i = 0; i < kBufferFrames; ++i) {
        const double fade =
            fade_frames_ > 0 ? fade_gain(position_ + i - fade_start, fade_frames_) : 1.0;
        for (int c = 0; c < 2; ++c) {
            const int16_t s = to_sample16(pending_[2 * i + c] * fade * kFullScale);
            out[2 * i + c] = s;
            // The meter gets the rounded 16-bit value, just as it goes into the file.
            measured_[2 * i + c] = s / kFullScale;
        }
    }
    if (meter) {
        // The last buffer may reach past the file's end, and those frames must not count.
        const int64_t within = std::clamp<int64_t>(total_ - position_, 0, kBufferFrames);
        meter->add(measured_.data(), static_cast<size_t>(within));
    }
    position_ += kBufferFrames;
    pending_frames_ -= kBufferFrames;
    std::memmove(pending_.data(), pending_.data() + 2 * kBufferFrames,
                 sizeof(double) * 2 * static_cast<size_t>(pending_frames_));
}

LoudnessMeasure measure_render(const SongInput& in, int64_t total, const RenderEffects& effects,
                               double gain_db, bool limit) {
    auto engine = prepare_engine(in);
    start_stop(*engine, in.time);
    EffectsChain chain(effects, total, gain_db, limit);
    // The histogram mode keeps the meter's memory fixed however long the render is.
    LoudnessMeter meter(EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM);
    std::vector<int16_t> samples(2 * kBufferFrames);
    for (int64_t done = 0; done < total; done += kBufferFrames) {
        chain.next(*engine, samples.data(), &meter);
    }
    return LoudnessMeasure{meter.integrated(), meter.true_peak_db()};
}

bool find_loudness_gain(const SongInput& in, int64_t total, const RenderEffects& effects,
                        double& gain_db, std::string& error) {
    // effects.loudness must hold a value here.
    const double target = *effects.loudness;
    const LoudnessMeasure plain = measure_render(in, total, effects, 0.0, false);
    if (!std::isfinite(plain.integrated)) {
        error =
            "--loudness: the render has no loudness to bring to the target (it is silent, "
            "or shorter than 0.4 s)";
        return false;
    }
    // Without limiting, loudness moves one for one with gain: from -20 to a target of -14 takes +6
    // dB.
    gain_db = target - plain.integrated;
    // Where the limiter acts it takes some loudness off, the more the higher the gain: the
    // gain is found by secant steps on measured passes, to within kClose. (Half a decibel of
    // room for the differences of the two peak detectors.)
    if (plain.true_peak_db + gain_db <= kTruePeakCeilingDb - kLimiterMarginDb - 0.5) return true;
    constexpr double kClose = 0.05;
    // Each pass renders the whole song, so this bounds the time spent.
    constexpr int kMostPasses = 8;
    double last_gain = 0.0;
    double last_loudness = plain.integrated;
    for (int pass = 0; pass < kMostPasses; ++pass) {
        const double loudness = measure_render(in, total, effects, gain_db, true).integrated;
        if (!std::isfinite(loudness)) break;
        const double miss = target - loudness;
        if (std::fabs(miss) < kClose) break;
        // Loudness gained per dB since the last pass. With target -14, a plain -20 and -15
        // measured at +6 dB, the slope is 5/6 and the missing 1 dB adds 1.2 dB of gain. The lower
        // bound keeps a step within ten times the miss, and 1.0 is the slope with no limiting.
        const double slope =
            std::clamp((loudness - last_loudness) / (gain_db - last_gain), 0.1, 1.0);
        last_gain = gain_db;
        last_loudness = loudness;
        gain_db += miss / slope;
    }
    // Also reached when the passes run out; gain_db then holds the last step's value.
    return true;
}

}  // namespace tavix::cli
