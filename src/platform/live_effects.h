// The player's output through a slow loudness gain and the true-peak limiter, and its sleep
// timer's fade, buffer by buffer after the engine. Everything is allocated when it is made;
// processing a buffer allocates nothing and never blocks.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "front/loudness.h"
#include "front/loudness_meter.h"

namespace tavix {

struct Engine;

class LiveEffects {
  public:
    // `loudness`: the level to hold, LUFS; `fade_after`: frames of output before the fade
    // (kSleepFadeSeconds) begins.
    LiveEffects(std::optional<double> loudness, std::optional<int64_t> fade_after);

    // The next buffer of output (kBufferBytes) into `out`: the engine's render, or silence
    // when `silent` (the engine is left untouched then).
    void render(Engine& e, bool silent, uint8_t* out);

    // The same for a buffer of the engine's output already at hand (render_buffer_mix's).
    void process(const double* mix, uint8_t* out);

    // Frames of output until the fade has ended, or -1 without a sleep timer.
    int64_t frames_left() const;
    // The fade has ended: everything after it is silence.
    bool finished() const { return fade_start_ >= 0 && position_ >= fade_start_ + fade_frames_; }
    double gain_db() const { return level_ ? level_->gain_db() : 0.0; }

  private:
    std::vector<double> mix_;
    std::unique_ptr<LoudnessMeter> meter_;
    std::unique_ptr<LevelFollower> level_;
    std::unique_ptr<TruePeakLimiter> limiter_;
    double gain_ = 1.0;  // the linear gain at the end of the last buffer
    int64_t fade_start_ = -1;
    int64_t fade_frames_ = 0;
    int64_t position_ = 0;  // frames handed out
};

}  // namespace tavix
