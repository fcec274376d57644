// Whether a double computed by a faster route than the library's certainly rounds to the float
// the library's route gives. Both routes agree to a few units in the last place of the double,
// so they round to the same float unless the double lies near the midpoint between two floats.
#pragma once
#include <bit>
#include <cstdint>

namespace tavix {

// Units in the last place of the double around a float midpoint (about 2^-40 relative) within
// which the caller has to take the library's route.
inline constexpr uint64_t kFloatMidpointMarginUlps = 1u << 12;

// True when v rounds to the same float as every double within kFloatMidpointMarginUlps units
// in the last place of it. A zero v is exact when it is the product of an exact zero, and
// results outside the normal float range are never clear.
inline bool float_rounding_clear(double v) {
    const uint64_t u = std::bit_cast<uint64_t>(v) & 0x7fffffffffffffffull;
    if (u == 0) return true;
    const uint64_t exponent = u >> 52;
    if (exponent < 1023 - 126 || exponent > 1023 + 127) return false;
    // The 29 bits below a float's significand; the midpoint between two floats is 1 << 28.
    const uint64_t low = u & 0x1fffffffull;
    return low - ((1ull << 28) - kFloatMidpointMarginUlps) > 2 * kFloatMidpointMarginUlps;
}

}  // namespace tavix
