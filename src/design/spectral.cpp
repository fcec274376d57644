#include "design/spectral.h"

#include <cmath>
#include <utility>

#include "app/constants.h"
#include "app/engine.h"

namespace tavix {

void build_spectral_tables(Engine& e) {
    SpectralTables& t = e.spectral;
    // Angles are formed in single precision, their cosine and sine taken in double.
    for (int32_t s = 1; s < 20; ++s) {
        const float angle = kPi / static_cast<float>((1 << s) / 2);
        t.twiddle_cos[s] = static_cast<float>(std::cos(static_cast<double>(angle)));
        t.twiddle_sin[s] = static_cast<float>(-std::sin(static_cast<double>(angle)));
    }
    for (int32_t i = 0; i <= 100; ++i) {
        const float angle = static_cast<float>(i) * 0.01f * kHalfPi;
        t.pan_left_table[i] = static_cast<float>(std::cos(static_cast<double>(angle)));
    }
    for (int32_t i = 0; i <= 100; ++i) t.pan_right_table[i] = t.pan_left_table[100 - i];
    for (int32_t i = 0; i < 512; ++i) {
        const float angle = static_cast<float>(i) * kPi * 0.00390625f;
        t.sine_table[i] = static_cast<float>(std::sin(static_cast<double>(angle)));
    }
    t.sine_table[512] = 0.0f;
}

namespace {

// Bit-reversal permutation and radix-2 decimation-in-time butterflies (forward sign) on a
// spectrum already in rectangular form. A forward transform of the conjugated spectrum is the
// conjugate of the inverse transform, which is what the callers' polar conversion prepares.
void transform_in_place(const SpectralTables& t, int32_t order, float* re, float* im) {
    const int32_t n = 1 << order;
    int32_t j = n / 2;
    for (int32_t i = 1; i <= n - 2; ++i) {
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
        int32_t k = n / 2;
        while (k <= j) {
            j -= k;
            k /= 2;
        }
        j += k;
    }
    for (int32_t s = 1; s <= order; ++s) {
        const int32_t le = 1 << s;
        const int32_t half = le / 2;
        const double wr = t.twiddle_cos[s];
        const double wi = t.twiddle_sin[s];
        // The running twiddle advances by recurrence; its accumulated rounding is part of the
        // designed sounds.
        double ur = 1.0;
        double ui = 0.0;
        for (int32_t jj = 1; jj <= half; ++jj) {
            for (int32_t i = jj - 1; i <= n - 1; i += le) {
                const int32_t ip = i + half;
                const double tr =
                    static_cast<double>(re[ip]) * ur - static_cast<double>(im[ip]) * ui;
                const double ti =
                    static_cast<double>(re[ip]) * ui + static_cast<double>(im[ip]) * ur;
                re[ip] = static_cast<float>(re[i] - tr);
                im[ip] = static_cast<float>(im[i] - ti);
                re[i] = static_cast<float>(re[i] + tr);
                im[i] = static_cast<float>(im[i] + ti);
            }
            const double u = ur;
            ur = u * wr - ui * wi;
            ui = u * wi + ui * wr;
        }
    }
}

// Polar (magnitude, phase) to the conjugate rectangular form, bins first..last inclusive.
void polar_to_conjugate(float* re, float* im, int32_t first, int32_t last) {
    for (int32_t k = first; k <= last; ++k) {
        const double m = re[k];
        const double phi = im[k];
        re[k] = static_cast<float>(m * std::cos(phi));
        im[k] = static_cast<float>(-m * std::sin(phi));
    }
}

}  // namespace

void synthesize_half_spectrum(const Engine& e, int32_t order, float* real, float* imag) {
    const int32_t n = 1 << order;
    polar_to_conjugate(real, imag, 0, n / 2);
    for (int32_t k = n / 2 + 1; k < n; ++k) real[k] = imag[k] = 0.0f;
    transform_in_place(e.spectral, order, real, imag);
}

void synthesize_full_spectrum(const Engine& e, int32_t order, float* real, float* imag) {
    const int32_t n = 1 << order;
    polar_to_conjugate(real, imag, 0, n - 1);
    transform_in_place(e.spectral, order, real, imag);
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
