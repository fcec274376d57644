// The exactly rounded functions against GNU MPFR: random arguments over the ranges the designs
// and the render use and over all doubles, the cases where x^y is a double or a midpoint, the
// special values, the wider stage alone, and the constants against MPFR's.
//
// TAVIX_EXACT_MATH_COUNT sets the number of random arguments per range (default 40000).
#include "engine/exact_math.h"

#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/exact_math_constants.h"

namespace tavix {
namespace {

using exact_math_detail::Function;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Sets the draws per range; the wide-stage test takes an eighth of it, 5000 by default.
int random_count() {
    const char* text = std::getenv("TAVIX_EXACT_MATH_COUNT");
    return text ? std::atoi(text) : 40000;
}

// MPFR's correctly rounded double of f(x, y), subnormals included.
class Reference {
  public:
    // MPFR counts exponents for significands in [0.5, 1), so 2^-1074, the smallest subnormal, has
    // exponent -1073, and the largest double has 1024. With 53 bits and these limits, results
    // overflow and underflow where doubles do.
    Reference() : emin_(mpfr_get_emin()), emax_(mpfr_get_emax()) {
        mpfr_set_emin(-1073);
        mpfr_set_emax(1024);
        mpfr_inits2(53, x_, y_, r_, nullptr);
    }
    // The exponent limits are MPFR's own state, not this object's, so they must be put back: the
    // constants test scales a value by 2^1600, which would overflow under a limit of 1024. Objects
    // that overlap have to end in reverse order of creation for the first limits to return.
    ~Reference() {
        mpfr_clears(x_, y_, r_, nullptr);
        mpfr_free_cache();
        mpfr_set_emin(emin_);
        mpfr_set_emax(emax_);
    }

    double operator()(Function f, double x, double y = 0.0) {
        // Exact, as 53 bits hold any double; the only rounding is that of the function itself.
        mpfr_set_d(x_, x, MPFR_RNDN);
        mpfr_set_d(y_, y, MPFR_RNDN);
        // The sign of this value says on which side of the true result MPFR rounded, which the
        // subnormal step below needs.
        int inexact = 0;
        switch (f) {
            case Function::exp:
                inexact = mpfr_exp(r_, x_, MPFR_RNDN);
                break;
            case Function::log:
                inexact = mpfr_log(r_, x_, MPFR_RNDN);
                break;
            case Function::pow:
                inexact = mpfr_pow(r_, x_, y_, MPFR_RNDN);
                break;
            case Function::sin:
                inexact = mpfr_sin(r_, x_, MPFR_RNDN);
                break;
            case Function::cos:
                inexact = mpfr_cos(r_, x_, MPFR_RNDN);
                break;
            case Function::tan:
                inexact = mpfr_tan(r_, x_, MPFR_RNDN);
                break;
        }
        // Below 2^-1022 a double has fewer than 53 bits, so the result is rounded a second time.
        // Passing on the direction of the first rounding lets MPFR correct a tie that it created;
        // without it the last bit could be wrong.
        mpfr_subnormalize(r_, inexact, MPFR_RNDN);
        return mpfr_get_d(r_, MPFR_RNDN);
    }

