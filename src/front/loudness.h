// What a front end does to the engine's output before it is heard or written: a loudness gain,
// a true-peak limiter and a fade to silence. None of it is part of the piece: it works on
// render_buffer_mix's values, after the engine, and nothing here allocates once it is made.
#pragma once
#include <array>
#include <cstdint>

#include "engine/constants.h"

namespace tavix {

// The highest true peak the output may have, in dB of full scale.
inline constexpr double kTruePeakCeilingDb = -1.0;
// The limiter holds its own 4 times oversampled peak this far below the ceiling: between the
// points of a 4x grid a peak can be higher still (up to about 0.5 dB for a tone near 20 kHz),
// and meters that oversample to another rate (ffmpeg's to 192 kHz) see it there.
inline constexpr double kLimiterMarginDb = 0.3;

// The player's fade after its sleep time, in seconds.
inline constexpr double kSleepFadeSeconds = 30.0;

inline constexpr double kFullScale = 32768.0;  // a 16-bit sample's unit, as a decoder reads it

double db_to_gain(double db);
double gain_to_db(double gain);

// A value in 16-bit units as the engine converts its own: limited to +-32767 and truncated
// toward zero, a NaN as 0. A value of render_buffer_mix gives render_buffer's sample.
int16_t to_sample16(double value);

// The fade's gain at `position` frames into a fade of `length` frames: 1 before it, falling
// smoothly (a raised cosine, squared, so that the level falls about evenly in decibels and
// both ends are flat) to exactly 0 at the fade's last frame and after it.
double fade_gain(int64_t position, int64_t length);

// A look-ahead limiter on stereo frames (full scale 1.0) that holds the true peak, the peak
// between the samples as well, under a ceiling. Each frame's peak is found 4 times oversampled
// (a windowed-sinc interpolator); the gain that would keep it under the ceiling is the least
// over a window ahead of the frame, averaged over the window again, so the gain reaches it
// in a smooth ramp by the time the frame leaves, and then recovers slowly. Where no peak
// within the window reaches the ceiling the gain is exactly 1 and the frames pass unchanged.
// The output is the input delayed by kLatency frames.
class TruePeakLimiter {
  public:
    static constexpr int kHalfTaps = 16;  // taps on each side of an interpolated point
    static constexpr int kWindow = 256;   // look-ahead and attack, frames (5.8 ms)
    static constexpr int kLatency = kHalfTaps + kWindow - 1;
    static constexpr double kReleaseSeconds = 0.2;

    explicit TruePeakLimiter(double ceiling_db = kTruePeakCeilingDb - kLimiterMarginDb);

    // Takes `frames` stereo frames from `in` and writes as many to `out` (the ones kLatency
    // frames earlier; silence at first). `in` and `out` may be the same.
    void process(const double* in, double* out, int frames);

    // The least gain applied so far (1 when the limiter never acted).
    double least_gain() const { return least_gain_; }

  private:
    double push(double left, double right, double& out_left, double& out_right);

    static constexpr int kRing = 1024;  // a power of two above kLatency + 2 * kHalfTaps
    static constexpr int kMask = kRing - 1;
    double ceiling_;
    double release_;
    std::array<std::array<double, 2 * kHalfTaps>, 3> taps_{};  // the three points between frames
    std::array<double, kRing> left_{};
    std::array<double, kRing> right_{};
    std::array<double, kRing> interval_peak_{};     // the peak from frame n to frame n + 1
    std::array<double, kRing> needed_{};            // the gain frame n needs
    std::array<int64_t, kWindow + 1> min_index_{};  // the window's least gains, a monotone queue
    int min_head_ = 0;
    int min_count_ = 0;
    std::array<double, kWindow> deficit_{};  // 1 - the window's least gain, for the average
    double deficit_sum_ = 0.0;
    int deficits_nonzero_ = 0;
    double gain_ = 1.0;
    double least_gain_ = 1.0;
    int64_t n_ = 0;  // frames taken
};

// The player's slow loudness gain: from a running short-term loudness of the music before the
// gain (read about ten times a second) to a gain, in decibels, that brings it to the target.
// The gain follows slowly, so a song's dynamics stay and only the long-term level moves; in
// near silence (a pause, the start) it holds. The limiter catches what it lets through.
class LevelFollower {
  public:
    static constexpr double kTimeConstant = 10.0;  // seconds, once settled
    static constexpr double kSettleSeconds = 6.0;  // follows 10 times faster until then
    static constexpr double kSilenceLufs = -60.0;
    static constexpr double kLeastDb = -30.0;
    static constexpr double kMostDb = 30.0;

    explicit LevelFollower(double target_lufs) : target_(target_lufs) {}

    // The readings (LUFS, -inf in silence) of the momentary (0.4 s) and short-term (3 s)
    // loudness after `seconds` more of music.
    void update(double momentary, double short_term, double seconds);
    double gain_db() const { return gain_db_; }

  private:
    double target_;
    double gain_db_ = 0.0;
    double heard_ = 0.0;  // seconds of music above the silence threshold
};

}  // namespace tavix
