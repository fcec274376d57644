// Whether a double computed by a faster route than the exactly rounded functions'
// (engine/exact_math.h) certainly rounds to the float their route gives. Both routes agree to a few
// units in the last place of the double, so they round to the same float unless the double lies
// near the midpoint between two floats.
#pragma once
#include <bit>
#include <cmath>
#include <cstdint>

#include "engine/exact_math.h"

namespace tavix {

// Units in the last place of the double around a float midpoint (about 2^-40 relative) within
// which the caller has to take the exactly rounded route.
inline constexpr uint64_t kFloatMidpointMarginUlps = 1u << 12;

// True when v rounds to the same float as every double within kFloatMidpointMarginUlps units
// in the last place of it. Results outside the normal float range are never clear, except
// zero: the callers' zeros come from an exact zero factor or lie far below the float range,
// and round to a zero of the same sign on either route.
inline bool float_rounding_clear(double v) {
    const uint64_t u = std::bit_cast<uint64_t>(v) & 0x7fffffffffffffffull;
    if (u == 0) return true;
    const uint64_t exponent = u >> 52;
    if (exponent < 1023 - 126 || exponent > 1023 + 127) return false;
    // The 29 bits below a float's significand; the midpoint between two floats is 1 << 28.
    const uint64_t low = u & 0x1fffffffull;
    return low - ((1ull << 28) - kFloatMidpointMarginUlps) > 2 * kFloatMidpointMarginUlps;
}

// static_cast<float>(r * cr_pow(s, ex) * k1 * k2), exactly. The whole powers ex = 2, 3, 4 are
// formed by multiplication, within two units in the last place of cr_pow; cr_pow decides for
// other powers and where the result could round to a different float.
inline float scaled_power_float(double r, double s, double ex, double k1, double k2) {
    const double s2 = s * s;
    const double p = ex == 2.0 ? s2 : ex == 3.0 ? s2 * s : s2 * s2;
    const double v = r * p * k1 * k2;
    if ((ex == 2.0 || ex == 3.0 || ex == 4.0) && float_rounding_clear(v)) {
        return static_cast<float>(v);
    }
    return static_cast<float>(r * cr_pow(s, ex) * k1 * k2);
}

}  // namespace tavix