  private:
    mpfr_exp_t emin_, emax_;
    // Reused by each call, so a call overwrites the values of the one before.
    mpfr_t x_, y_, r_;
};

// Only pow reads y; the other functions ignore it.
double ours(Function f, double x, double y = 0.0) {
    switch (f) {
        case Function::exp:
            return cr_exp(x);
        case Function::log:
            return cr_log(x);
        case Function::pow:
            return cr_pow(x, y);
        case Function::sin:
            return cr_sin(x);
        case Function::cos:
            return cr_cos(x);
        case Function::tan:
            return cr_tan(x);
    }
    return kNaN;
}

const char* name(Function f) {
    switch (f) {
        case Function::exp:
            return "exp";
        case Function::log:
            return "log";
        case Function::pow:
            return "pow";
        case Function::sin:
            return "sin";
        case Function::cos:
            return "cos";
        case Function::tan:
            return "tan";
    }
    return "?";
}

// Compares bits, so 0 and -0 differ. Two NaNs count as equal whatever their sign and payload.
bool same(double a, double b) {
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b) || (a != a && b != b);
}

std::string show(Function f, double x, double y, double got, double want) {
    char text[200];
    // %a prints the doubles exactly in hexadecimal, so a failing argument can be copied back
    // without loss.
    std::snprintf(text, sizeof text, "%s(%a, %a): %a, MPFR %a", name(f), x, y, got, want);
    return text;
}

// A finite double with uniformly random bits.
double random_bits(std::mt19937_64& g) {
    // Infinities and NaNs fill one of the 2048 exponent codes, so a second draw is rarely needed.
    // Uniform bits spread the arguments evenly over the exponents, not over the values.
    for (;;) {
        const double x = std::bit_cast<double>(g());
        if (std::isfinite(x)) return x;
    }
}

struct Range {
    const char* what;
    Function f;
    // Writes x and, for pow, y. The one-argument ranges leave y alone, so the caller has to set it
    // beforehand.
    std::function<void(std::mt19937_64&, double&, double&)> draw;
};

std::vector<Range> ranges() {
    auto uniform = [](double lo, double hi) {
        // Captures the bounds by value because the returned function outlives this call.
        return [lo, hi](std::mt19937_64& g, double& x, double&) {
            x = std::uniform_real_distribution<double>(lo, hi)(g);
        };
    };
    auto any_bits = [](bool positive) {
        return [positive](std::mt19937_64& g, double& x, double&) {
            x = random_bits(g);
            if (positive) x = std::fabs(x);
        };
    };
    // Float angles of a turn, as the designs' tables and the spectra's phases have them.
    auto float_angle = [](std::mt19937_64& g, double& x, double&) {
        // Rounding to float and widening again leaves at most 24 significant bits, and +-7 covers
        // a little more than a turn either way.
        x = static_cast<float>(std::uniform_real_distribution<double>(-7.0, 7.0)(g));
    };
    return {
        {"sin of float angles", Function::sin, float_angle},
        {"sin of phases", Function::sin, uniform(-32768.0, 32768.0)},
        {"sin of any double", Function::sin, any_bits(false)},
        {"cos of float angles", Function::cos, float_angle},
        {"cos of phases", Function::cos, uniform(-32768.0, 32768.0)},
        {"cos of any double", Function::cos, any_bits(false)},
        {"tan of angles", Function::tan, uniform(-4.0, 4.0)},
        {"tan of any double", Function::tan, any_bits(false)},
        {"exp over its range", Function::exp, uniform(-746.0, 710.0)},
        {"exp of small arguments", Function::exp,
         [](std::mt19937_64& g, double& x, double&) {
             // The shift of 0 to 59 places carries the arguments across 2^-54, below which the
             // result is 1.
             x = std::ldexp(std::uniform_real_distribution<double>(-1.0, 1.0)(g),
                            -static_cast<int>(g() % 60));
         }},
        {"log of any positive double", Function::log, any_bits(true)},
        {"log near 1", Function::log, uniform(0.9, 1.1)},
        {"2^y", Function::pow,
         [](std::mt19937_64& g, double& x, double& y) {
             x = 2.0;
             y = std::uniform_real_distribution<double>(-100.0, 100.0)(g);
         }},
        {"decay factors t^(1/n)", Function::pow,
         [](std::mt19937_64& g, double& x, double& y) {
             static constexpr double kTargets[] = {0.01, 0.001, static_cast<double>(0.01f), 0.5};
             x = kTargets[g() % 4];
             // n runs from 1 to 2^22, and for large n the results crowd just below 1:
             // 0.001^(1/44100) is about 0.999843.
             y = 1.0 / static_cast<double>(1 + g() % (1 << 22));
         }},
        {"t^(d / (44100 T))", Function::pow,
         [](std::mt19937_64& g, double& x, double& y) {
             x = g() % 2 ? 0.001 : 0.01;
             y = std::uniform_real_distribution<double>(0.0, 20.0)(g);
         }},
        {"powers of scales", Function::pow,
         [](std::mt19937_64& g, double& x, double& y) {
             x = std::uniform_real_distribution<double>(0.0, 4.0)(g);
             y = std::uniform_real_distribution<double>(-8.0, 8.0)(g);
         }},
        {"pow of any base, in range", Function::pow,
         [](std::mt19937_64& g, double& x, double& y) {
             x = std::fabs(random_bits(g));
             // Draws the logarithm of the result first and solves for y, since independent random
             // x and y would mostly overflow or underflow. The bounds reach slightly past the ends
             // of the doubles, near -745.13 and 709.78, so both ends are crossed.
             const double t = std::uniform_real_distribution<double>(-750.0, 712.0)(g);
             y = t / std::log(x);
         }},
    };
}

TEST(ExactMath, RandomArgumentsEqualMpfr) {
    Reference reference;
    const int count = random_count();
    // A fixed seed repeats the same arguments on each run. The ranges share the generator, so
    // changing the count or the order of the ranges changes the arguments of the later ones.
    std::mt19937_64 g(20240611);
    for (const Range& range : ranges()) {
        int faults = 0;
        // Five failures end a range, so that a broken function doesn't flood the output.
        for (int i = 0; i < count && faults < 5; ++i) {
            double x = 0.0;
            double y = 0.0;
            range.draw(g, x, y);
            const double got = ours(range.f, x, y);
            const double want = reference(range.f, x, y);
            if (!same(got, want)) {
                ++faults;
                ADD_FAILURE() << range.what << ": " << show(range.f, x, y, got, want);
            }
        }
    }
}

// The 448-bit stage, which the 128-bit one hands over to about once in 2^50 calls, on its own.
TEST(ExactMath, WideStageEqualsMpfr) {
    Reference reference;
    const int count = random_count() / 8;
    std::mt19937_64 g(77);
    for (const Range& range : ranges()) {
        int faults = 0;
        for (int i = 0; i < count && faults < 5; ++i) {
            double x = 0.0;
            double y = 0.0;
            range.draw(g, x, y);
            // The arguments that the functions settle before either stage.
            const double ax = std::fabs(x);
            // The upper bound lies just above ln(2^1024), about 709.78, and the lower just below
            // ln(2^-1075), about -745.13, beyond which exp is infinite or 0.
            if (range.f == Function::exp && (ax <= 0x1p-54 || x > 709.8 || x < -745.14)) continue;
            if ((range.f == Function::sin || range.f == Function::cos ||
                 range.f == Function::tan) &&
                ax < 0x1p-26) {
                continue;
            }
            if (range.f == Function::log && x == 1.0) continue;
            if (range.f == Function::pow) {
                // Beyond the range of doubles the stage's answer is a limit, not the value.
                const double t = y * std::log(x);
                // A whole y, or base 2, is where x^y is readily a double or a midpoint; the next
                // test covers those through cr_pow. This skips the 2^y range entirely, and also an
                // infinite y, which equals its own floor.
                if (t > 709.0 || t < -744.0 || x == 2.0 || std::floor(y) == y) continue;
            }
            const double got = exact_math_detail::wide_stage(range.f, x, y);
            const double want = reference(range.f, x, y);
            if (!same(got, want)) {
                ++faults;
                ADD_FAILURE() << range.what << ": " << show(range.f, x, y, got, want);
            }
        }
    }
}

// x^y that is a double or lies exactly between two, and the results at the ends of the range.
TEST(ExactMath, ExactPowersAndMidpoints) {
    Reference reference;
    const double m27 = 134217727.0;          // 2^27 - 1: its square is a 54-bit odd number
    const double m18 = 262143.0 * 262143.0;  // (2^18 - 1)^2: its 1.5th power has 54 bits
    // An odd 54-bit result lies halfway between two doubles and must go to the even one: 3^34,
    // 5^23 and 7^19 are such, and 10^23 is 5^23 shifted, while 3^33 still fits in 53 bits. 2^-1075
    // is halfway between 0 and the smallest subnormal, so it gives 0, as do 4^-537.5 and 0.5^1075.
    // The bases one step from 1 with huge exponents come to about e^1024 and overflow.
    const struct {
        double x, y;
    } cases[] = {
        {m27, 2.0},
        {-m27, 2.0},
        {3.0, 34.0},
        {-3.0, 33.0},
        {-3.0, 34.0},
        {m18, 1.5},
        {m18, 0.5},
        {9.0, 0.5},
        {0x1p-1074, 0.5},
        {2.0, -1074.0},
        {2.0, -1075.0},
        {2.0, -1076.0},
        {0.5, 1074.0},
        {0.5, 1075.0},
        {2.0, 1023.0},
        {2.0, 1024.0},
        {4.0, -537.5},
        {0x1.8p0, 3.0},
        {1.5, -3.0},
        {10.0, 22.0},
        {10.0, 23.0},
        {5.0, 23.0},
        {7.0, 19.0},
        {0.1, 1.0},
        {0.1, -1.0},
        {m27 * 4, 2.5},
        {0x1p-1022, 1.0},
        {0x1.fffffffffffffp1023, 1.0},
        {0x1.fffffffffffffp1023, 0.5},
        {2.0, 0.5},
        {1e308, 2.0},
        {1e-300, 2.0},
        {0x1.0000000000001p0, 0x1p62},
        {0x1.fffffffffffffp-1, -0x1p63},
        {2.0, 1023.9999999999999},
    };
    for (const auto& c : cases) {
        const double want = reference(Function::pow, c.x, c.y);
        EXPECT_TRUE(same(cr_pow(c.x, c.y), want))
            << show(Function::pow, c.x, c.y, cr_pow(c.x, c.y), want);
    }
}

TEST(ExactMath, SpecialValues) {
    const double tiny = 0x1p-1074;
    struct Case {
        Function f;
        double x, y, want;
    };
    // For a negative base or -0, the sign of a pow result depends on whether y is an odd whole
    // number. Doubles from 2^53 up are all even: 2^60 + 1e5 rounds to 2^60 + 100096, so -0.5 to
    // that power is +0. With y = -1075, -2 underflows by a tie to 0 but keeps its sign.
    const Case cases[] = {
        {Function::exp, kNaN, 0, kNaN},
        {Function::exp, kInf, 0, kInf},
        {Function::exp, -kInf, 0, 0.0},
        {Function::exp, 0.0, 0, 1.0},
        {Function::exp, -0.0, 0, 1.0},
        {Function::exp, 710.0, 0, kInf},
        {Function::exp, -746.0, 0, 0.0},
        {Function::log, -1.0, 0, kNaN},
        {Function::log, 0.0, 0, -kInf},
        {Function::log, -0.0, 0, -kInf},
        {Function::log, kInf, 0, kInf},
        {Function::log, 1.0, 0, 0.0},
        {Function::log, kNaN, 0, kNaN},
        {Function::sin, kInf, 0, kNaN},
        {Function::sin, -0.0, 0, -0.0},
        {Function::sin, tiny, 0, tiny},
        {Function::cos, -kInf, 0, kNaN},
        {Function::cos, -0.0, 0, 1.0},
        {Function::tan, kNaN, 0, kNaN},
        {Function::tan, -0.0, 0, -0.0},
        {Function::tan, -tiny, 0, -tiny},
        {Function::pow, kNaN, 0.0, 1.0},
        {Function::pow, 1.0, kNaN, 1.0},
        {Function::pow, kNaN, 1.0, kNaN},
        {Function::pow, 2.0, kNaN, kNaN},
        {Function::pow, -2.0, 0.5, kNaN},
        {Function::pow, 0.0, -1.0, kInf},
        {Function::pow, -0.0, -1.0, -kInf},
        {Function::pow, -0.0, -2.0, kInf},
        {Function::pow, -0.0, 3.0, -0.0},
        {Function::pow, -0.0, 2.5, 0.0},
        {Function::pow, -1.0, kInf, 1.0},
        {Function::pow, 0.5, -kInf, kInf},
        {Function::pow, 0.5, kInf, 0.0},
        {Function::pow, 2.0, -kInf, 0.0},
        {Function::pow, -kInf, -3.0, -0.0},
        {Function::pow, -kInf, -2.0, 0.0},
        {Function::pow, -kInf, 3.0, -kInf},
        {Function::pow, -kInf, 0.5, kInf},
        {Function::pow, kInf, -0.5, 0.0},
        {Function::pow, -2.0, 0x1p60, kInf},
        {Function::pow, -0.5, 0x1p60 + 1e5, 0.0},
        {Function::pow, -1.0, 0x1p60, 1.0},
        {Function::pow, -2.0, -1075.0, -0.0},
        {Function::pow, -2.0, -1073.0, -2 * tiny},
    };
    for (const Case& c : cases) {
        const double got = ours(c.f, c.x, c.y);
        EXPECT_TRUE(same(got, c.want)) << show(c.f, c.x, c.y, got, c.want);
    }
}

// Each constant's limbs are MPFR's value truncated at its last limb.
TEST(ExactMath, ConstantsEqualMpfr) {
    using namespace exact_math_detail;
    // Computes floor(value * 2^fraction_bits) and splits it into 32-bit words, lowest first. The
    // count must be large enough for the whole number, since mpz_export writes as many words as it
    // needs without a bound.
    auto limbs_of = [](const std::function<void(mpfr_t)>& value, int fraction_bits, size_t count) {
        mpfr_t v;
        // The 200 extra bits keep the rounding of the value far below the last limb, so the floor
        // gives the true digits cut off there.
        mpfr_init2(v, fraction_bits + 200);
        value(v);
        // Changes only the exponent, so nothing is rounded.
        mpfr_mul_2si(v, v, fraction_bits, MPFR_RNDN);
        mpz_t z;
        mpz_init(z);
        mpfr_get_z(z, v, MPFR_RNDD);
        // mpz_export leaves out zero words at the top, so they have to be zero already.
        std::vector<uint32_t> words(count, 0);
        size_t written = 0;
        mpz_export(words.data(), &written, -1, sizeof(uint32_t), 0, 0, z);
        mpz_clear(z);
        mpfr_clear(v);
        return words;
    };
    // 480 bits make 15 words, enough for ln 2, which is below 1. Half of pi is about 1.57 and
    // needs a sixteenth word for its whole part, and 2/pi fills 1600 / 32 = 50.
    const auto ln2 = limbs_of([](mpfr_t v) { mpfr_const_log2(v, MPFR_RNDN); }, 480, 15);
    const auto half_pi = limbs_of(
        [](mpfr_t v) {
            mpfr_const_pi(v, MPFR_RNDN);
            mpfr_div_2ui(v, v, 1, MPFR_RNDN);
        },
        480, 16);
    const auto two_over_pi = limbs_of(
        [](mpfr_t v) {
            mpfr_const_pi(v, MPFR_RNDN);
            // v is both divisor and result, which MPFR allows. Pi and the quotient are each
            // rounded, and both errors stay within the extra bits.
            mpfr_ui_div(v, 2, v, MPFR_RNDN);
        },
        1600, 50);
    // Vector equality compares lengths too, so a table with a limb too many or too few fails.
    EXPECT_EQ(ln2, std::vector<uint32_t>(std::begin(kLn2), std::end(kLn2)));
    EXPECT_EQ(half_pi, std::vector<uint32_t>(std::begin(kHalfPi), std::end(kHalfPi)));
    EXPECT_EQ(two_over_pi, std::vector<uint32_t>(std::begin(kTwoOverPi), std::end(kTwoOverPi)));
}

}  // namespace
}  // namespace tavix
