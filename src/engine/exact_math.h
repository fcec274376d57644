// exp, log, pow, sin, cos and tan, each correctly rounded (to the nearest double, ties to even),
// computed with integer arithmetic alone, so that they give the same bits on every processor,
// compiler and C library. The engine calls these instead of the C library's, whose results
// differ from one library (and one processor's form of it) to another in the last bit for some
// arguments.
//
// Special values follow the C functions: NaN in, NaN out; exp(-inf) = 0, log(0) = -inf,
// log(x < 0) = NaN, sin(inf) = NaN; pow has the C library's table of special cases (pow(x, 0) =
// 1 for every x, a negative base takes whole powers only, and so on).
//
// How (exact_math.cpp): each value is found in fixed point, as an integer of 32-bit limbs,
// first to 128 bits after the binary point and, in the rare case that this approximation lies
// too near the midpoint between two doubles to tell which way it rounds, again to 448 bits.
// The known hardest arguments of these functions need about 120 bits. pow(x, y) first finds
// whether x^y is a double or a midpoint between two (it can be only when y is a whole number
// or a whole number over a power of two) and rounds those exactly.
#pragma once

namespace tavix {

double cr_exp(double x);
double cr_log(double x);
double cr_pow(double x, double y);
double cr_sin(double x);
double cr_cos(double x);
double cr_tan(double x);

namespace exact_math_detail {

enum class Function { exp, log, pow, sin, cos, tan };

// The 448-bit stage alone, for an argument that the function does not settle before it (finite
// and not tiny; pow: x > 0 and x^y neither a double nor a midpoint). The 128-bit stage hands
// over to it too rarely to meet it by chance, so the tests call it directly.
double wide_stage(Function f, double x, double y = 0.0);

}  // namespace exact_math_detail

}  // namespace tavix
