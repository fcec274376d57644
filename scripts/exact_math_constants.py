#!/usr/bin/env python3
"""Prints the constants of src/engine/exact_math_constants.h: ln 2, pi/2 and 2/pi as 32-bit limbs,
least significant first, each the binary fraction truncated (rounded down) at its last limb.

The values come from integer arithmetic alone (Machin's formula for pi, the series of atanh(1/3)
for ln 2) carried 64 bits beyond the last limb, so nothing but python3 is needed.
"""
import sys

FRACTION_LIMBS = 15   # ln 2 and pi/2: 480 bits after the binary point
TWO_OVER_PI_BITS = 1600
GUARD = 64


def atan_inverse(n, bits):
    """atan(1/n) * 2^bits, within a few units."""
    one = 1 << bits
    total = 0
    power = one // n
    k = 0
    while power:
        term = power // (2 * k + 1)
        total += -term if k % 2 else term
        power //= n * n
        k += 1
    return total


def pi_scaled(bits):
    """floor(pi * 2^bits), exact for this use (the error of the series is dropped with the guard)."""
    wide = bits + GUARD
    pi = 16 * atan_inverse(5, wide) - 4 * atan_inverse(239, wide)
    return pi >> GUARD


def ln2_scaled(bits):
    """floor(ln 2 * 2^bits): ln 2 = 2 atanh(1/3) = 2 sum 1 / ((2k+1) 3^(2k+1))."""
    wide = bits + GUARD
    one = 1 << wide
    total = 0
    power = one // 3
    k = 0
    while power:
        total += power // (2 * k + 1)
        power //= 9
        k += 1
    return (2 * total) >> GUARD


def two_over_pi_scaled(bits):
    """floor(2/pi * 2^bits)."""
    wide = bits + GUARD
    pi = pi_scaled(wide + 8)
    return ((1 << (2 * wide + 9)) // pi) >> GUARD


def limbs(value, count):
    return [(value >> (32 * i)) & 0xFFFFFFFF for i in range(count)]


def emit(name, words, comment):
    print(f"// {comment}")
    print(f"inline constexpr uint32_t {name}[{len(words)}] = {{")
    for i in range(0, len(words), 6):
        print("    " + " ".join(f"0x{w:08x}u," for w in words[i:i + 6]))
    print("};")


def main():
    frac_bits = 32 * FRACTION_LIMBS
    emit("kLn2", limbs(ln2_scaled(frac_bits), FRACTION_LIMBS),
         f"ln 2, the {frac_bits} bits after the binary point.")
    half_pi = pi_scaled(frac_bits - 1)  # pi/2 * 2^frac_bits
    emit("kHalfPi", limbs(half_pi, FRACTION_LIMBS + 1),
         f"pi/2 with {frac_bits} bits after the binary point (the last limb is its integer part, 1).")
    emit("kTwoOverPi", limbs(two_over_pi_scaled(TWO_OVER_PI_BITS), TWO_OVER_PI_BITS // 32),
         f"2/pi, the {TWO_OVER_PI_BITS} bits after the binary point.")


if __name__ == "__main__":
    sys.exit(main())
