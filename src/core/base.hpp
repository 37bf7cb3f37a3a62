// base.hpp -- the small pure helpers every subsystem shares (integer
// digits and powers, clamping, interpolation, distance, conversions, the
// digit test, the cell-type predicates), and the one fatal path.
#pragma once

#include <cstdint>

#include "consts.hpp"

namespace tw {

// The base-b digits of n: how often n divides by b before it reaches 0
// (0 for n = 0; b must be 2 or more).
int32_t ln_baseN(int32_t n, int32_t b);
// x to the power n by squaring, wrapping as 32-bit arithmetic does; 0 when n < 0.
int32_t pw(int32_t x, int32_t n);
// n if n > 0, else -n (wrapping for INT32_MIN).
int32_t abs(int32_t n);
// d if d > 0, else d with its sign flipped.
double absf(double d);
// a if a <= b, else b.
int32_t min(int32_t a, int32_t b);
// a if a >= b, else b.
int32_t max(int32_t a, int32_t b);
// The point at fraction theta from x1 to x2, x2*theta + (1-theta)*x1,
// truncated toward zero.
int32_t convex_seg(int32_t x1, int32_t x2, double theta);
// Whether c is '0'..'9'.
bool is_an_integer(int c);
// n as a double.
double to_double(int32_t n);
// d truncated toward zero; out of range it saturates, NaN gives 0.
int32_t to_int(double d);
// The distance between (x1, y1) and (x2, y2): squares and sum in 32-bit
// wrapping arithmetic, the root in doubles. Both x values come first.
double distance_pt(int32_t x1, int32_t x2, int32_t y1, int32_t y2);
// Whether a cell of type ctype carries a star: BLUE only.
bool is_star_allowed(int32_t ctype);
// Whether a cell of type ctype may hide a block: BLUE and RED.
bool is_hidden_block_allowed(int32_t ctype);

// The single exit for fatal errors: standard output is flushed, the text
// goes to standard error exactly as formatted (callers supply their own
// newline), then exit(1).
[[noreturn]] void fatal(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tw
