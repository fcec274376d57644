/*
 * Holds the drum spectrum synthesis to two independent computations: a direct sum in double,
 * compared within a tolerance, and a plain radix-2 transform, compared bit for bit. The synthesis
 * works in place: on entry the first array holds magnitudes and the second phases, on return both
 * hold the signal, so the tests copy their input before the call where they still need it. The
 * remaining tests check the fixed tables the transform and panning read, and the splices that
 * lengthen the snare's 4096 samples to 8192.
 */
#include "design/spectral.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/engine.h"

namespace tavix {
namespace {

// The output formulas summed directly in double.
void direct_synthesis(const std::vector<float>& m, const std::vector<float>& phi, int bins,
                      int n_points, std::vector<double>& x, std::vector<double>& y) {
    x.assign(n_points, 0.0);
    y.assign(n_points, 0.0);
    for (int k = 0; k < bins; ++k) {
        // The phase of a bin without magnitude has no effect, so a single-partial input costs one
        // pass over the samples, not one per bin.
        if (m[k] == 0.0f) continue;
        for (int n = 0; n < n_points; ++n) {
            // The product runs left to right from a double, so k * n is never formed as an int.
            const double a = 2.0 * M_PI * k * n / n_points + phi[k];
            x[n] += m[k] * std::cos(a);
            y[n] -= m[k] * std::sin(a);
        }
    }
}

TEST(DrumSpectral, SingleBinGivesUnscaledPartial) {
    auto e = make_engine();
    const int n = 4096;
    struct Case {
        int bin;
        float magnitude;
        float phase;
    };
    // Bin 0 is a constant m cos(phi); bin N/2 alternates m cos(pi n + phi).
    for (const Case c : {Case{1, 1.0f, 0.0f}, Case{0, 0.5f, 0.3f}, Case{n / 2, 1.0f, 0.2f},
                         Case{37, 0.25f, -1.0f}}) {
        std::vector<float> re(n, 0.0f);
        std::vector<float> im(n, 0.0f);
        // One bin must give a partial of exactly that magnitude, with no 1/N factor: bin 37 swings
        // within +-0.25 and repeats every 4096 / 37, about 110.7, samples.
        re[c.bin] = c.magnitude;
        im[c.bin] = c.phase;
        std::vector<float> m = re;
        std::vector<float> phi = im;
        // The order is the base-2 logarithm of the length, so 12 has to go with arrays of 4096.
        synthesize_half_spectrum(*e, 12, re.data(), im.data());
        std::vector<double> x;
        std::vector<double> y;
        // Bin N/2 belongs to the half spectrum, hence one bin more than N/2.
        direct_synthesis(m, phi, n / 2 + 1, n, x, y);
        for (int i = 0; i < n; ++i) {
            // The twiddles advance by recurrence from single-precision rotations; their drift
            // over a 4096-point transform stays well below 1e-4.
            ASSERT_NEAR(re[i], x[i], 1e-4) << "bin " << c.bin << " sample " << i;
            ASSERT_NEAR(im[i], y[i], 1e-4) << "bin " << c.bin << " sample " << i;
        }
    }
}

TEST(DrumSpectral, HalfSpectrumIgnoresBinsAboveNyquist) {
    auto e = make_engine();
    const int n = 512;
    std::vector<float> a_re(n), a_im(n), b_re(n), b_im(n);
    for (int k = 0; k <= n / 2; ++k) {
        a_re[k] = b_re[k] = 0.01f * static_cast<float>(k % 7);
        a_im[k] = b_im[k] = 0.1f * static_cast<float>(k % 5) - 0.2f;
    }
    // The two inputs agree on bins 0..256 and differ only here, by magnitudes far above the 0.06
    // the lower bins reach.
    for (int k = n / 2 + 1; k < n; ++k) {
        a_re[k] = 0.0f;
        a_im[k] = 0.0f;
        b_re[k] = 3.0f;
        b_im[k] = 1.5f;
    }
    synthesize_half_spectrum(*e, 9, a_re.data(), a_im.data());
    synthesize_half_spectrum(*e, 9, b_re.data(), b_im.data());
    // Exact equality is right here: with the upper bins ignored, both runs do the same arithmetic
    // on the same numbers.
    EXPECT_EQ(a_re, b_re);
    EXPECT_EQ(a_im, b_im);
}

TEST(DrumSpectral, ConjugateMirrorGivesRealSignal) {
    auto e = make_engine();
    const int n = 4096;
    std::vector<float> re(n, 0.0f), im(n, 0.0f);
    uint32_t r = 12345u;
    for (int k = 1; k < n / 2; ++k) {
        r = rng_step(r);
        re[k] = static_cast<float>(r % 1000u) * 1e-4f;
        im[k] = static_cast<float>(r % 628u) * 0.01f - 3.14f;
        // Equal magnitude and opposite phase at n - k make the two sines cancel and the two
        // cosines add up to 2 m cos. Bins 0 and n/2 are their own mirrors, so they keep phase 0.
        re[n - k] = re[k];
        im[n - k] = -im[k];
    }
    re[0] = 0.2f;
    re[n / 2] = 0.05f;
    std::vector<float> m = re;
    std::vector<float> phi = im;
    synthesize_full_spectrum(*e, 12, re.data(), im.data());

    // Expected: m0 + 2 sum m cos(...) over 1..N/2-1, plus the N/2 term; zero imaginary part.
    std::vector<double> x;
    std::vector<double> y;
    direct_synthesis(m, phi, n / 2, n, x, y);
    double peak = 0.0;
    for (int i = 0; i < n; ++i) {
        // Doubling the direct sum counts bin 0 twice, so one m[0] comes off again. Bin n/2 was
        // left out of that sum and enters once, with alternating sign.
        const double expected = 2.0 * x[i] - m[0] + m[n / 2] * std::cos(M_PI * i);
        ASSERT_NEAR(re[i], expected, 1e-3) << i;
        peak = std::max(peak, std::fabs(expected));
        ASSERT_NEAR(im[i], 0.0, 1e-3) << i;
    }
    EXPECT_GT(peak, 1.0);  // the test signal is not trivially small
}

// The transform as first written: the twiddle advancing by recurrence inside the stage loop,
// Gold-Rader bit reversal, one butterfly at a time, and the library's cos and sin.
void reference_synthesis(const SpectralTables& t, int order, bool half, float* re, float* im) {
    const int n = 1 << order;
    const int last = half ? n / 2 : n - 1;
    for (int k = 0; k <= last; ++k) {
        // Both values are read before either is overwritten, since the result takes their place.
        // The product is formed in double and rounded once, which the bit comparison depends on.
        const double m = re[k];
        const double phi = im[k];
        re[k] = static_cast<float>(m * std::cos(phi));
        im[k] = static_cast<float>(-m * std::sin(phi));
    }
    for (int k = last + 1; k < n; ++k) re[k] = im[k] = 0.0f;
    // j is i with its bits reversed; for n = 8 it runs 4, 2, 6, 1, 5, 3 as i goes from 1 to 6.
    // Swapping only when i < j keeps a pair from being swapped back.
    int j = n / 2;
    for (int i = 1; i <= n - 2; ++i) {
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
        int k = n / 2;
        // Adds one to j from the top bit down, carrying to the right. As i stays below n - 1, j
        // has a zero bit, so the loop ends before k reaches 0.
        while (k <= j) {
            j -= k;
            k /= 2;
        }
        j += k;
    }
    for (int s = 1; s <= order; ++s) {
        const int le = 1 << s;
        const int h = le / 2;
        const double wr = t.twiddle_cos[s];
        const double wi = t.twiddle_sin[s];
        double ur = 1.0;
        double ui = 0.0;
        for (int jj = 1; jj <= h; ++jj) {
            for (int i = jj - 1; i <= n - 1; i += le) {
                const int ip = i + h;
                // Both products need the old re[ip] and im[ip], and the lower half is written
                // first because it still needs the old re[i] and im[i].
                const double tr =
                    static_cast<double>(re[ip]) * ur - static_cast<double>(im[ip]) * ui;
                const double ti =
                    static_cast<double>(re[ip]) * ui + static_cast<double>(im[ip]) * ur;
                re[ip] = static_cast<float>(re[i] - tr);
                im[ip] = static_cast<float>(im[i] - ti);
                re[i] = static_cast<float>(re[i] + tr);
                im[i] = static_cast<float>(im[i] + ti);
            }
            // The new ui needs the old ur, which the next line overwrites.
            const double u = ur;
            ur = u * wr - ui * wi;
            ui = u * wi + ui * wr;
        }
    }
}

TEST(DrumSpectral, SameFloatsAsTheReferenceTransform) {
    // Every order and both forms, on spectra like the designs' (zero bins,
    // mirrored phases) and on wide random ones; compared bit for bit.
    auto e = make_engine();
    uint32_t r = 777u;
    auto next = [&] { return static_cast<double>(r = rng_step(r)) * 0x1p-32; };
    for (int order = 1; order <= kMaxSpectralOrder; ++order) {
        const int n = 1 << order;
        for (int variant = 0; variant < 6; ++variant) {
            std::vector<float> m(n), phi(n);
            for (int k = 0; k < n; ++k) {
                // The remainder by 3 picks the magnitudes (zero bins, up to 1e-3, up to 2) and the
                // remainder by 2 the form, so six variants cover each pairing; variant 4 is small
                // magnitudes in half form.
                const bool zero = variant % 3 == 0 && k % 5 == 0;
                m[k] = zero ? 0.0f : static_cast<float>(next() * (variant % 3 == 1 ? 1e-3 : 2.0));
                phi[k] = zero ? (k % 2 ? -0.0f : 0.0f) : static_cast<float>(next() * 400.0 - 200.0);
            }
            const bool half = variant % 2 == 0;
            std::vector<float> want_re = m, want_im = phi;
            // The reference reads the engine's own twiddles, so a difference points to the
            // arithmetic or its order.
            reference_synthesis(e->spectral, order, half, want_re.data(), want_im.data());
            std::vector<float> re = m, im = phi;
            if (half) {
                synthesize_half_spectrum(*e, order, re.data(), im.data());
            } else {
                synthesize_full_spectrum(*e, order, re.data(), im.data());
            }
            // Comparing bytes also tells -0 from 0, which float equality would let pass.
            ASSERT_EQ(std::memcmp(re.data(), want_re.data(), n * sizeof(float)), 0)
                << "order " << order << " variant " << variant;
            ASSERT_EQ(std::memcmp(im.data(), want_im.data(), n * sizeof(float)), 0)
                << "order " << order << " variant " << variant;
        }
    }
}

TEST(DrumSpectral, FixedTables) {
    auto e = make_engine();
    const SpectralTables& t = e->spectral;
    EXPECT_EQ(t.sine_table[0], 0.0f);
    // A turn is 512 steps, so 128 is the quarter, 384 three quarters and 64 is 45 degrees.
    EXPECT_EQ(t.sine_table[128], 1.0f);
    EXPECT_EQ(t.sine_table[384], -1.0f);
    EXPECT_EQ(t.sine_table[512], 0.0f);
    EXPECT_NEAR(t.sine_table[64], std::sqrt(0.5), 1e-7);
    EXPECT_EQ(t.pan_left_table[0], 1.0f);
    EXPECT_EQ(t.pan_right_table[100], 1.0f);
    EXPECT_EQ(t.pan_left_table[50], t.pan_right_table[50]);
    EXPECT_NEAR(t.pan_left_table[50], 0.70711, 1e-5);
    EXPECT_LT(std::fabs(t.pan_left_table[100]), 1e-7);
    for (int p = 0; p <= 100; ++p) {
        const double l = t.pan_left_table[p];
        const double r = t.pan_right_table[p];
        // Constant power: the squares of the two gains sum to 1 at each position, and the centre
        // gives 0.70711 to both sides.
        EXPECT_NEAR(l * l + r * r, 1.0, 1e-6) << p;
        EXPECT_EQ(t.pan_right_table[p], t.pan_left_table[100 - p]);
    }
    EXPECT_EQ(t.twiddle_cos[1], -1.0f);
    EXPECT_NEAR(t.twiddle_sin[2], -1.0f, 1e-7);
}

TEST(DrumSpectral, SnareLoopExtensionSplices) {
    auto e = make_engine();
    float* a = e->snare.snare_left;
    std::vector<float> orig(4096);
    uint32_t r = 99u;
    for (int i = 0; i < 4096; ++i) {
        r = rng_step(r);
        orig[i] = a[i] = static_cast<float>(rng_signed_unit(r));
        // The right channel is the negated left, so the checks below show that both are extended,
        // each from its own samples.
        e->snare.snare_right[i] = -a[i];
    }
    extend_snare_loop(*e);
    struct Case {
        int index;
        double expected;
    };
    // The fades are linear over 512 samples, so offset 256 is the even mix. The glide from 3584
    // moves towards the samples 2048 earlier and so arrives at orig[2048] just where 4096 begins.
    const Case cases[] = {
        {4096, orig[2048]},  // enters half a period later
        {4096 + 256, orig[2304] + (orig[256] - orig[2304]) * 0.5},
        {4096 + 512, orig[512]},  // then a plain copy
        {7679, orig[3583]},
        {7680, orig[3584]},  // copied before the end glides
        {8191, orig[4095]},
        {3584, orig[3584]},
        {3584 + 256, orig[3840] + (orig[1792] - orig[3840]) * 0.5},
        {100, orig[100]},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(a[c.index], c.expected, 1e-6) << c.index;
        EXPECT_EQ(e->snare.snare_right[c.index], -a[c.index]) << c.index;
    }
}

}  // namespace
}  // namespace tavix
