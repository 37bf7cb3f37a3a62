// base.hpp -- small helpers shared by every subsystem, and the one fatal path.
//
//   ln_baseN pw abs absf min max convex_seg is_an_integer to_double to_int
//   distance_pt is_star_allowed is_hidden_block_allowed
//   fatal  -- print a message on standard error and exit with status 1
#pragma once

#include <cstdint>

#include "consts.hpp"

namespace tw {

int32_t ln_baseN(int32_t n, int32_t b);
int32_t pw(int32_t x, int32_t n);
int32_t abs(int32_t n);
double absf(double d);
int32_t min(int32_t a, int32_t b);
int32_t max(int32_t a, int32_t b);
int32_t convex_seg(int32_t x1, int32_t x2, double theta);
bool is_an_integer(int c);
double to_double(int32_t n);
int32_t to_int(double d);
double distance_pt(int32_t x1, int32_t x2, int32_t y1, int32_t y2);
bool is_star_allowed(int32_t ctype);
bool is_hidden_block_allowed(int32_t ctype);

// The single exit for fatal errors: the text goes to standard error exactly
// as formatted (callers supply their own newline), then exit(1).
[[noreturn]] void fatal(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tw
