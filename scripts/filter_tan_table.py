#!/usr/bin/env python3
"""Prints the table of src/synth/filter_tan.h: tan(i/512) for i = 0..804 as a sum of two doubles,
hi the correctly rounded double of tan and lo the correctly rounded double of the rest.

tan is found with the standard library's decimal arithmetic to 80 significant digits (sine and
cosine by their series), far beyond the 2^-106 or so that hi + lo keep, and each double is
rounded from the exact fraction (Python's int / int division rounds correctly), so the table
needs nothing but python3. Each line is one initializer as the header writes it:
    {0x1.0000155557777p-9, 0x1.ebaebc51fe27cp-63},
"""
import decimal
import sys
from fractions import Fraction

ENTRIES = 805
STEP = 512
DIGITS = 80


def tan_of(x):
    """tan of the Decimal x (0 <= x < pi/2) in the current context's precision."""
    term = x
    sin = x
    cos = decimal.Decimal(1)
    term_cos = decimal.Decimal(1)
    tiny = decimal.Decimal(10) ** -(DIGITS + 10)
    k = 1
    while abs(term) > tiny or abs(term_cos) > tiny:
        term_cos = -term_cos * x * x / ((2 * k - 1) * (2 * k))
        term = -term * x * x / ((2 * k) * (2 * k + 1))
        cos += term_cos
        sin += term
        k += 1
    return sin / cos


def entry(i):
    with decimal.localcontext() as ctx:
        ctx.prec = DIGITS + 20
        exact = Fraction(tan_of(decimal.Decimal(i) / STEP))
    hi = float(exact)
    lo = float(exact - Fraction(hi))
    return hi, lo


def main():
    for i in range(ENTRIES):
        hi, lo = entry(i)
        sys.stdout.write("    {%s, %s},\n" % (hi.hex(), lo.hex()))


if __name__ == "__main__":
    main()
