#include "design/spectral.h"

#include <cmath>
#include <utility>

#include "app/constants.h"
#include "app/engine.h"

namespace tavix {

void build_spectral_tables(Engine& e) {
    SpectralTables& t = e.spectral;
    for (int k = 1; k < 20; ++k) {
        // The angle is formed in float: pi divided by the half length.
        const float angle = kPi / static_cast<float>((1 << k) / 2);
        t.twiddle_cos[k] = static_cast<float>(std::cos(static_cast<double>(angle)));
        t.twiddle_sin[k] = static_cast<float>(-std::sin(static_cast<double>(angle)));
    }
    for (int i = 0; i <= 100; ++i) {
        const float angle = static_cast<float>(i) * 0.01f * kHalfPi;
        t.pan_left_table[i] = static_cast<float>(std::cos(static_cast<double>(angle)));
    }
    for (int i = 0; i <= 100; ++i) t.pan_right_table[i] = t.pan_left_table[100 - i];
    for (int i = 0; i < 512; ++i) {
        const float angle = static_cast<float>(i) * kPi * 0.00390625f;
        t.sine_table[i] = static_cast<float>(std::sin(static_cast<double>(angle)));
    }
    t.sine_table[512] = 0.0f;
}

void synthesize_full_spectrum(const Engine& e, int32_t order, float* real, float* imag) {
    const SpectralTables& t = e.spectral;
    const int32_t n = 1 << order;
    for (int32_t k = 0; k < n; ++k) {
        const double m = real[k];
        const double phi = imag[k];
        real[k] = static_cast<float>(m * std::cos(phi));
        imag[k] = static_cast<float>(-m * std::sin(phi));
    }
    // Bit-reversal permutation.
    int32_t j = n / 2;
    for (int32_t i = 1; i < n - 1; ++i) {
        if (i < j) {
            std::swap(real[i], real[j]);
            std::swap(imag[i], imag[j]);
        }
        int32_t k = n / 2;
        while (k <= j) {
            j -= k;
            k /= 2;
        }
        j += k;
    }
    // Radix-2 butterflies with the twiddle advanced by recurrence.
    for (int32_t s = 1; s <= order; ++s) {
        const int32_t le = 1 << s;
        const int32_t half = le / 2;
        float ur = 1.0f;
        float ui = 0.0f;
        for (int32_t jj = 1; jj <= half; ++jj) {
            for (int32_t i = jj - 1; i < n; i += le) {
                const int32_t ip = i + half;
                const float tr = real[ip] * ur - imag[ip] * ui;
                const float ti = real[ip] * ui + imag[ip] * ur;
                real[ip] = real[i] - tr;
                imag[ip] = imag[i] - ti;
                real[i] = real[i] + tr;
                imag[i] = imag[i] + ti;
            }
            const float tmp = ur;
            ur = tmp * t.twiddle_cos[s] - ui * t.twiddle_sin[s];
            ui = tmp * t.twiddle_sin[s] + ui * t.twiddle_cos[s];
        }
    }
}

}  // namespace tavix
