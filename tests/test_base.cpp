// Base helpers: the rounding the drawing code depends on.
#include <gtest/gtest.h>

#include <cmath>

#include "base.hpp"

using namespace tw;

// Checks small numeric helpers against fixed values: the integer ones through a table whose
// results are all computed before the first comparison, the real-valued ones and the digit test
// directly, and the fatal exit in a child process. The rows pin the edges: convex_seg drops the
// fraction toward zero, so 7.5 gives 7 and -7.5 gives -7, and to_int clamps 1e300 to INT32_MAX.
TEST(Base, IntegerHelpers) {
    struct Case {
        const char* what;
        int32_t got, want;
    } cases[] = {
        {"ln_baseN(0,10)", ln_baseN(0, 10), 0},
        {"ln_baseN(7,10)", ln_baseN(7, 10), 1},
        {"ln_baseN(100,10)", ln_baseN(100, 10), 3},
        {"ln_baseN(-123,10)", ln_baseN(-123, 10), 3},
        {"ln_baseN(INT32_MIN,10)", ln_baseN(INT32_MIN, 10), 10},
        {"ln_baseN(8,2)", ln_baseN(8, 2), 4},
        {"pw(3,0)", pw(3, 0), 1},
        {"pw(2,5)", pw(2, 5), 32},
        {"pw(-3,3)", pw(-3, 3), -27},
        {"pw(5,-1)", pw(5, -1), 0},
        {"pw(46340,2)", pw(46340, 2), 2147395600},
        {"min(4,4)", min(4, 4), 4},
        {"max(4,4)", max(4, 4), 4},
        {"min(-1,3)", min(-1, 3), -1},
        {"max(-1,3)", max(-1, 3), 3},
        {"abs(-5)", tw::abs(-5), 5},
        {"abs(0)", tw::abs(0), 0},
        {"convex_seg(0,10,0.25)", convex_seg(0, 10, 0.25), 2},
        {"convex_seg(10,0,0.25)", convex_seg(10, 0, 0.25), 7},
        {"convex_seg(-10,0,0.25)", convex_seg(-10, 0, 0.25), -7},
        {"convex_seg(5,3,0.5)", convex_seg(5, 3, 0.5), 4},
        {"convex_seg(0,10,0.0)", convex_seg(0, 10, 0.0), 0},
        {"to_int(-2.9)", to_int(-2.9), -2},
        {"to_int(2.9)", to_int(2.9), 2},
        {"to_int(1e300)", to_int(1e300), INT32_MAX},
        {"is_star_allowed(BLUE)", is_star_allowed(BLUE), 1},
        {"is_star_allowed(RED)", is_star_allowed(RED), 0},
        {"is_star_allowed(START)", is_star_allowed(START), 0},
        {"is_hidden_block_allowed(BLUE)", is_hidden_block_allowed(BLUE), 1},
        {"is_hidden_block_allowed(RED)", is_hidden_block_allowed(RED), 1},
        {"is_hidden_block_allowed(EVENT)", is_hidden_block_allowed(EVENT), 0},
    };
    // EXPECT rather than ASSERT, so a failing row is named by its text and the later rows are
    // still checked.
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(Base, RealHelpersAndDigits) {
    // The arguments pair up by axis, both x values and then both y values: differences of 3 and 4
    // give 5.
    EXPECT_DOUBLE_EQ(distance_pt(0, 3, 0, 4), 5.0);
    EXPECT_DOUBLE_EQ(distance_pt(10, 0, 0, 0), 10.0);
    EXPECT_DOUBLE_EQ(distance_pt(7, 7, -2, -2), 0.0);
    EXPECT_DOUBLE_EQ(absf(-2.5), 2.5);
    EXPECT_DOUBLE_EQ(absf(2.5), 2.5);
    EXPECT_DOUBLE_EQ(to_double(-3), -3.0);
    for (int c = 0; c < 256; c++) EXPECT_EQ(is_an_integer(c), c >= '0' && c <= '9') << c;
    // A negative argument lies outside the byte range looped over above and must also be refused.
    EXPECT_FALSE(is_an_integer(-1));
}

TEST(Base, FatalPrintsVerbatimAndExitsWithOne) {
    // The statement runs in a child process, so its exit leaves the test program running; the
    // pattern is searched for in the child's standard error.
    EXPECT_EXIT(fatal("Illegal digit : '%d'.\n", -1), ::testing::ExitedWithCode(1), "Illegal digit : '-1'.");
}
