// A fixture of the transcendentals check (cmake/check_math_calls.cmake): the lines it must find.
inline double a(double x) { return std::pow(x, 0.5) + sinf(static_cast<float>(x)); }
inline double b(double x) { return ::exp (x) + cr_exp(x) + std::sqrt(x) + std::floor(x); }
inline double c(double x) { return apply(x, std::log10); }
// std::tan(x) in a comment, and in a string: "cos(x)".
inline const char* d() { return "tan(x)"; }
