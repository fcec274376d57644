// A render's output through a loudness gain, the true-peak limiter and a fade-out, and the
// measuring passes that find the gain.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/song_input.h"
#include "front/loudness.h"

namespace tavix {
class LoudnessMeter;
}

namespace tavix::cli {

struct RenderEffects {
    std::optional<double> loudness;  // integrated loudness of the whole file, LUFS
    double fade_out_seconds = 0.0;   // the last seconds of the file fade to silence
    bool any() const { return loudness.has_value() || fade_out_seconds > 0.0; }
};

// The frames of a render of `total` frames, kBufferFrames at a time: the engine's output times
// `gain_db`, through the limiter when `limit`, faded over the file's last frames. Without a
// gain, limiter or fade a frame is the engine's own 16-bit frame.
class EffectsChain {
  public:
    EffectsChain(const RenderEffects& effects, int64_t total, double gain_db, bool limit);
    ~EffectsChain();

    // Fills `out` with the next kBufferFrames stereo frames. `meter`, if given, measures the
    // frames written within the file's length.
    void next(Engine& e, int16_t* out, LoudnessMeter* meter = nullptr);

    double least_limiter_gain() const { return limiter_ ? limiter_->least_gain() : 1.0; }

  private:
    int64_t total_;
    int64_t fade_frames_;
    double gain_;
    std::unique_ptr<TruePeakLimiter> limiter_;
    int skip_;              // the limiter's first frames, from before the file's start
    int64_t position_ = 0;  // frames handed out
    std::vector<double> mix_;
    std::vector<double> pending_;
    int pending_frames_ = 0;
    std::vector<double> measured_;
};

struct LoudnessMeasure {
    double integrated = 0.0;  // LUFS
    double true_peak_db = 0.0;
};

// Renders the song through the chain without writing it and measures it as it would be
// written.
LoudnessMeasure measure_render(const SongInput& in, int64_t total, const RenderEffects& effects,
                               double gain_db, bool limit);

// The gain (dB) that brings a render to effects.loudness with its true peak under the ceiling:
// one pass measures it as it is; where the limiter would act, a second measures the limited
// result and the gain makes up the difference. False with a message when the render is too
// short or quiet to have a loudness.
bool find_loudness_gain(const SongInput& in, int64_t total, const RenderEffects& effects,
                        double& gain_db, std::string& error);

}  // namespace tavix::cli
