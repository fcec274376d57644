/*
 * Turns each buffer of the engine's mix into 16-bit stereo bytes, scaling it to full scale, then
 * applying the optional loudness gain and limiter, and last the sleep fade. The gain and the frame
 * position carry over between buffers, so buffers must be processed once each and in order.
 */
#include "platform/live_effects.h"

#include <algorithm>
#include <cmath>

#include "arrange/play.h"
#include "engine/constants.h"

namespace tavix {

LiveEffects::LiveEffects(std::optional<double> loudness, std::optional<int64_t> fade_after)
    : mix_(2 * kBufferFrames) {
    // The three objects are made together because process tests only level_ before using them all.
    if (loudness) {
        // The short-term loudness without the integrated one: adding frames then allocates
        // nothing (the meter's window is allocated here).
        meter_ = std::make_unique<LoudnessMeter>(EBUR128_MODE_S);
        level_ = std::make_unique<LevelFollower>(*loudness);
        limiter_ = std::make_unique<TruePeakLimiter>();
    }
    if (fade_after) {
        // A negative start would read as no timer, so it is raised to 0.
        fade_start_ = std::max<int64_t>(0, *fade_after);
        fade_frames_ = std::llround(kSleepFadeSeconds * kSampleRate);
    }
}

void LiveEffects::render(Engine& e, bool silent, uint8_t* out) {
    if (silent) {
        std::fill(mix_.begin(), mix_.end(), 0.0);
    } else {
        render_buffer_mix(e, mix_.data());
    }
    // Silent buffers pass through too, so the sleep timer also counts them.
    process(mix_.data(), out);
}

void LiveEffects::process(const double* mix, uint8_t* out) {
    double* x = mix_.data();
    // render passes mix_ itself as the source, so this must work in place, sample by sample.
    for (int i = 0; i < 2 * kBufferFrames; ++i) x[i] = mix[i] / kFullScale;
    if (level_) {
        // The loudness of the music as it comes, before the gain; the gain moves to its new
        // value over the buffer.
        meter_->add(x, kBufferFrames);
        level_->update(meter_->momentary(), meter_->short_term(),
                       static_cast<double>(kBufferFrames) / kSampleRate);
        const double to = db_to_gain(level_->gain_db());
        const double step = (to - gain_) / kBufferFrames;
        for (int i = 0; i < kBufferFrames; ++i) {
            // The ramp reaches the new gain on the last frame, where the next buffer picks it up:
            // from 1.0 to 0.5, the middle frame is at about 0.75.
            const double g = gain_ + step * (i + 1);
            x[2 * i] *= g;
            x[2 * i + 1] *= g;
        }
        gain_ = to;
        limiter_->process(x, x, kBufferFrames);
    }
    for (int i = 0; i < kBufferFrames; ++i) {
        const double fade =
            fade_start_ >= 0 ? fade_gain(position_ + i - fade_start_, fade_frames_) : 1.0;
        const int16_t left = to_sample16(x[2 * i] * fade * kFullScale);
        const int16_t right = to_sample16(x[2 * i + 1] * fade * kFullScale);
        // Bytes are written low first, whatever the host's byte order.
        uint8_t* frame = out + 4 * i;
        frame[0] = static_cast<uint8_t>(left & 0xff);
        frame[1] = static_cast<uint8_t>((left >> 8) & 0xff);
        frame[2] = static_cast<uint8_t>(right & 0xff);
        frame[3] = static_cast<uint8_t>((right >> 8) & 0xff);
    }
    position_ += kBufferFrames;
}

int64_t LiveEffects::frames_left() const {
    if (fade_start_ < 0) return -1;
    return std::max<int64_t>(0, fade_start_ + fade_frames_ - position_);
}

}  // namespace tavix
