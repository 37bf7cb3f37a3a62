// base.cpp -- the small shared helpers and the one fatal path.
#include "base.hpp"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace tw {

// Does small integer and floating-point calculations without shared state, and ends the program on
// a fatal error. Where products or differences may overflow, the work is done in uint32_t and cast
// back, so results wrap. pw multiplies through mul32 and distance_pt squares through pw, while
// convex_seg converts through to_int, which clamps instead of wrapping.
int32_t ln_baseN(int32_t n, int32_t b) {
    int32_t count = 0;
    while (n != 0) {
        n /= b;
        count++;
    }
    return count;
}

// Wraps like the 32-bit arithmetic it stands for instead of being undefined.
static int32_t mul32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

int32_t pw(int32_t x, int32_t n) {
    if (n < 0) return 0;
    if (n == 0) return 1;
    // Squares the base while halving the exponent: pw(3, 5) is pw(9, 2) * 3, that is 81 * 3 = 243.
    int32_t half = pw(mul32(x, x), n / 2);
    return (n % 2 != 0) ? mul32(half, x) : half;
}

// INT32_MIN has no positive counterpart and comes back unchanged, so the result can still be
// negative.
int32_t abs(int32_t n) { return n > 0 ? n : static_cast<int32_t>(0u - static_cast<uint32_t>(n)); }

double absf(double d) { return d > 0 ? d : -d; }

int32_t min(int32_t a, int32_t b) { return a <= b ? a : b; }

int32_t max(int32_t a, int32_t b) { return a >= b ? a : b; }

int32_t convex_seg(int32_t x1, int32_t x2, double theta) {
    // From 10 to 20 at theta 0.25 this gives 12.5, cut to 12.
    return to_int(static_cast<double>(x2) * theta + (1.0 - theta) * static_cast<double>(x1));
}

bool is_an_integer(int c) { return c >= '0' && c <= '9'; }

double to_double(int32_t n) { return static_cast<double>(n); }

int32_t to_int(double d) {
    // Out-of-range doubles saturate rather than invoke undefined behaviour.
    if (!(d == d)) return 0;
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(d);
}

double distance_pt(int32_t x1, int32_t x2, int32_t y1, int32_t y2) {
    int32_t dx = static_cast<int32_t>(static_cast<uint32_t>(x2) - static_cast<uint32_t>(x1));
    int32_t dy = static_cast<int32_t>(static_cast<uint32_t>(y2) - static_cast<uint32_t>(y1));
    int32_t sum = static_cast<int32_t>(static_cast<uint32_t>(pw(dx, 2)) + static_cast<uint32_t>(pw(dy, 2)));
    return std::sqrt(static_cast<double>(sum));
}

bool is_star_allowed(int32_t ctype) { return ctype == BLUE; }

bool is_hidden_block_allowed(int32_t ctype) { return ctype == BLUE || ctype == RED; }

void fatal(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    // Flushed first so that earlier buffered output is written before the error text.
    std::fflush(stdout);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fflush(stderr);
    std::exit(1);
}

}  // namespace tw
