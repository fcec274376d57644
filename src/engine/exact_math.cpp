#include "engine/exact_math.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>

#include "engine/exact_math_constants.h"

namespace tavix {

namespace exact_math_detail {

namespace {

bool is_integer(double y) { return std::floor(y) == y; }

// A fixed-point number of N 32-bit limbs in two's complement, least significant first: the last
// limb is the integer part, the others the 32 (N - 1) bits after the binary point.
template <int N>
struct Fixed {
    uint32_t w[N];
};

template <int N>
inline constexpr int kFracBits = 32 * (N - 1);

// The two stages: 128 and 448 bits after the binary point.
inline constexpr int kNarrow = 5;
inline constexpr int kWide = 15;

// Each value below is within 2^kErrorBits units of its last bit of the exact value (the sums of
// a few dozen truncations, and the reductions' k ln 2, stay below 2^12 units).
inline constexpr int kErrorBits = 24;

inline constexpr int kTwoOverPiBits = 32 * static_cast<int>(std::size(kTwoOverPi));

// 32 bits of the limbs w[0..n) from bit pos on (zeros outside).
inline uint32_t bits32(const uint32_t* w, int n, int pos) {
    if (pos <= -32 || pos >= 32 * n) return 0;
    if (pos < 0) return w[0] << -pos;
    const int limb = pos >> 5;
    const int off = pos & 31;
    const uint32_t lo = w[limb];
    const uint32_t hi = limb + 1 < n ? w[limb + 1] : 0;
    return off ? (lo >> off) | (hi << (32 - off)) : lo;
}

inline uint64_t bits64(const uint32_t* w, int n, int pos) {
    return bits32(w, n, pos) | static_cast<uint64_t>(bits32(w, n, pos + 32)) << 32;
}

inline uint32_t bit(const uint32_t* w, int j) { return (w[j >> 5] >> (j & 31)) & 1u; }

template <int N>
Fixed<N> from_int(int32_t k) {
    Fixed<N> a{};
    a.w[N - 1] = static_cast<uint32_t>(k);
    return a;
}

template <int N>
bool negative(const Fixed<N>& a) {
    return (a.w[N - 1] >> 31) != 0;
}

template <int N>
bool is_zero(const Fixed<N>& a) {
    for (int i = 0; i < N; ++i) {
        if (a.w[i] != 0) return false;
    }
    return true;
}

template <int N>
Fixed<N> add(const Fixed<N>& a, const Fixed<N>& b) {
    Fixed<N> r;
    uint64_t c = 0;
    for (int i = 0; i < N; ++i) {
        c += static_cast<uint64_t>(a.w[i]) + b.w[i];
        r.w[i] = static_cast<uint32_t>(c);
        c >>= 32;
    }
    return r;
}

template <int N>
Fixed<N> neg(const Fixed<N>& a) {
    Fixed<N> r;
    uint64_t c = 1;
    for (int i = 0; i < N; ++i) {
        c += static_cast<uint32_t>(~a.w[i]);
        r.w[i] = static_cast<uint32_t>(c);
        c >>= 32;
    }
    return r;
}

template <int N>
Fixed<N> sub(const Fixed<N>& a, const Fixed<N>& b) {
    return add(a, neg(b));
}

template <int N>
Fixed<N> magnitude(const Fixed<N>& a) {
    return negative(a) ? neg(a) : a;
}

// a b, the magnitude of the product truncated at the last bit.
template <int N>
Fixed<N> mul(const Fixed<N>& a, const Fixed<N>& b) {
    const bool sign = negative(a) != negative(b);
    const Fixed<N> x = magnitude(a);
    const Fixed<N> y = magnitude(b);
    uint32_t p[2 * N] = {};
    for (int i = 0; i < N; ++i) {
        if (x.w[i] == 0) continue;
        uint64_t carry = 0;
        for (int j = 0; j < N; ++j) {
            const uint64_t t = static_cast<uint64_t>(x.w[i]) * y.w[j] + p[i + j] + carry;
            p[i + j] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        p[i + N] = static_cast<uint32_t>(carry);
    }
    Fixed<N> r;
    for (int i = 0; i < N; ++i) r.w[i] = p[i + N - 1];
    return sign ? neg(r) : r;
}

template <int N>
Fixed<N> mul_small(const Fixed<N>& a, uint32_t m) {
    const Fixed<N> x = magnitude(a);
    Fixed<N> r;
    uint64_t carry = 0;
    for (int i = 0; i < N; ++i) {
        const uint64_t t = static_cast<uint64_t>(x.w[i]) * m + carry;
        r.w[i] = static_cast<uint32_t>(t);
        carry = t >> 32;
    }
    return negative(a) ? neg(r) : r;
}

// a / d, the magnitude truncated.
template <int N>
Fixed<N> div_small(const Fixed<N>& a, uint32_t d) {
    const Fixed<N> x = magnitude(a);
    Fixed<N> r;
    uint64_t rem = 0;
    for (int i = N - 1; i >= 0; --i) {
        const uint64_t t = rem << 32 | x.w[i];
        r.w[i] = static_cast<uint32_t>(t / d);
        rem = t % d;
    }
    return negative(a) ? neg(r) : r;
}

// The bits of a double: x = m 2^e with m an integer below 2^53.
struct Split {
    uint64_t m;
    int e;
};

inline Split split(double x) {
    const uint64_t u = std::bit_cast<uint64_t>(x);
    const int biased = static_cast<int>((u >> 52) & 0x7ff);
    const uint64_t frac = u & ((uint64_t{1} << 52) - 1);
    if (biased == 0) return {frac, -1074};
    return {frac | uint64_t{1} << 52, biased - 1075};
}

// m 2^e as a fixed-point number (bits below the last one dropped; |m 2^e| < 2^31).
template <int N>
Fixed<N> from_scaled(uint64_t m, int e) {
    const uint32_t parts[2] = {static_cast<uint32_t>(m), static_cast<uint32_t>(m >> 32)};
    const int s = e + kFracBits<N>;
    Fixed<N> r;
    for (int i = 0; i < N; ++i) r.w[i] = bits32(parts, 2, 32 * i - s);
    return r;
}

template <int N>
Fixed<N> from_double(double x) {
    const Split a = split(x);
    const Fixed<N> r = from_scaled<N>(a.m, a.e);
    return x < 0.0 ? neg(r) : r;
}

// A double near a (within about 2^-60 relative for |a| >= 2^-20).
template <int N>
double approx(const Fixed<N>& a) {
    return static_cast<double>(static_cast<int32_t>(a.w[N - 1])) +
           static_cast<double>(a.w[N - 2]) * 0x1p-32 + static_cast<double>(a.w[N - 3]) * 0x1p-64;
}

template <int N>
Fixed<N> constant_fraction(const uint32_t* limbs, int count, int32_t integer) {
    static_assert(N - 1 <= 15, "the constants hold 15 limbs after the binary point");
    Fixed<N> r;
    for (int i = 0; i < N - 1; ++i) r.w[i] = limbs[count - (N - 1) + i];
    r.w[N - 1] = static_cast<uint32_t>(integer);
    return r;
}

template <int N>
Fixed<N> ln2() {
    return constant_fraction<N>(kLn2, 15, 0);
}

template <int N>
Fixed<N> half_pi() {
    return constant_fraction<N>(kHalfPi, 15, 1);
}

// 1 / d for 1/2 <= d < 4, by Newton's steps y (2 - d y) from the double quotient: each step
// doubles the bits that are right.
template <int N>
Fixed<N> reciprocal(const Fixed<N>& d) {
    Fixed<N> y = from_double<N>(1.0 / approx(d));
    const Fixed<N> two = from_int<N>(2);
    for (int good = 50; good < kFracBits<N> + 8; good *= 2) y = mul(y, sub(two, mul(d, y)));
    return y;
}

// exp(r) for |r| < 1/2, by its series.
template <int N>
Fixed<N> exp_series(const Fixed<N>& r) {
    Fixed<N> sum = from_int<N>(1);
    Fixed<N> term = sum;
    for (uint32_t n = 1;; ++n) {
        term = div_small(mul(term, r), n);
        if (is_zero(term)) break;
        sum = add(sum, term);
    }
    return sum;
}

// sin(r) and cos(r) for |r| <= pi/4 + 2^-100, by their series.
template <int N>
void sin_cos_series(const Fixed<N>& r, Fixed<N>& s, Fixed<N>& c) {
    const Fixed<N> r2 = mul(r, r);
    s = r;
    c = from_int<N>(1);
    Fixed<N> ts = s;
    Fixed<N> tc = c;
    for (uint32_t n = 1;; ++n) {
        ts = neg(div_small(mul(ts, r2), (2 * n) * (2 * n + 1)));
        tc = neg(div_small(mul(tc, r2), (2 * n - 1) * (2 * n)));
        if (is_zero(ts) && is_zero(tc)) break;
        s = add(s, ts);
        c = add(c, tc);
    }
}

// The double nearest v 2^k, and whether it is sure: whether every value within 2^error_bits
// units of v's last bit rounds to it too.
struct Rounded {
    double value;
    bool sure;
};

template <int N>
Rounded round_scaled(const Fixed<N>& v, int k, int error_bits) {
    const bool sign = negative(v);
    const Fixed<N> a = magnitude(v);
    const double one = sign ? -1.0 : 1.0;
    int length = 0;
    for (int i = N - 1; i >= 0; --i) {
        if (a.w[i] != 0) {
            length = 32 * i + 32 - std::countl_zero(a.w[i]);
            break;
        }
    }
    if (length == 0) return {0.0 * one, false};
    int ex = length - 1 + k - kFracBits<N>;  // the exponent of the leading bit
    if (ex > 1023) return {one * std::numeric_limits<double>::infinity(), true};
    const int precision = ex < -1022 ? ex + 1075 : 53;
    if (precision < 0) return {0.0 * one, true};
    const int dropped = length - precision;
    uint64_t q;
    bool up = false;
    bool sure = false;
    if (dropped <= 0) {
        q = bits64(a.w, N, 0) << -dropped;
    } else {
        q = precision == 0 ? 0 : bits64(a.w, N, dropped) & ((uint64_t{1} << precision) - 1);
        const uint32_t half = bit(a.w, dropped - 1);
        // Unsure when the bits between the error's reach and the half bit are all the other
        // value than the half bit: the exact value may then lie on the other side of the
        // midpoint.
        for (int j = dropped - 2; j > error_bits; --j) {
            if (bit(a.w, j) == half) {
                sure = true;
                break;
            }
        }
        if (half) {
            bool rest = false;
            for (int j = dropped - 2; j >= 0 && !rest; --j) rest = bit(a.w, j) != 0;
            up = rest || (q & 1) != 0;
        }
    }
    q += up ? 1 : 0;
    uint64_t u;
    if (precision == 53) {
        if (q >> 53) {
            q >>= 1;
            ++ex;
        }
        if (ex > 1023) return {one * std::numeric_limits<double>::infinity(), sure};
        u = static_cast<uint64_t>(ex + 1023) << 52 | (q & ((uint64_t{1} << 52) - 1));
    } else {
        u = q;  // q 2^-1074, a subnormal or, after a carry, the smallest normal
    }
    return {one * std::bit_cast<double>(u), sure};
}

// exp(t) 2^0 for |t| < 750, as the double nearest it; t is within 2^error_bits units.
template <int N>
Rounded exp_fixed(const Fixed<N>& t, int error_bits) {
    const int32_t k = static_cast<int32_t>(std::floor(approx(t) * 0x1.71547652b82fep0 + 0.5));
    Fixed<N> kl = mul_small(ln2<N>(), static_cast<uint32_t>(k < 0 ? -k : k));
    if (k < 0) kl = neg(kl);
    return round_scaled(exp_series(sub(t, kl)), k, error_bits);
}

// log(x) for a finite x > 0: x = m 2^e with sqrt(1/2) <= m < sqrt(2), log m = 2 atanh s with
// s = (m - 1) / (m + 1), |s| < 0.172.
template <int N>
Fixed<N> log_fixed(double x) {
    Split a = split(x);
    if (a.m < uint64_t{1} << 52) {
        const int shift = std::countl_zero(a.m) - 11;
        a.m <<= shift;
        a.e -= shift;
    }
    int e = a.e + 52;
    int scale = -52;
    if (a.m > 0x16a09e667f3bccull) {  // m above sqrt(2): halved
        ++e;
        scale = -53;
    }
    const Fixed<N> one = from_int<N>(1);
    const Fixed<N> m = from_scaled<N>(a.m, scale);
    const Fixed<N> s = mul(sub(m, one), reciprocal(add(m, one)));
    const Fixed<N> s2 = mul(s, s);
    Fixed<N> sum = s;
    Fixed<N> power = s;
    for (uint32_t k = 1;; ++k) {
        power = mul(power, s2);
        const Fixed<N> term = div_small(power, 2 * k + 1);
        if (is_zero(term)) break;
        sum = add(sum, term);
    }
    Fixed<N> el = mul_small(ln2<N>(), static_cast<uint32_t>(e < 0 ? -e : e));
    if (e < 0) el = neg(el);
    return add(add(sum, sum), el);
}

// a y exactly but for the bits below a's last, for |a y| < 2^31.
template <int N>
Fixed<N> times_double(const Fixed<N>& a, double y) {
    const Split b = split(y);
    const Fixed<N> x = magnitude(a);
    const uint32_t m[2] = {static_cast<uint32_t>(b.m), static_cast<uint32_t>(b.m >> 32)};
    uint32_t p[N + 2] = {};
    for (int i = 0; i < 2; ++i) {
        uint64_t carry = 0;
        for (int j = 0; j < N; ++j) {
            const uint64_t t = static_cast<uint64_t>(m[i]) * x.w[j] + p[i + j] + carry;
            p[i + j] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        p[i + N] = static_cast<uint32_t>(carry);
    }
    Fixed<N> r;
    for (int i = 0; i < N; ++i) r.w[i] = bits32(p, N + 2, 32 * i - b.e);
    return negative(a) != (y < 0.0) ? neg(r) : r;
}

// x 2/pi = 4 j + q + f for a finite x >= 2^-30, f in [-1/2, 1/2); returns r = f pi/2, so that
// x = (4 j + q) pi/2 + r. The bits of 2/pi that count are those from 2^2 down to 64 bits below
// the last of f in the product with x's integer significand; the higher ones give multiples of
// 4 and the lower ones less than 2^-10 units.
template <int N>
Fixed<N> reduce_quadrant(double x, int& q) {
    const Split a = split(x);
    constexpr int kWindowBits = kFracBits<N> + 66;
    constexpr int kWindowLimbs = (kWindowBits + 31) / 32;
    const int base = kTwoOverPiBits - a.e - kFracBits<N> - 64;
    constexpr int kTableLimbs = static_cast<int>(std::size(kTwoOverPi));
    uint32_t window[kWindowLimbs] = {};
    for (int i = 0; i < kWindowLimbs; ++i)
        window[i] = bits32(kTwoOverPi, kTableLimbs, base + 32 * i);
    constexpr int kTop = kWindowBits - 32 * (kWindowLimbs - 1);
    if (kTop < 32) window[kWindowLimbs - 1] &= (uint32_t{1} << kTop) - 1;
    const uint32_t m[2] = {static_cast<uint32_t>(a.m), static_cast<uint32_t>(a.m >> 32)};
    uint32_t p[kWindowLimbs + 2] = {};
    for (int i = 0; i < 2; ++i) {
        uint64_t carry = 0;
        for (int j = 0; j < kWindowLimbs; ++j) {
            const uint64_t t = static_cast<uint64_t>(m[i]) * window[j] + p[i + j] + carry;
            p[i + j] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        p[i + kWindowLimbs] = static_cast<uint32_t>(carry);
    }
    // Bit j of the product weighs 2^(j - F - 64): f is limbs 2..N, the quadrant the next two bits.
    Fixed<N> f;
    for (int i = 0; i < N - 1; ++i) f.w[i] = p[2 + i];
    f.w[N - 1] = 0;
    q = static_cast<int>(p[N + 1] & 3u);
    if (f.w[N - 2] >> 31) {
        f.w[N - 1] = 0xffffffffu;  // f - 1
        q = (q + 1) & 3;
    }
    return mul(f, half_pi<N>());
}

// n / d as a fixed-point quotient q and a power k, n / d = q 2^k, for |n| <= 1 and
// 2^-100 < |d| <= 1; the power is how far d was shifted up to reach [1/2, 1).
template <int N>
Fixed<N> divide(const Fixed<N>& n, const Fixed<N>& d, int& k) {
    Fixed<N> x = magnitude(d);
    int length = 0;
    for (int i = N - 1; i >= 0; --i) {
        if (x.w[i] != 0) {
            length = 32 * i + 32 - std::countl_zero(x.w[i]);
            break;
        }
    }
    k = length < kFracBits<N> ? kFracBits<N> - length : 0;
    if (k > 0) {
        Fixed<N> shifted;
        for (int i = 0; i < N; ++i) shifted.w[i] = bits32(x.w, N, 32 * i - k);
        x = shifted;
    }
    const Fixed<N> q = mul(magnitude(n), reciprocal(x));
    return negative(n) != negative(d) ? neg(q) : q;
}

template <int N>
Rounded trig_stage(Function f, double x) {
    const double ax = std::fabs(x);
    int q = 0;
    const Fixed<N> r = reduce_quadrant<N>(ax, q);
    Fixed<N> s, c;
    sin_cos_series(r, s, c);
    Rounded out;
    if (f == Function::sin) {
        const Fixed<N> v = (q & 1) ? c : s;
        out = round_scaled((q >= 2) != (x < 0.0) ? neg(v) : v, 0, kErrorBits);
    } else if (f == Function::cos) {
        const Fixed<N> v = (q & 1) ? s : c;
        out = round_scaled(q == 1 || q == 2 ? neg(v) : v, 0, kErrorBits);
    } else {
        int k = 0;
        const Fixed<N> v = (q & 1) ? divide(c, s, k) : divide(s, c, k);
        // The divisor's error grows by the shift, and the quotient's by its reciprocal.
        out = round_scaled((q & 1) != (x < 0.0) ? neg(v) : v, k, kErrorBits + k + 2);
    }
    return out;
}

// The bits of |y| above the binary point.
inline int integer_bits(double y) {
    const int biased = static_cast<int>((std::bit_cast<uint64_t>(y) >> 52) & 0x7ff);
    return biased >= 1023 ? biased - 1022 : 0;
}

template <int N>
Rounded stage(Function f, double x, double y) {
    switch (f) {
        case Function::exp:
            return exp_fixed(from_double<N>(x), kErrorBits);
        case Function::log:
            return round_scaled(log_fixed<N>(x), 0, kErrorBits);
        case Function::pow: {
            const Fixed<N> l = log_fixed<N>(x);
            const double t = approx(l) * y;
            if (t > 710.0) return {std::numeric_limits<double>::infinity(), true};
            if (t < -746.0) return {0.0, true};
            return exp_fixed(times_double(l, y), kErrorBits + integer_bits(y));
        }
        default:
            return trig_stage<N>(f, x);
    }
}

double evaluate(Function f, double x, double y = 0.0) {
    const Rounded narrow = stage<kNarrow>(f, x, y);
    if (narrow.sure) return narrow.value;
    return stage<kWide>(f, x, y).value;
}

// m 2^e (m > 0) rounded to the nearest double, ties to even.
double round_exact(uint64_t m, int e) {
    const int length = 64 - std::countl_zero(m);
    int ex = length - 1 + e;
    if (ex > 1023) return std::numeric_limits<double>::infinity();
    const int precision = ex < -1022 ? ex + 1075 : 53;
    if (precision < 0) return 0.0;
    const int dropped = length - precision;
    uint64_t q;
    if (dropped <= 0) {
        q = m << -dropped;
    } else {
        q = dropped >= 64 ? 0 : m >> dropped;
        const uint64_t rest = dropped >= 64 ? m : m & ((uint64_t{1} << dropped) - 1);
        const uint64_t half = uint64_t{1} << (dropped - 1);
        if (rest > half || (rest == half && (q & 1))) ++q;
    }
    if (precision == 53) {
        if (q >> 53) {
            q >>= 1;
            ++ex;
        }
        if (ex > 1023) return std::numeric_limits<double>::infinity();
        return std::bit_cast<double>(static_cast<uint64_t>(ex + 1023) << 52 |
                                     (q & ((uint64_t{1} << 52) - 1)));
    }
    return std::bit_cast<double>(q);
}

// |x|^y when it is a double or the midpoint between two (then rounded exactly, into `out`),
// for a finite x != 0 and a finite y != 0. x^y is dyadic only if y = n / 2^j and x is the 2^j-th
// power of a double x' = m 2^e (m odd), and then it is m^n 2^(e n): a double or a midpoint only
// for n > 0 and m^n below 2^54, or m = 1.
bool exact_power(double x, double y, double& out) {
    Split a = split(std::fabs(x));
    const int zeros = std::countr_zero(a.m);
    a.m >>= zeros;
    a.e += zeros;
    while (!is_integer(y)) {
        if ((a.e & 1) != 0) return false;
        const uint64_t root = static_cast<uint64_t>(std::sqrt(static_cast<double>(a.m)));
        if (root * root != a.m) return false;
        a.m = root;
        a.e /= 2;
        y *= 2.0;
    }
    if (a.m == 1) {
        // 2^(e y); beyond +-2^12 it overflows or underflows whatever e is.
        const double p = static_cast<double>(a.e) * y;
        if (p > 2000.0) {
            out = std::numeric_limits<double>::infinity();
        } else if (p < -2000.0) {
            out = 0.0;
        } else {
            out = round_exact(1, static_cast<int>(p));
        }
        return true;
    }
    if (y < 0.0 || y > 54.0) return false;
    const int n = static_cast<int>(y);
    uint64_t power = 1;
    for (int i = 0; i < n; ++i) {
        if (power > (uint64_t{1} << 54) / a.m) return false;
        power *= a.m;
    }
    if (power >> 54) return false;
    out = round_exact(power, a.e * n);
    return true;
}

}  // namespace

double wide_stage(Function f, double x, double y) { return stage<kWide>(f, x, y).value; }

}  // namespace exact_math_detail

using exact_math_detail::evaluate;
using exact_math_detail::Function;
using exact_math_detail::is_integer;

double cr_exp(double x) {
    if (!(std::fabs(x) <= 709.8)) {
        if (x != x) return x + x;
        return x > 0.0       ? std::numeric_limits<double>::infinity()
               : x < -745.14 ? 0.0
                             : evaluate(Function::exp, x);
    }
    if (std::fabs(x) <= 0x1p-54) return 1.0;
    return evaluate(Function::exp, x);
}

double cr_log(double x) {
    if (x != x) return x + x;
    if (x < 0.0) return std::numeric_limits<double>::quiet_NaN();
    if (x == 0.0) return -std::numeric_limits<double>::infinity();
    if (x == std::numeric_limits<double>::infinity()) return x;
    if (x == 1.0) return 0.0;
    return evaluate(Function::log, x);
}

double cr_sin(double x) {
    if (x != x || std::fabs(x) == std::numeric_limits<double>::infinity()) return x - x;
    // |sin x - x| < |x|^3 / 6, below half the gap to either neighbour of x.
    if (std::fabs(x) < 0x1p-26) return x;
    return evaluate(Function::sin, x);
}

double cr_cos(double x) {
    if (x != x || std::fabs(x) == std::numeric_limits<double>::infinity()) return x - x;
    // 1 - cos x < x^2 / 2 < 2^-55, nearer 1 than the midpoint below it.
    if (std::fabs(x) < 0x1p-27) return 1.0;
    return evaluate(Function::cos, x);
}

double cr_tan(double x) {
    if (x != x || std::fabs(x) == std::numeric_limits<double>::infinity()) return x - x;
    // |tan x - x| < |x|^3 / 3, below half the gap to either neighbour of x.
    if (std::fabs(x) < 0x1p-27) return x;
    return evaluate(Function::tan, x);
}

double cr_pow(double x, double y) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    if (y == 0.0 || x == 1.0) return 1.0;
    if (x != x || y != y) return x + y;
    const bool y_integer = is_integer(y);
    // Odd only below 2^53: every double from there on is even.
    const bool y_odd = y_integer && std::fabs(y) < 0x1p53 && (static_cast<int64_t>(y) & 1) != 0;
    const double ax = std::fabs(x);
    if (std::fabs(y) == kInf) {
        if (ax == 1.0) return 1.0;
        return (ax < 1.0) == (y < 0.0) ? kInf : 0.0;
    }
    if (x == 0.0 || ax == kInf) {
        // 0^y and inf^y: zero or infinity, with x's sign for an odd whole y.
        const bool huge = (x == 0.0) == (y < 0.0);
        const double v = huge ? kInf : 0.0;
        return y_odd && std::signbit(x) ? -v : v;
    }
    if (x < 0.0 && !y_integer) return std::numeric_limits<double>::quiet_NaN();
    const double sign = x < 0.0 && y_odd ? -1.0 : 1.0;
    double exact = 0.0;
    if (exact_math_detail::exact_power(ax, y, exact)) return sign * exact;
    return sign * evaluate(Function::pow, ax, y);
}

}  // namespace tavix
