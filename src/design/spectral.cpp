#include "design/spectral.h"

#include <cmath>
#include <utility>

#include "design/lanes.h"
#include "design/polar.h"
#include "engine/clones.h"
#include "engine/constants.h"
#include "engine/engine.h"
#include "engine/exact_math.h"
#include "engine/lanes.h"

namespace tavix {

void build_spectral_tables(Engine& e) {
    SpectralTables& t = e.spectral;
    // Angles are formed in single precision, their cosine and sine taken in double.
    for (int32_t s = 1; s < 20; ++s) {
        const float angle = kPi / static_cast<float>((1 << s) / 2);
        t.twiddle_cos[s] = static_cast<float>(cr_cos(static_cast<double>(angle)));
        t.twiddle_sin[s] = static_cast<float>(-cr_sin(static_cast<double>(angle)));
    }
    // The running twiddle of each stage advances by recurrence from the stage's rotation; its
    // accumulated rounding is part of the designed sounds.
    for (int32_t s = 1; s <= kMaxSpectralOrder; ++s) {
        const int32_t h = 1 << (s - 1);
        const double wr = t.twiddle_cos[s];
        const double wi = t.twiddle_sin[s];
        double ur = 1.0;
        double ui = 0.0;
        for (int32_t j = 0; j < h; ++j) {
            t.stage_twiddle_re[h + j] = ur;
            t.stage_twiddle_im[h + j] = ui;
            const double u = ur;
            ur = u * wr - ui * wi;
            ui = u * wi + ui * wr;
        }
    }
    int32_t pairs = 0;
    for (int32_t order = 1; order <= kMaxSpectralOrder; ++order) {
        t.swap_first[order] = pairs;
        for (int32_t i = 0; i < (1 << order); ++i) {
            int32_t j = 0;
            for (int32_t b = 0; b < order; ++b) j |= ((i >> b) & 1) << (order - 1 - b);
            if (i < j) {
                t.swap_pairs[pairs][0] = static_cast<uint16_t>(i);
                t.swap_pairs[pairs][1] = static_cast<uint16_t>(j);
                ++pairs;
            }
        }
    }
    t.swap_first[kMaxSpectralOrder + 1] = pairs;
    for (int32_t i = 0; i <= 100; ++i) {
        const float angle = static_cast<float>(i) * 0.01f * kHalfPi;
        t.pan_left_table[i] = static_cast<float>(cr_cos(static_cast<double>(angle)));
    }
    for (int32_t i = 0; i <= 100; ++i) t.pan_right_table[i] = t.pan_left_table[100 - i];
    for (int32_t i = 0; i < 512; ++i) {
        const float angle = static_cast<float>(i) * kPi * 0.00390625f;
        t.sine_table[i] = static_cast<float>(cr_sin(static_cast<double>(angle)));
    }
    t.sine_table[512] = 0.0f;
}

namespace {

// One butterfly of entries i and i + h with the running twiddle (ur, ui).
[[gnu::always_inline]] inline void butterfly(float* re, float* im, int32_t i, int32_t h, double ur,
                                             double ui) {
    const int32_t ip = i + h;
    const double tr = static_cast<double>(re[ip]) * ur - static_cast<double>(im[ip]) * ui;
    const double ti = static_cast<double>(re[ip]) * ui + static_cast<double>(im[ip]) * ur;
    re[ip] = static_cast<float>(re[i] - tr);
    im[ip] = static_cast<float>(im[i] - ti);
    re[i] = static_cast<float>(re[i] + tr);
    im[i] = static_cast<float>(im[i] + ti);
}

// Two adjacent entries of both arrays, widened.
struct Pair {
    Double2 re;
    Double2 im;
};

[[gnu::always_inline]] inline Pair load_pair(const float* re, const float* im, int32_t i) {
    return {load_floats(re + i), load_floats(im + i)};
}

[[gnu::always_inline]] inline void store_pair(float* re, float* im, int32_t i, Pair p) {
    store_floats(re + i, p.re);
    store_floats(im + i, p.im);
}

// The butterfly above in two lanes: a and b are entries i and i + h of two butterflies,
// (wr, wi) their twiddles; the results are rounded when stored.
[[gnu::always_inline]] inline void butterfly_lanes(Pair& a, Pair& b, Double2 wr, Double2 wi) {
    const Double2 tr = b.re * wr - b.im * wi;
    const Double2 ti = b.re * wi + b.im * wr;
    b = {a.re - tr, a.im - ti};
    a = {a.re + tr, a.im + ti};
}

// The same for entries i, i + 1 and their partners, with twiddles ur[0..1], ui[0..1].
[[gnu::always_inline]] inline void butterfly_pair(float* re, float* im, int32_t i, int32_t h,
                                                  const double* ur, const double* ui) {
    Pair a = load_pair(re, im, i);
    Pair b = load_pair(re, im, i + h);
    butterfly_lanes(a, b, load_doubles(ur), load_doubles(ui));
    store_pair(re, im, i, a);
    store_pair(re, im, i + h, b);
}

// The stages from h = 4 on with four butterflies at a time, lane by lane the same operations
// as butterfly_pair.
[[gnu::always_inline]] inline void stages_in_four_lanes(const SpectralTables& t, int32_t n,
                                                        float* re, float* im) {
    using lanes::f64x4;
    using lanes::load;
    using lanes::store;
    using lanes::to_double;
    using lanes::to_float;
    for (int32_t h = 4; h < n; h *= 2) {
        const double* ur = t.stage_twiddle_re + h;
        const double* ui = t.stage_twiddle_im + h;
        for (int32_t g = 0; g < n; g += 2 * h) {
            for (int32_t j = 0; j < h; j += 4) {
                const int32_t i = g + j;
                const int32_t ip = i + h;
                const f64x4 wr = load(ur + j);
                const f64x4 wi = load(ui + j);
                const f64x4 xr = to_double(load(re + ip));
                const f64x4 xi = to_double(load(im + ip));
                const f64x4 tr = xr * wr - xi * wi;
                const f64x4 ti = xr * wi + xi * wr;
                const f64x4 ar = to_double(load(re + i));
                const f64x4 ai = to_double(load(im + i));
                store(re + ip, to_float(ar - tr));
                store(im + ip, to_float(ai - ti));
                store(re + i, to_float(ar + tr));
                store(im + i, to_float(ai + ti));
            }
        }
    }
}

// Bit-reversal permutation and radix-2 decimation-in-time butterflies (forward sign) on a
// spectrum already in rectangular form. A forward transform of the conjugated spectrum is the
// conjugate of the inverse transform, which is what the callers' polar conversion prepares.
// The butterflies of one stage touch disjoint pairs, so they run group by group here, each
// group over consecutive entries.
[[gnu::always_inline]] inline void transform_in_place(const SpectralTables& t, int32_t order,
                                                      float* re, float* im) {
    const int32_t n = 1 << order;
    for (int32_t p = t.swap_first[order]; p < t.swap_first[order + 1]; ++p) {
        const int32_t i = t.swap_pairs[p][0];
        const int32_t j = t.swap_pairs[p][1];
        std::swap(re[i], re[j]);
        std::swap(im[i], im[j]);
    }
    // Stage 1 (h = 1) has a single twiddle, (1, 0); two groups at a time, each lane a group.
    if (n == 2) {
        butterfly(re, im, 0, 1, 1.0, 0.0);
    } else {
        const Double2 one = {1.0, 1.0};
        const Double2 zero = {0.0, 0.0};
        for (int32_t g = 0; g < n; g += 4) {
            const Pair p = load_pair(re, im, g);
            const Pair q = load_pair(re, im, g + 2);
            Pair a = {even_lanes(p.re, q.re), even_lanes(p.im, q.im)};
            Pair b = {odd_lanes(p.re, q.re), odd_lanes(p.im, q.im)};
            butterfly_lanes(a, b, one, zero);
            store_pair(re, im, g, {even_lanes(a.re, b.re), even_lanes(a.im, b.im)});
            store_pair(re, im, g + 2, {odd_lanes(a.re, b.re), odd_lanes(a.im, b.im)});
        }
    }
    // Stage 2 (h = 2), two butterflies a group.
    if (n >= 4) {
        const double* ur = t.stage_twiddle_re + 2;
        const double* ui = t.stage_twiddle_im + 2;
        for (int32_t g = 0; g < n; g += 4) butterfly_pair(re, im, g, 2, ur, ui);
    }
    stages_in_four_lanes(t, n, re, im);
}

// The polar conversion of the first `bins` bins, zeros above them, and the transform; built once
// for every processor and once for AVX2, where the four lanes take one register.
TAVIX_CLONED void synthesize(const SpectralTables& t, int32_t order, int32_t bins, float* re,
                             float* im) {
    const int32_t n = 1 << order;
    polar_to_conjugate(re, im, bins);
    for (int32_t k = bins; k < n; ++k) re[k] = im[k] = 0.0f;
    transform_in_place(t, order, re, im);
}

}  // namespace

void synthesize_half_spectrum(const Engine& e, int32_t order, float* real, float* imag) {
    synthesize(e.spectral, order, (1 << order) / 2 + 1, real, imag);
}

void synthesize_full_spectrum(const Engine& e, int32_t order, float* real, float* imag) {
    synthesize(e.spectral, order, 1 << order, real, imag);
}

namespace {

void extend_loop(float* a) {
    for (int32_t i = 512; i < 4096; ++i) a[i + 4096] = a[i];
    // The second copy enters from the signal half a period later and glides into its own start.
    for (int32_t i = 0; i < 512; ++i) {
        const double t = i * 0.001953125;
        a[4096 + i] =
            static_cast<float>(a[2048 + i] + (static_cast<double>(a[i]) - a[2048 + i]) * t);
    }
    // The end of the first copy glides towards the signal 2048 samples earlier, so that it joins
    // the second copy without a step.
    for (int32_t i = 0; i < 512; ++i) {
        const double t = i * 0.001953125;
        a[3584 + i] =
            static_cast<float>(a[3584 + i] + (static_cast<double>(a[1536 + i]) - a[3584 + i]) * t);
    }
}

}  // namespace

void extend_snare_loop(Engine& e) {
    extend_loop(e.snare.snare_left);
    extend_loop(e.snare.snare_right);
}

}  // namespace tavix
