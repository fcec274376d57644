#include "design/spectral.h"

#include <cmath>
#include <utility>

#include "app/constants.h"
#include "app/engine.h"

namespace tavix {

void build_spectral_tables(Engine& e) {
    SpectralTables& t = e.spectral;
    for (int k = 1; k < 20; ++k) {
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

namespace {

void polar_to_rectangular(float* re, float* im, int first, int last) {
    for (int k = first; k <= last; ++k) {
        const double m = re[k];
        const double phi = im[k];
        re[k] = static_cast<float>(m * std::cos(phi));
        im[k] = static_cast<float>(-m * std::sin(phi));
    }
}

// Bit-reversal permutation followed by radix-2 butterflies with recurrent twiddles.
void transform(const SpectralTables& t, int order, float* re, float* im) {
    const int N = 1 << order;
    int j = N / 2;
    for (int i = 1; i <= N - 2; ++i) {
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
        int k = N / 2;
        while (k <= j) {
            j -= k;
            k /= 2;
        }
        j += k;
    }
    for (int s = 1; s <= order; ++s) {
        const int le = 1 << s;
        const int half = le / 2;
        float ur = 1.0f;
        float ui = 0.0f;
        for (int jj = 1; jj <= half; ++jj) {
            for (int i = jj - 1; i <= N - 1; i += le) {
                const int ip = i + half;
                const float tr = re[ip] * ur - im[ip] * ui;
                const float ti = re[ip] * ui + im[ip] * ur;
                re[ip] = re[i] - tr;
                im[ip] = im[i] - ti;
                re[i] = re[i] + tr;
                im[i] = im[i] + ti;
            }
            const float u = ur;
            ur = u * t.twiddle_cos[s] - ui * t.twiddle_sin[s];
            ui = u * t.twiddle_sin[s] + ui * t.twiddle_cos[s];
        }
    }
}

}  // namespace

void synthesize_half_spectrum(const SpectralTables& t, int order, float* re, float* im) {
    const int N = 1 << order;
    polar_to_rectangular(re, im, 0, N / 2);
    for (int k = N / 2 + 1; k < N; ++k) re[k] = im[k] = 0.0f;
    transform(t, order, re, im);
}

void synthesize_full_spectrum(const SpectralTables& t, int order, float* re, float* im) {
    const int N = 1 << order;
    polar_to_rectangular(re, im, 0, N - 1);
    transform(t, order, re, im);
}

}  // namespace tavix
