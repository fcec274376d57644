// An EBU R128 loudness meter (libebur128) for stereo frames at full scale 1.0. Header only: the
// command and the player link libebur128, the engine's layers do not need it.
#pragma once
#include <ebur128.h>

#include <cmath>
#include <cstddef>

#include "engine/constants.h"

namespace tavix {

class LoudnessMeter {
  public:
    // `mode`: EBUR128_MODE_* flags. Everything the meter needs is allocated here; with the
    // histogram for the integrated loudness (EBUR128_MODE_HISTOGRAM), or without the integrated
    // loudness at all, adding frames allocates nothing.
    explicit LoudnessMeter(int mode) : state_(ebur128_init(2, kSampleRate, mode)) {}
    ~LoudnessMeter() {
        if (state_) ebur128_destroy(&state_);
    }
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    bool ready() const { return state_ != nullptr; }
    void add(const double* frames, size_t count) {
        if (state_ && count > 0) ebur128_add_frames_double(state_, frames, count);
    }
    // LUFS; -inf for silence, NaN when the meter could not tell.
    double integrated() const { return read(ebur128_loudness_global); }
    double momentary() const { return read(ebur128_loudness_momentary); }
    double short_term() const { return read(ebur128_loudness_shortterm); }
    // The greater channel's true peak, dB of full scale.
    double true_peak_db() const {
        double left = 0.0;
        double right = 0.0;
        if (!state_ || ebur128_true_peak(state_, 0, &left) != EBUR128_SUCCESS ||
            ebur128_true_peak(state_, 1, &right) != EBUR128_SUCCESS) {
            return NAN;
        }
        const double peak = left > right ? left : right;
        return 20.0 * std::log10(peak);
    }

  private:
    double read(int (*f)(ebur128_state*, double*)) const {
        double out = NAN;
        if (!state_ || f(state_, &out) != EBUR128_SUCCESS) return NAN;
        return out;
    }
    ebur128_state* state_;
};

}  // namespace tavix
