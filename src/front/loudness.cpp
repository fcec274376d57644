#include "front/loudness.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tavix {

double db_to_gain(double db) { return std::pow(10.0, db / 20.0); }

double gain_to_db(double gain) { return 20.0 * std::log10(gain); }

int16_t to_sample16(double value) {
    if (std::isnan(value)) return 0;
    value = std::clamp(value, -32767.0, 32767.0);
    return static_cast<int16_t>(static_cast<int32_t>(value));
}

double fade_gain(int64_t position, int64_t length) {
    if (position < 0) return 1.0;
    if (position >= length - 1) return 0.0;
    const double p = static_cast<double>(position + 1) / static_cast<double>(length);
    const double c = 0.5 + 0.5 * std::cos(std::numbers::pi * p);
    return c * c;
}

namespace {

double sinc(double t) {
    if (t == 0.0) return 1.0;
    const double x = std::numbers::pi * t;
    return std::sin(x) / x;
}

// The modified Bessel function I0 by its power series, sum of ((x/2)^k / k!)^2: for the window's
// arguments (at most 7) the terms fall below 1e-17 of the sum within 30 terms. (Not every C++
// library has std::cyl_bessel_i.)
double bessel_i0(double x) {
    const double q = x * x / 4.0;
    double term = 1.0, sum = 1.0;
    for (int k = 1; k < 60 && term > sum * 1e-18; ++k) {
        term *= q / (static_cast<double>(k) * k);
        sum += term;
    }
    return sum;
}

// A Kaiser window over |t| < half.
double kaiser(double t, double half) {
    constexpr double kBeta = 7.0;
    const double r = t / half;
    if (r <= -1.0 || r >= 1.0) return 0.0;
    return bessel_i0(kBeta * std::sqrt(1.0 - r * r)) / bessel_i0(kBeta);
}

}  // namespace

TruePeakLimiter::TruePeakLimiter(double ceiling_db)
    : ceiling_(db_to_gain(ceiling_db)),
      release_(1.0 - std::exp(-1.0 / (kReleaseSeconds * kSampleRate))) {
    // Point p of 1..3 lies p/4 of a frame after frame m and is interpolated from frames
    // m - kHalfTaps + 1 ... m + kHalfTaps; each phase's taps add up to 1.
    for (int p = 1; p <= 3; ++p) {
        auto& taps = taps_[static_cast<size_t>(p - 1)];
        double sum = 0.0;
        for (int j = 0; j < 2 * kHalfTaps; ++j) {
            const double t = (j - kHalfTaps + 1) - p / 4.0;
            taps[static_cast<size_t>(j)] = sinc(t) * kaiser(t, kHalfTaps);
            sum += taps[static_cast<size_t>(j)];
        }
        for (double& tap : taps) tap /= sum;
    }
}

double TruePeakLimiter::push(double left, double right, double& out_left, double& out_right) {
    const int64_t n = n_++;
    left_[static_cast<size_t>(n & kMask)] = left;
    right_[static_cast<size_t>(n & kMask)] = right;

    // The peak between frames m and m + 1, both ends and the three points between.
    const int64_t m = n - kHalfTaps;
    const auto at = [](int64_t i) { return static_cast<size_t>(i & kMask); };
    double peak = std::max({std::fabs(left_[at(m)]), std::fabs(right_[at(m)]),
                            std::fabs(left_[at(m + 1)]), std::fabs(right_[at(m + 1)])});
    for (const auto& taps : taps_) {
        double l = 0.0;
        double r = 0.0;
        for (int j = 0; j < 2 * kHalfTaps; ++j) {
            const size_t k = at(m - kHalfTaps + 1 + j);
            l += taps[static_cast<size_t>(j)] * left_[k];
            r += taps[static_cast<size_t>(j)] * right_[k];
        }
        peak = std::max({peak, std::fabs(l), std::fabs(r)});
    }
    interval_peak_[at(m)] = peak;
    // Frame m is held under the ceiling on both sides of it.
    const double around = std::max(interval_peak_[at(m - 1)], peak);
    const double needed = around > ceiling_ ? ceiling_ / around : 1.0;
    needed_[at(m)] = needed;

    // The least gain needed over frames m - kWindow + 1 ... m, for frame s = m - kWindow + 1.
    constexpr int kQueue = kWindow + 1;
    while (min_count_ > 0) {
        const int back = (min_head_ + min_count_ - 1) % kQueue;
        if (needed_[at(min_index_[static_cast<size_t>(back)])] < needed) break;
        --min_count_;
    }
    min_index_[static_cast<size_t>((min_head_ + min_count_) % kQueue)] = m;
    ++min_count_;
    while (min_index_[static_cast<size_t>(min_head_)] <= m - kWindow) {
        min_head_ = (min_head_ + 1) % kQueue;
        --min_count_;
    }
    const double least = needed_[at(min_index_[static_cast<size_t>(min_head_)])];

    // Averaged over the window again: every value averaged for frame s covers s, so the
    // average is at most the gain s needs. The shortfalls from 1 are summed, so a window of
    // gains of 1 gives exactly 1.
    const int64_t s = m - kWindow + 1;
    double& slot = deficit_[static_cast<size_t>((s % kWindow + kWindow) % kWindow)];
    if (slot != 0.0) --deficits_nonzero_;
    deficit_sum_ -= slot;
    slot = 1.0 - least;
    if (slot != 0.0) ++deficits_nonzero_;
    deficit_sum_ += slot;
    if (deficits_nonzero_ == 0) deficit_sum_ = 0.0;
    const double average = std::min(1.0, 1.0 - deficit_sum_ / kWindow);

    // Down at once (the ramp is in the average), up slowly.
    if (average < gain_ || average - gain_ < 1e-9) {
        gain_ = average;
    } else {
        gain_ += (average - gain_) * release_;
    }
    least_gain_ = std::min(least_gain_, gain_);
    out_left = left_[at(s)] * gain_;
    out_right = right_[at(s)] * gain_;
    return gain_;
}

void TruePeakLimiter::process(const double* in, double* out, int frames) {
    for (int i = 0; i < frames; ++i) {
        double l = 0.0;
        double r = 0.0;
        push(in[2 * i], in[2 * i + 1], l, r);
        out[2 * i] = l;
        out[2 * i + 1] = r;
    }
}

void LevelFollower::update(double momentary, double short_term, double seconds) {
    // The short-term window (3 s) reaches back before the music began until it is full.
    const bool settled = heard_ >= 3.0;
    const double loudness = settled ? short_term : momentary;
    if (!(loudness > kSilenceLufs)) return;
    heard_ += seconds;
    const double tau = heard_ < kSettleSeconds ? kTimeConstant / 10.0 : kTimeConstant;
    const double wanted = std::clamp(target_ - loudness, kLeastDb, kMostDb);
    gain_db_ += (wanted - gain_db_) * (1.0 - std::exp(-seconds / tau));
}

}  // namespace tavix
