// Rendering: thick lines, glyph text, the board view and the glyph images,
// checked through the pixels SDL's software renderer leaves on a surface.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <map>
#include <random>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base.hpp"
#include "board.hpp"
#include "board_support.hpp"
#include "commands.hpp"
#include "boardview.hpp"
#include "viewindex.hpp"
#include "draw.hpp"
#include "glyphs.hpp"
#include "keys.hpp"
#include "history.hpp"
#include "level.hpp"
#include "render_support.hpp"
#include "support.hpp"

using namespace tw;
using tw::test::add;
using tw::test::Canvas;
using tw::test::differing_pixels;
using tw::test::fresh_board;
using tw::test::glyph_color;
using tw::test::Rgb;
using ::testing::ExitedWithCode;

namespace {

const Rgb kBlack{0, 0, 0};
const Rgb kWhite{255, 255, 255};
const Rgb kYellow{255, 255, 0};
const Rgb kGreen{32, 255, 32};  // START
const Rgb kBlue{32, 32, 255};

bool same_rect(const SDL_Rect& a, const SDL_Rect& b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }

std::string show(const SDL_Rect& r) {
    return "{" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.w) + "}";
}

// How many of `rects` cover each pixel of the canvas.
std::vector<int> coverage(const std::vector<SDL_Rect>& rects) {
    std::vector<int> n(static_cast<size_t>(__width__ * __height__), 0);
    for (const SDL_Rect& r : rects)
        for (int y = std::max(0, r.y); y < std::min(__height__, r.y + r.h); y++)
            for (int x = std::max(0, r.x); x < std::min(__width__, r.x + r.w); x++) n[y * __width__ + x]++;
    return n;
}

// Draws with additive blending in red 1, so each pixel's red value counts the
// squares stamped on it, then compares with the expected squares.
void expect_stamps(Canvas& canvas, const std::vector<SDL_Rect>& want, int x0, int y0, int w, int h) {
    std::vector<int> n = coverage(want);
    int wrong = 0;
    for (int y = y0; y < y0 + h; y++)
        for (int x = x0; x < x0 + w; x++)
            if (canvas.at(x, y).r != n[y * __width__ + x] && wrong++ < 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") covered " << canvas.at(x, y).r << " times, expected "
                              << n[y * __width__ + x];
    EXPECT_EQ(wrong, 0);
}

}  // namespace

// ---------------------------------------------------------------- lines

TEST(Lines, TenPixelGradientLineStampsElevenSquares) {
    // Sides, left and top edges as they must come out of the θ accumulation.
    const int side[] = {5, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3};
    const int left[] = {-2, -1, 0, 1, 2, 3, 5, 6, 6, 8, 8};
    std::vector<SDL_Rect> want;
    for (int i = 0; i < 11; i++) want.push_back({left[i], i < 6 ? -2 : -1, side[i], side[i]});

    std::vector<SDL_Rect> got = thicc_gradient_squares(5, 3, 0, 10, 0, 0);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++)
        EXPECT_TRUE(same_rect(got[i], want[i])) << "square " << i << ": " << show(got[i]) << " vs " << show(want[i]);

    // The same squares reach the surface (the part of them inside it).
    Canvas canvas;
    SDL_SetRenderDrawBlendMode(canvas.renderer(), SDL_BLENDMODE_ADD);
    drawLineWithThiccGradient(canvas.renderer(), 5, 3, 0, 10, 0, 0, 1, 0, 0, 255);
    expect_stamps(canvas, want, 0, 0, 20, 10);
}

TEST(Lines, DrawnPixelsAreTheListedSquares) {
    struct Case {
        int w0, w1, x1, x2, y1, y2;
    } cases[] = {
        {55, 3, 600, 900, 400, 400},  // the board's line to an east neighbour
        {17, 3, 300, 200, 100, 350},  // steep, right to left
        {9, 9, 50, 130, 700, 650},    // no taper
        {3, 40, 1000, 1100, 50, 60},  // widening
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x1) + "," + std::to_string(c.y1));
        Canvas canvas;
        SDL_SetRenderDrawBlendMode(canvas.renderer(), SDL_BLENDMODE_ADD);
        drawLineWithThiccGradient(canvas.renderer(), c.w0, c.w1, c.x1, c.x2, c.y1, c.y2, 1, 0, 0, 255);
        expect_stamps(canvas, thicc_gradient_squares(c.w0, c.w1, c.x1, c.x2, c.y1, c.y2), 0, 0, __width__, __height__);
    }
}

TEST(Lines, ConstantWidthKeepsItsWidth) {
    std::vector<SDL_Rect> sq = thicc_squares(6, 100, 140, 50, 50);
    ASSERT_EQ(sq.size(), 40u);  // the 40th partial sum of 1/40 reaches 1.0
    for (const SDL_Rect& r : sq) {
        EXPECT_EQ(r.w, 6);
        EXPECT_EQ(r.h, 6);
    }
    EXPECT_TRUE(same_rect(sq.front(), {97, 47, 6, 6}));

    Canvas canvas;
    SDL_SetRenderDrawBlendMode(canvas.renderer(), SDL_BLENDMODE_ADD);
    drawLineWithThicc(canvas.renderer(), 6, 100, 140, 50, 50, 1, 0, 0, 255);
    expect_stamps(canvas, sq, 80, 30, 80, 40);
}

TEST(Lines, ZeroLengthDrawsOneSquareOfTheStartWidth) {
    struct Case {
        int w0, w1, x, y, left, top;
    } cases[] = {{7, 3, 300, 200, 297, 197}, {6, 30, 300, 200, 297, 197}, {1, 9, 10, 10, 10, 10}};
    for (const Case& c : cases) {
        Canvas canvas;
        drawLineWithThiccGradient(canvas.renderer(), c.w0, c.w1, c.x, c.x, c.y, c.y, 10, 20, 30, 255);
        EXPECT_EQ(canvas.count({10, 20, 30}), c.w0 * c.w0) << "start width " << c.w0;
        EXPECT_EQ(canvas.count({10, 20, 30}, c.left, c.top, c.w0, c.w0), c.w0 * c.w0) << "start width " << c.w0;
        EXPECT_EQ(thicc_gradient_squares(c.w0, c.w1, c.x, c.x, c.y, c.y).size(), 1u);
        EXPECT_EQ(thicc_squares(c.w0, c.x, c.x, c.y, c.y).size(), 1u);
    }
}

TEST(Lines, ColourChannelsKeepTheirLowEightBits) {
    Canvas canvas;
    placeRectToRenderer(canvas.renderer(), 10, 10, 5, 5, 256 + 7, 512 + 100, -1, 255);
    EXPECT_EQ(canvas.at(12, 12), (Rgb{7, 100, 255}));
    SDL_Rect r = {30, 30, 4, 4};
    drawRectToRenderer(canvas.renderer(), &r, 300, 1, 2, 256 + 255);
    EXPECT_EQ(canvas.at(31, 31), (Rgb{44, 1, 2}));
    EXPECT_EQ(canvas.count({44, 1, 2}), 16);
}

// The line as the square-by-square algorithm defines it, written out with
// the base helpers: the squares a line of squared length below 2^31 stamps.
std::vector<SDL_Rect> literal_squares(int w0, int w1, int x1, int x2, int y1, int y2) {
    std::vector<SDL_Rect> out;
    double seglen = distance_pt(x1, x2, y1, y2);
    for (double theta = 0.0; theta < 1.0; theta += 1.0 / seglen) {
        int w = convex_seg(w0, w1, theta);
        out.push_back(SDL_Rect{convex_seg(x1, x2, theta) - w / 2, convex_seg(y1, y2, theta) - w / 2, w, w});
    }
    return out;
}

TEST(Lines, LinesBelow46341PixelsKeepTheirExactSquares) {
    struct Case {
        int w0, w1, x1, x2, y1, y2;
    } cases[] = {
        {5, 3, 0, 10, 0, 0},         {55, 3, 600, 900, 400, 400}, {55, 3, 600, 600, 400, 200},
        {8, 3, 600, 552, 400, 432},  {220, 3, 0, 46340, 0, 0},    {9, 9, 0, -32767, 0, 32767},
        {3, 3, -20000, 20000, 0, 0}, {17, 2, 5, 5, 5, 5},         {30, 4, 1000, -30000, 700, -3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("line " + std::to_string(c.x1) + "," + std::to_string(c.y1) + " to " + std::to_string(c.x2) +
                     "," + std::to_string(c.y2));
        std::vector<SDL_Rect> want = literal_squares(c.w0, c.w1, c.x1, c.x2, c.y1, c.y2);
        std::vector<SDL_Rect> got = thicc_gradient_squares(c.w0, c.w1, c.x1, c.x2, c.y1, c.y2);
        ASSERT_EQ(got.size(), want.size());
        size_t wrong = 0;
        for (size_t i = 0; i < want.size(); i++)
            if (!same_rect(got[i], want[i]) && wrong++ < 3)
                ADD_FAILURE() << "square " << i << ": " << show(got[i]) << " vs " << show(want[i]);
        EXPECT_EQ(wrong, 0u);
    }
}

TEST(Lines, LongerLinesStampOnlyTheirPartOverTheTarget) {
    // 50000 and 120000 pixels: squared lengths past 32 bits. The squares run
    // at one per pixel along the line, tapering as over the whole length,
    // but only where they can reach the 1200 x 800 target.
    struct Case {
        int64_t x1, x2;
        int w_mid;  // the width where the line crosses x = 600
    } cases[] = {{-25000, 25000, 6}, {-60000, 60000, 6}, {600, 120600, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE("from x " + std::to_string(c.x1));
        std::vector<SDL_Rect> sq = thicc_gradient_squares(10, 3, c.x1, c.x2, 400, 400);
        const int first = std::max<int>(0, static_cast<int>(c.x1));
        ASSERT_GE(sq.size(), static_cast<size_t>(__width__ - first));
        EXPECT_LE(sq.size(), static_cast<size_t>(__width__ - first + 2 * 14 + 2));
        std::vector<int> n = coverage(sq);
        for (int x = first; x < __width__; x++) ASSERT_GT(n[400 * __width__ + x], 0) << "column " << x;
        EXPECT_EQ(n[393 * __width__ + 700], 0);
        for (const SDL_Rect& r : sq) {
            EXPECT_GT(r.x + r.w, -16);
            EXPECT_LT(r.x, __width__ + 16);
            if (r.x == 600 - r.w / 2) {
                EXPECT_EQ(r.w, c.w_mid);
            }
        }
    }
    // A long line that passes beside the target stamps nothing.
    EXPECT_TRUE(thicc_gradient_squares(10, 3, -60000, 60000, -100, -100).empty());
    EXPECT_TRUE(thicc_gradient_squares(10, 3, 2000, 2000, -60000, 60000).empty());
}

// ---------------------------------------------------------------- fast lines

namespace {


struct LineCase {
    const char* what;
    int w0, w1;
    int64_t x1, x2, y1, y2;
};

// Lines over a busy background so that a missing or extra pixel shows.
void background(Canvas& c) { tw::test::striped_background(c.renderer()); }

}  // namespace

TEST(FastLines, SamePixelsAsSquareBySquare) {
    const LineCase cases[] = {
        // The eight octants from the centre.
        {"octant ENE", 55, 3, 600, 900, 400, 500},  {"octant ESE", 55, 3, 600, 900, 400, 300},
        {"octant NNE", 55, 3, 600, 700, 400, 100},  {"octant NNW", 55, 3, 600, 500, 400, 100},
        {"octant WNW", 55, 3, 600, 300, 400, 300},  {"octant WSW", 55, 3, 600, 300, 400, 500},
        {"octant SSW", 55, 3, 600, 500, 400, 700},  {"octant SSE", 55, 3, 600, 700, 400, 700},
        {"diagonal", 20, 3, 100, 700, 100, 700},    {"axis east", 44, 3, 600, 1000, 400, 400},
        {"axis north", 44, 3, 600, 600, 400, 20},   {"axis west", 8, 3, 600, 552, 400, 400},
        // Equal, widening and odd widths, width 1, zero length.
        {"equal widths", 9, 9, 50, 1130, 700, 650}, {"widening", 3, 40, 1000, 1100, 50, 60},
        {"width one", 1, 1, 10, 400, 10, 200},      {"odd to even", 7, 2, 300, 330, 300, 390},
        {"zero length", 55, 3, 600, 600, 400, 400}, {"zero length at a corner", 20, 3, 0, 0, 0, 0},
        // Crossing each edge of the target, and from outside to inside.
        {"crosses left", 55, 3, 100, -300, 400, 460},   {"crosses right", 55, 3, 1100, 1500, 400, 300},
        {"crosses top", 30, 3, 600, 650, 100, -200},    {"crosses bottom", 30, 3, 600, 500, 700, 1000},
        {"outside to inside", 55, 3, -400, 500, -300, 300}, {"through two corners", 12, 3, -100, 1300, -50, 850},
        {"beside the target", 40, 3, -100, -100, -50, 900}, {"wholly outside", 55, 3, 2000, 2500, 400, 900},
        {"along the edge", 20, 20, -5, 1205, 799, 799},
        // Squared lengths past 32 bits: drawn where they pass the target.
        {"long horizontal", 55, 3, 600, 60000600, 400, 400}, {"long both ways", 10, 3, -25000, 25000, 390, 410},
        {"far successor", 220, 3, 600, int64_t{24000000000}, 400, int64_t{-9000000000}},
        {"far start", 55, 3, int64_t{-24000000000}, 700, int64_t{3000000000}, 300},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.what);
        Canvas fast, ref;
        background(fast);
        background(ref);
        fills = {true, 0, 0};
        drawLineWithThiccGradient64(fast.renderer(), c.w0, c.w1, c.x1, c.x2, c.y1, c.y2, 255, 255, 0, 255);
        fill_counter fast_fills = fills;
        fills = {true, 0, 0};
        drawLineWithThiccGradientReference(ref.renderer(), c.w0, c.w1, c.x1, c.x2, c.y1, c.y2, 255, 255, 0, 255);
        fill_counter ref_fills = fills;
        fills = {false, 0, 0};
        EXPECT_EQ(differing_pixels(fast, ref), 0);
        EXPECT_LE(fast_fills.pixels, ref_fills.pixels);
        if (ref_fills.pixels > 10000) {
            EXPECT_LT(fast_fills.pixels * 4, ref_fills.pixels) << "overdraw is left";
        }
        if (ref_fills.pixels == 0) {
            EXPECT_EQ(fast_fills.rects, 0u) << "squares off the target were filled";
        }
    }
}

TEST(FastLines, IntEntryPointsMatchTheReference) {
    // The two drawing operations of fixed signature take the same fast path.
    Canvas fast, ref;
    drawLineWithThiccGradient(fast.renderer(), 30, 3, 200, 900, 700, 150, 10, 200, 30, 255);
    drawLineWithThiccGradientReference(ref.renderer(), 30, 3, 200, 900, 700, 150, 10, 200, 30, 255);
    drawLineWithThicc(fast.renderer(), 11, 1100, 50, 40, 760, 200, 10, 30, 255);
    for (const SDL_Rect& r : thicc_squares(11, 1100, 50, 40, 760))
        placeRectToRenderer(ref.renderer(), r.x, r.y, r.w, r.h, 200, 10, 30, 255);
    EXPECT_EQ(differing_pixels(fast, ref), 0);
}

TEST(FastLines, TranslucentAndAdditiveLinesStaySquareBySquare) {
    // Overdraw shows through blending: each square is filled on its own.
    size_t squares = thicc_gradient_squares(20, 3, 100, 400, 100, 300).size();
    struct Case {
        int alpha;
        SDL_BlendMode mode;
    } cases[] = {{128, SDL_BLENDMODE_BLEND}, {254, SDL_BLENDMODE_BLEND}, {255, SDL_BLENDMODE_ADD}, {255, SDL_BLENDMODE_MOD}};
    for (const Case& c : cases) {
        SCOPED_TRACE("alpha " + std::to_string(c.alpha) + ", mode " + std::to_string(c.mode));
        Canvas fast, ref;
        SDL_SetRenderDrawBlendMode(fast.renderer(), c.mode);
        SDL_SetRenderDrawBlendMode(ref.renderer(), c.mode);
        background(fast);
        background(ref);
        fills = {true, 0, 0};
        drawLineWithThiccGradient(fast.renderer(), 20, 3, 100, 400, 100, 300, 200, 100, 50, c.alpha);
        EXPECT_EQ(fills.rects, squares);
        fills = {false, 0, 0};
        drawLineWithThiccGradientReference(ref.renderer(), 20, 3, 100, 400, 100, 300, 200, 100, 50, c.alpha);
        EXPECT_EQ(differing_pixels(fast, ref), 0);
    }
}

namespace {

// The spans of the union of `squares` on the target, counted row by row
// (`columns`: column by column), and whether every row (column) holds one.
struct Spans {
    int count = 0;
    bool one_each = true;
};

Spans union_spans(const std::vector<SDL_Rect>& squares, bool columns) {
    const std::vector<int> n = coverage(squares);
    auto covered = [&](int along, int across) {
        return columns ? n[static_cast<size_t>(along * __width__ + across)] > 0
                       : n[static_cast<size_t>(across * __width__ + along)] > 0;
    };
    const int lines = columns ? __width__ : __height__, length = columns ? __height__ : __width__;
    Spans s;
    for (int i = 0; i < lines; i++) {
        int here = 0;
        for (int j = 0; j < length; j++)
            if (covered(j, i) && (j == 0 || !covered(j - 1, i))) here++;
        s.count += here;
        s.one_each = s.one_each && here <= 1;
    }
    return s;
}

// Draws `c` fast and square by square over the busy background, expects the
// same pixels and returns what the fast one filled.
fill_counter expect_same_line(const LineCase& c) {
    Canvas fast, ref;
    background(fast);
    background(ref);
    fills = {true, 0, 0};
    drawLineWithThiccGradient64(fast.renderer(), c.w0, c.w1, c.x1, c.x2, c.y1, c.y2, 255, 255, 0, 255);
    const fill_counter got = fills;
    fills = {false, 0, 0};
    drawLineWithThiccGradientReference(ref.renderer(), c.w0, c.w1, c.x1, c.x2, c.y1, c.y2, 255, 255, 0, 255);
    EXPECT_EQ(differing_pixels(fast, ref), 0);
    return got;
}

}  // namespace

TEST(FastLines, OneRectanglePerRowOrColumnOfTheUnion) {
    // A shallow line is filled a row of its union at a time, a steep one a
    // column at a time, runs of rows (columns) alike as one: where each row
    // of the union is one span, never more rectangles than rows, with the
    // reference's pixels. (Rounding can make a square miss a pixel of its
    // row, as on the edge rows of the horizontal line: those still match.)
    const LineCase cases[] = {
        {"shallow", 20, 3, 100, 1100, 200, 500},       {"steep", 20, 3, 300, 500, 20, 780},
        {"diagonal down", 12, 12, 0, 800, 0, 800},     {"diagonal up", 12, 3, 1199, 400, 0, 799},
        {"narrowing fast", 60, 3, 600, 640, 400, 390}, {"widening fast", 3, 60, 600, 560, 400, 440},
        {"narrowing long", 55, 3, 50, 1150, 750, 60},  {"widening long", 3, 55, 50, 1150, 60, 750},
        {"width two", 2, 2, 30, 1170, 30, 777},        {"horizontal", 30, 3, -500, 1700, 400, 400},
        {"vertical", 30, 30, 600, 600, -900, 1900},    {"ends far outside", 40, 3, -9000, 7000, -3000, 2000},
        {"64-bit ends", 200, 3, 600, int64_t{24000000000}, 400, int64_t{-9000000000}},
        {"64-bit both", 30, 3, int64_t{-5000000000}, int64_t{5000000001}, int64_t{-3000000000}, int64_t{3000000000}},
        {"edge rows only", 9, 3, -8, 1300, -30, 3},
    };
    span_lines = true;  // the filling Mesa's software GL gets, here on the software renderer
    int one_span_rows = 0;
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.what);
        const fill_counter got = expect_same_line(c);
        const bool steep = std::abs(static_cast<double>(c.y2 - c.y1)) > std::abs(static_cast<double>(c.x2 - c.x1));
        const Spans s = union_spans(thicc_gradient_squares(c.w0, c.w1, c.x1, c.x2, c.y1, c.y2), steep);
        EXPECT_GT(s.count, 0) << "the case must reach the target";
        EXPECT_GE(got.rects, 1u);
        if (!s.one_each) continue;
        one_span_rows++;
        EXPECT_LE(got.rects, static_cast<uint64_t>(s.count));
    }
    span_lines = false;
    EXPECT_GE(one_span_rows, 12);
}

TEST(FastLines, RandomLinesSameAsSquareBySquare) {
    // Lines of every slope, length and taper, ends inside and far outside.
    const uint32_t seed = 21;
    std::mt19937 rng(seed);
    auto coord = [&](int extent) {
        switch (rng() % 4) {
            case 0: return static_cast<int64_t>(rng() % static_cast<uint32_t>(extent));
            case 1: return static_cast<int64_t>(rng() % 40u) - 20 + (rng() % 2 ? extent : 0);
            case 2: return static_cast<int64_t>(rng() % 20000u) - 10000;
            default: return (static_cast<int64_t>(rng() % 2000u) - 1000) * 10000000;
        }
    };
    for (int i = 0; i < 150; i++) {
        LineCase c{"random", 1 + static_cast<int>(rng() % 80), 1 + static_cast<int>(rng() % 80), coord(__width__),
                   coord(__width__), coord(__height__), coord(__height__)};
        if (rng() % 3 == 0) c.x2 = c.x1 + static_cast<int64_t>(rng() % 9) - 4;  // short
        SCOPED_TRACE("seed " + std::to_string(seed) + ", line " + std::to_string(i) + ": " + std::to_string(c.w0) +
                     " to " + std::to_string(c.w1) + ", (" + std::to_string(c.x1) + ", " + std::to_string(c.y1) +
                     ") to (" + std::to_string(c.x2) + ", " + std::to_string(c.y2) + ")");
        // Both fillings: the squares' parts outside the last one, and spans.
        for (bool spans : {false, true}) {
            SCOPED_TRACE(spans ? "as spans" : "as parts outside the last square");
            span_lines = spans;
            expect_same_line(c);
        }
        span_lines = false;
    }
}

TEST(FastLines, GapInARowStaysAGap) {
    // A one-pixel line whose square skips a pixel (the position rounded
    // down at one step, up at the next) leaves a gap in its row, which one
    // span would fill: the row is filled in two, the gap left as it is.
    int found = 0;
    for (int len = 2; len < 4000 && found < 3; len++) {
        const std::vector<SDL_Rect> sq = thicc_squares(1, 7, 7 + len, 300, 300);
        bool gap = false;
        for (size_t k = 1; k < sq.size(); k++) gap = gap || sq[k].x > sq[k - 1].x + 1;
        if (!gap) continue;
        found++;
        SCOPED_TRACE("length " + std::to_string(len));
        LineCase c{"gap", 1, 1, 7, 7 + len, 300, 300};
        span_lines = true;
        const fill_counter got = expect_same_line(c);
        span_lines = false;
        EXPECT_GT(got.rects, 1u);
    }
    EXPECT_GT(found, 0) << "no one-pixel line with a gap found";
}

// ---------------------------------------------------------------- glyph text

namespace {

struct Box {
    int x;
    int glyph;
};

// Paints the boxes in drawing order (later ones cover earlier ones) and
// compares every column of row `y` from 0 to 400 with the canvas.
void expect_boxes(Canvas& canvas, int tag, const std::vector<Box>& boxes, int W, int Y, int H) {
    std::vector<int> owner(400, -1);
    for (const Box& b : boxes)
        for (int x = b.x; x < b.x + W; x++) owner[x] = b.glyph;
    for (int x = 0; x < 400; x++) {
        Rgb want = owner[x] < 0 ? kBlack : glyph_color(tag, owner[x]);
        EXPECT_EQ(canvas.at(x, Y + H / 2), want) << "column " << x;
        EXPECT_EQ(canvas.at(x, Y), want) << "column " << x << ", top row";
        EXPECT_EQ(canvas.at(x, Y + H - 1), want) << "column " << x << ", bottom row";
        EXPECT_EQ(canvas.at(x, Y - 1), kBlack) << "column " << x << ", above";
        EXPECT_EQ(canvas.at(x, Y + H), kBlack) << "column " << x << ", below";
    }
}

}  // namespace

TEST(Text, NumberGlyphPositions) {
    struct Case {
        int n, Woffset;
        std::vector<Box> boxes;  // in drawing order: least significant first
    } cases[] = {
        {0, 0, {{87, 0}}},
        {305, 0, {{161, 5}, {124, 0}, {87, 3}}},
        {0, 5, {{87, 0}}},
        {7, 5, {{82, 7}}},
        {305, 5, {{146, 5}, {114, 0}, {82, 3}}},
        {1000, 0, {{198, 0}, {161, 0}, {124, 0}, {87, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("n = " + std::to_string(c.n) + ", Woffset = " + std::to_string(c.Woffset));
        Canvas canvas;
        imgs set = canvas.solid_set(10, 2);
        drawNumberToRenderer(canvas.renderer(), set, c.n, 50, 100, 37, 52, c.Woffset);
        expect_boxes(canvas, 2, c.boxes, 37, 100, 52);
    }
}

TEST(Text, StringGlyphPositions) {
    struct Case {
        const char* s;
        std::vector<Box> boxes;
    } cases[] = {
        {"add cell", {{50, 0}, {87, 3}, {124, 3}, {198, 2}, {235, 4}, {272, 11}, {309, 11}}},
        {"aB3c", {{50, 0}, {161, 2}}},  // upper case and digits leave empty cells
        {"`{az", {{124, 0}, {161, 25}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.s + "\"");
        Canvas canvas;
        imgs set = canvas.solid_set(26, 3);
        drawStringToRenderer(canvas.renderer(), set, c.s, 50, 60, 37, 52);
        expect_boxes(canvas, 3, c.boxes, 37, 60, 52);
    }
}

TEST(Text, CharOutsideTheAlphabetDrawsNothing) {
    Canvas canvas;
    imgs set = canvas.solid_set(26, 3);
    for (char c : {'A', 'Z', '0', ' ', '`', '{', '\n'}) drawCharToRenderer(canvas.renderer(), set, c, 10, 10, 20, 20);
    EXPECT_EQ(canvas.count(kBlack), __width__ * __height__);
    drawCharToRenderer(canvas.renderer(), set, 'q', 10, 10, 20, 20);
    EXPECT_EQ(canvas.count(glyph_color(3, 'q' - 'a'), 10, 10, 20, 20), 400);
}

TEST(TextDeathTest, IllegalDigitEndsTheProgram) {
    Canvas canvas;
    imgs set = canvas.solid_set(10, 2);
    SDL_Renderer* r = canvas.renderer();
    EXPECT_EXIT(drawDigitToRenderer(r, set, 10, 0, 0, 10, 10), ExitedWithCode(1),
                ::testing::StrEq("Illegal digit : '10'.\n"));
    EXPECT_EXIT(drawDigitToRenderer(r, set, -1, 0, 0, 10, 10), ExitedWithCode(1),
                ::testing::StrEq("Illegal digit : '-1'.\n"));
    // A negative number's remainders are negative; the trailing 0 of -10 comes first.
    EXPECT_EXIT(drawNumberToRenderer(r, set, -10, 0, 0, 10, 10, 0), ExitedWithCode(1),
                ::testing::StrEq("Illegal digit : '-1'.\n"));
    EXPECT_EXIT(drawNumberToRenderer(r, set, -7, 0, 0, 10, 10, 0), ExitedWithCode(1),
                ::testing::StrEq("Illegal digit : '-7'.\n"));
}

// ---------------------------------------------------------------- board view

namespace {

class View : public ::testing::Test {
  protected:
    void SetUp() override {
        fresh_board();
        zoom_factor = 200;
        new_canvas();
    }
    void TearDown() override {
        digits = {0, nullptr};
        canvas.reset();
        zoom_factor = 200;
        fresh_board();
    }
    // A black canvas; the slot labels draw with its solid digit set (tag 1).
    void new_canvas() {
        digits = {0, nullptr};
        canvas.reset();
        canvas = std::make_unique<Canvas>();
        digits = canvas->solid_set(10, 1);
    }

    // The frame loop's view: centred on `current`, half-extent zoom_factor.
    void draw_view() {
        draw_board(canvas->renderer(), current->coord_x - zoom_factor, current->coord_x + zoom_factor,
                   current->coord_y - zoom_factor, current->coord_y + zoom_factor, current);
    }
    int count(Rgb c) const { return canvas->count(c); }
    // Height of the non-black run through row 400 in column x.
    int run_height(int x) const {
        int top = 400, bottom = 400;
        while (top > 0 && !(canvas->at(x, top - 1) == kBlack)) top--;
        while (bottom < __height__ - 1 && !(canvas->at(x, bottom + 1) == kBlack)) bottom++;
        return canvas->at(x, 400) == kBlack ? 0 : bottom - top + 1;
    }

    std::unique_ptr<Canvas> canvas;
};

const Rgb kEvent{32, 128, 32};
const Rgb kRed{255, 32, 32};
const Rgb kVs{255, 128, 32};

}  // namespace

TEST_F(View, FreshBoardAtInitialZoom) {
    draw_view();
    EXPECT_EQ(count(kGreen), 62 * 62);
    EXPECT_EQ(canvas->count(kGreen, 569, 369, 62, 62), 62 * 62);
    EXPECT_EQ(count(kWhite), 82 * 82 - 62 * 62);
    EXPECT_EQ(canvas->count(kWhite, 559, 359, 82, 82), 82 * 82 - 62 * 62);
    EXPECT_EQ(count(kBlack), __width__ * __height__ - 82 * 82);
    EXPECT_EQ(canvas->at(600, 400), kGreen);
    EXPECT_EQ(canvas->at(559, 359), kWhite);
    EXPECT_EQ(canvas->at(640, 440), kWhite);
    EXPECT_EQ(canvas->at(558, 400), kBlack);
    EXPECT_EQ(canvas->at(641, 441), kBlack);
}

TEST_F(View, SmallestZoomDrawsNothing) {
    // Both ways, so every line would show if any cell passed the test.
    for (auto [x, y] : {std::pair{100, 0}, {-100, 0}, {0, 100}, {0, -100}}) {
        cell* c = add(x, y, BLUE);
        link_cells(start, c);
        link_cells(c, start);
    }
    zoom_factor = 50;
    draw_view();
    EXPECT_EQ(count(kBlack), __width__ * __height__);
}

TEST_F(View, Zoom100DrawsTheEastNeighbourOnly) {
    cell* east = add(100, 0, BLUE);
    cell* west = add(-100, 0, RED);
    cell* north = add(0, -100, EVENT);
    cell* south = add(0, 100, VS);
    for (cell* c : {east, west, north, south}) link_cells(start, c);
    zoom_factor = 100;
    draw_view();
    // m = 125: the east square is centred on the right edge.
    EXPECT_EQ(canvas->count(kBlue, 1138, 338, 62, 125), 62 * 125);
    EXPECT_EQ(count(kBlue), 62 * 125);
    EXPECT_EQ(count(kRed), 0);
    EXPECT_EQ(count(kEvent), 0);
    EXPECT_EQ(count(kVs), 0);
    EXPECT_EQ(canvas->at(600, 400), kGreen);
}

TEST_F(View, Zoom200DrawsTheCell200EastButNot200West) {
    cell* east = add(200, 0, BLUE);
    cell* west = add(-200, 0, RED);
    link_cells(start, east);
    link_cells(start, west);
    draw_view();
    EXPECT_EQ(count(kBlue), 31 * 62);  // centred on x = 1200, half outside
    EXPECT_EQ(canvas->count(kBlue, 1169, 369, 31, 62), 31 * 62);
    EXPECT_EQ(count(kRed), 0);
}

TEST_F(View, VisibilityTestShiftsOnlyHorizontally) {
    // A cell T linked to the visible root R draws the line T -> R only when T
    // itself is visible; R has no successors, so any yellow comes from T.
    struct Case {
        int x, y;
        bool visible;
    } cases[] = {
        {249, 0, true},   {250, 0, false}, {-149, 0, true},  {-150, 0, false},
        {0, 199, true},   {0, 200, false}, {0, -199, true},  {0, -200, false},
        {-149, -199, true}, {249, 199, true}, {249, 200, false}, {300, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("T at " + std::to_string(c.x) + ", " + std::to_string(c.y));
        fresh_board();
        cell* t = add(c.x, c.y, BOO);
        link_cells(t, start);
        new_canvas();
        draw_board(canvas->renderer(), -200, 200, -200, 200, start);
        EXPECT_EQ(canvas->count(kYellow) > 0, c.visible);
        EXPECT_EQ(t->id, 1);  // stamped either way
    }
}

TEST_F(View, MappingTruncatesAndDoesNotFlip) {
    struct Case {
        int xmin, xmax, ymin, ymax, x, y, sx, sy;
    } cases[] = {
        {-200, 200, -200, 200, 100, -100, 900, 200},  // negative y is up
        {-200, 200, -200, 200, -100, 150, 300, 700},
        {-7, 300, -7, 300, 60, 50, 261, 148},  // 261.89 and 148.53, truncated
        {-1000, 1000, -10, 10, 0, 9, 600, 760},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("cell at " + std::to_string(c.x) + ", " + std::to_string(c.y));
        fresh_board();
        cell* a = add(c.x, c.y, BLUE);
        new_canvas();
        draw_board_view(canvas->renderer(), c.xmin, c.xmax, c.ymin, c.ymax, a, current, 200);
        int left = c.sx - 31, top = c.sy - 31;  // zoom 200: m = 62
        EXPECT_EQ(canvas->at(left, top), kBlue);
        EXPECT_EQ(canvas->at(left + 61, top + 61), kBlue);
        EXPECT_EQ(canvas->at(left - 1, top), kBlack);
        EXPECT_EQ(canvas->at(left, top - 1), kBlack);
        EXPECT_EQ(canvas->at(left + 62, top + 61), kBlack);
        EXPECT_EQ(canvas->at(left + 61, top + 62), kBlack);
    }
}

TEST_F(View, LineToTheEastNeighbourAndItsLabel) {
    cell* b = add(100, 0, BLUE);
    link_cells(start, b);
    draw_view();
    // Label 1 at (738, 383), 25 x 35, over the line.
    Rgb one = glyph_color(1, 1);
    EXPECT_EQ(count(one), 25 * 35);
    EXPECT_EQ(canvas->count(one, 738, 383, 25, 35), 25 * 35);
    // Both squares cover the line's ends.
    EXPECT_EQ(canvas->at(600, 400), kGreen);
    EXPECT_EQ(canvas->at(900, 400), kBlue);
    EXPECT_EQ(canvas->count(kBlue, 869, 369, 62, 62), 62 * 62);
    // Between the squares the line tapers from about 55 to about 3.
    EXPECT_GE(run_height(641), 48);
    EXPECT_LE(run_height(641), 55);
    EXPECT_GE(run_height(868), 3);
    EXPECT_LE(run_height(868), 10);
    for (int x = 642; x <= 868; x++) {
        if (x >= 738 && x <= 763) continue;  // the label
        EXPECT_LE(run_height(x), run_height(x - 1)) << "column " << x;
        EXPECT_EQ(canvas->at(x, 400), kYellow) << "column " << x;
    }
    EXPECT_EQ(canvas->at(700, 360), kBlack);
}

TEST_F(View, TwoWayLinkShowsTheSecondVisitedLabelOnTop) {
    // A (focused) -> B through slot 2, B -> A through slot 1: both labels land
    // at (738, 383); B is drawn after A's lines, so its "1" covers A's "2".
    cell* b = add(100, 0, BLUE);
    start->next_2 = b;
    b->prev_1 = start;
    link_cells(b, start);
    draw_view();
    EXPECT_EQ(canvas->count(glyph_color(1, 1), 738, 383, 25, 35), 25 * 35);
    EXPECT_EQ(count(glyph_color(1, 2)), 0);
    // Each line is wide at its own start: B's line is wide next to B.
    EXPECT_GE(run_height(866), 40);
    EXPECT_GE(run_height(642), 40);
    // The root is drawn last, on top of B's line.
    EXPECT_EQ(canvas->at(600, 400), kGreen);
    EXPECT_EQ(canvas->at(600, 370), kGreen);
    EXPECT_EQ(canvas->at(900, 400), kBlue);
}

TEST_F(View, CellColoursByType) {
    struct Case {
        int32_t type;
        Rgb rgb;
    } cases[] = {
        {START, {32, 255, 32}},   {BLUE, {32, 32, 255}},      {RED, {255, 32, 32}},
        {EVENT, {32, 128, 32}},   {VS, {255, 128, 32}},       {BOWSER, {32, 32, 32}},
        {CHANCE_TIME, {32, 128, 255}}, {BOO, {128, 128, 128}}, {STAR, {255, 255, 32}},
        {BANK, {255, 255, 32}},   {ITEM_SHOP, {220, 220, 220}},
        {11, {11, 0, 0}},         {-1, {255, 255, 255}},     {0x123456, {0x56, 0x34, 0x12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        fresh_board();
        start->type = static_cast<CELLTYPE>(c.type);
        new_canvas();
        draw_board(canvas->renderer(), -200, 200, -200, 200, start);
        EXPECT_EQ(canvas->count(c.rgb, 569, 369, 62, 62), 62 * 62);
        EXPECT_EQ(canvas->at(560, 360), kWhite);
    }
}

TEST_F(View, StampIsNextMarkModulo727) {
    struct Case {
        int32_t root_id, stamp;
    } cases[] = {{0, 1}, {725, 726}, {726, 0}, {-1, 0}, {-5, -4}, {-727, -726}, {60001, 388}, {INT_MAX, 2147483648LL % 727}};
    for (const Case& c : cases) {
        SCOPED_TRACE("root mark " + std::to_string(c.root_id));
        fresh_board();
        cell* b = add(100, 0, BLUE);
        cell* far = add(5000, 0, RED);
        cell* back = add(-100, 0, EVENT);
        link_cells(start, b);
        link_cells(b, far);
        link_cells(back, start);
        start->id = c.root_id;
        draw_view();
        for (cell* x : {start, b, far, back}) EXPECT_EQ(x->id, c.stamp);
    }
}

TEST_F(View, PredecessorsAreFollowedBeforeSuccessors) {
    // Cells stacked on one spot: the one reached later is drawn on top.
    struct Link {
        int x, y;
        CELLTYPE type;
        bool predecessor;
    } links[] = {
        {100, 0, RED, true},    {100, 0, EVENT, true},  // prev_1, prev_2
        {-100, 0, RED, false},  {-100, 0, VS, false},   // next_1, next_2
        {0, 100, BOO, true},    {0, 100, BLUE, false},  // prev_3, next_3
    };
    for (const Link& l : links) {
        cell* c = add(l.x, l.y, l.type);
        if (l.predecessor)
            link_cells(c, start);
        else
            link_cells(start, c);
    }
    draw_view();
    EXPECT_EQ(canvas->at(900, 400), kEvent);
    EXPECT_EQ(canvas->at(300, 400), kVs);
    EXPECT_EQ(canvas->at(600, 600), kBlue);
}

TEST_F(View, StampedCellIsNeitherDrawnNorPassedThrough) {
    cell* b = add(100, 0, BLUE);
    cell* c = add(100, 100, RED);
    link_cells(start, b);
    link_cells(b, c);
    b->id = 1;  // the stamp of the coming frame
    c->id = 40;
    draw_view();
    EXPECT_EQ(count(kBlue), 0);
    EXPECT_EQ(count(kRed), 0);
    EXPECT_EQ(c->id, 40);
    EXPECT_GT(count(kYellow), 0);  // the root still draws its line to B
    // The next frame draws everything.
    draw_view();
    EXPECT_EQ(canvas->count(kBlue, 869, 369, 62, 62), 62 * 62);
    EXPECT_GT(count(kRed), 0);
}

TEST_F(View, InvisibleCellsArePassedThrough) {
    // The only path to G goes backwards through F, far out of view.
    cell* f = add(5000, 0, RED);
    cell* g = add(0, 100, BLUE);
    link_cells(f, start);
    link_cells(f, g);
    draw_view();
    EXPECT_EQ(canvas->count(kBlue, 569, 569, 62, 62), 62 * 62);  // (0, 100) -> (600, 600)
    EXPECT_EQ(count(kRed), 0);
    EXPECT_EQ(f->id, 1);
}

TEST_F(View, FocusFrameGoesToCurrentNotToTheRoot) {
    cell* b = add(100, 0, BLUE);
    link_cells(start, b);
    current = b;
    draw_board(canvas->renderer(), -200, 200, -200, 200, start);
    EXPECT_EQ(canvas->at(559, 359), kBlack);
    EXPECT_EQ(canvas->at(859, 359), kWhite);
    EXPECT_EQ(canvas->at(940, 440), kWhite);
    EXPECT_EQ(canvas->at(900, 400), kBlue);
    current = start;
}

TEST_F(View, LabelPositionTruncatesTowardZero) {
    // Midpoint (-200 + -499) / 2 = -349 (not -350); mapped 1200 * 1 / 700 =
    // 1.71, minus 12 is -10.29, truncated to -10 (not -11): the box covers
    // columns -10..14.
    cell* a = add(-200, 0, BLUE);
    cell* n = add(-499, 0, RED);
    link_cells(a, n);
    draw_board_view(canvas->renderer(), -350, 350, -350, 350, a, current, 200);
    Rgb one = glyph_color(1, 1);
    EXPECT_EQ(canvas->at(14, 383), one);
    EXPECT_EQ(canvas->at(14, 417), one);
    EXPECT_EQ(canvas->at(0, 400), one);
    EXPECT_FALSE(canvas->at(15, 400) == one);
    EXPECT_EQ(count(one), 15 * 35);
}

TEST_F(View, FarCoordinatesDrawWithoutFault) {
    // Far successors of the focused cell, and a view at the edge of the range.
    int32_t far[][2] = {{INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN}, {INT32_MAX, 0}, {0, INT32_MIN}};
    for (auto& p : far) link_cells(start, add(p[0], p[1], RED));
    draw_view();
    EXPECT_EQ(canvas->at(600, 400), kGreen);
    EXPECT_EQ(canvas->count(kGreen, 569, 369, 62, 62), 62 * 62);

    fresh_board();
    cell* edge = add(INT32_MAX - 150, INT32_MIN + 150, BLUE);
    link_cells(edge, add(INT32_MIN, INT32_MAX, RED));
    link_cells(edge, start);
    edge->id = INT32_MAX;
    new_canvas();
    draw_board(canvas->renderer(), INT32_MAX - 400, INT32_MAX, INT32_MIN, INT32_MIN + 400, edge);
    EXPECT_EQ(canvas->count(kBlue, 719, 269, 62, 62), 62 * 62);  // centred on (750, 300)
}

TEST_F(View, FarSuccessorsDrawInBoundedWork) {
    // A visible cell A with successors two billion units away in all four
    // directions. At every zoom each line is stepped only where it crosses
    // the window, so the rectangles handed over stay a few per pixel of
    // window; the lines run straight out to the edges they head for.
    const int32_t far = 2000000000;
    for (int zoom : {50, 200, 1250}) {
        SCOPED_TRACE("zoom " + std::to_string(zoom));
        fresh_board();
        zoom_factor = zoom;
        const int32_t x = zoom == 50 ? 10 : 150;  // visible (the focus is not at zoom 50), not under the focus
        cell* a = add(x, 0, BLUE);
        link_cells(start, a);
        for (auto [fx, fy] : {std::pair{far, 0}, {-far, 0}, {x, far}, {x, -far}}) link_cells(a, add(fx, fy, RED));
        new_canvas();
        fills = {true, 0, 0};
        draw_view();
        fill_counter got = fills;
        fills = {false, 0, 0};
        EXPECT_LE(got.rects, 4u * 3 * (__width__ + __height__)) << "rectangles";
        EXPECT_LE(got.pixels, 4u * 300 * (__width__ + __height__)) << "pixels";
        int ax = 1200 * (x + zoom) / (2 * zoom);
        EXPECT_EQ(canvas->at(__width__ - 1, 400), kYellow);
        EXPECT_EQ(canvas->at(0, 400), kYellow);
        EXPECT_EQ(canvas->at(ax, 0), kYellow);
        EXPECT_EQ(canvas->at(ax, __height__ - 1), kYellow);
        EXPECT_GT(canvas->count(kBlue, ax - 40, 360, 80, 80), 0);
        EXPECT_EQ(count(kRed), 0);

        // The same frame square by square.
        std::unique_ptr<Canvas> fast = std::move(canvas);
        new_canvas();
        reference_lines = true;
        draw_view();
        reference_lines = false;
        EXPECT_EQ(differing_pixels(*fast, *canvas), 0);
    }
}

TEST_F(View, WindowPastTheEndOfThe32BitRange) {
    // The frame loop's window around a cell near either end of the range
    // reaches past it; it is taken in 64 bits, so the focus stays centred.
    struct Case {
        int32_t x, y;
    } cases[] = {{INT32_MAX - 10, INT32_MIN + 10}, {INT32_MIN, INT32_MAX}, {INT32_MAX, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
        fresh_board();
        start->coord_x = c.x;
        start->coord_y = c.y;
        cell* west = add(static_cast<int32_t>(int64_t{c.x} - (c.x > 0 ? 100 : -100)), c.y, BLUE);
        link_cells(start, west);
        new_canvas();
        draw_board(canvas->renderer(), int64_t{c.x} - 200, int64_t{c.x} + 200, int64_t{c.y} - 200, int64_t{c.y} + 200,
                   start);
        EXPECT_EQ(canvas->count(kGreen, 569, 369, 62, 62), 62 * 62);
        EXPECT_EQ(canvas->at(559, 359), kWhite);
        int wx = c.x > 0 ? 300 : 900;  // the neighbour 100 units towards the middle of the range
        EXPECT_EQ(canvas->at(wx, 400), kBlue);
        EXPECT_EQ(canvas->at(wx + (600 - wx) / 4, 400), kYellow);
    }
}

TEST_F(View, GridFrameSameAsSquareBySquare) {
    // A whole frame of a linked grid, fast against square by square, at
    // zooms from close (wide lines) to far (many cells).
    const int side = 30;
    const std::vector<cell*> grid = tw::test::grid_board(side, side);
    current = grid[15 * side + 14];
    for (int zoom : {100, 200, 650, 1250}) {
        SCOPED_TRACE("zoom " + std::to_string(zoom));
        zoom_factor = zoom;
        uint64_t pixels[2];
        std::unique_ptr<Canvas> frames[2];
        for (int ref = 0; ref < 2; ref++) {
            new_canvas();
            reference_lines = ref == 1;
            fills = {true, 0, 0};
            draw_view();
            pixels[ref] = fills.pixels;
            fills = {false, 0, 0};
            frames[ref] = std::move(canvas);
        }
        reference_lines = false;
        EXPECT_EQ(differing_pixels(*frames[0], *frames[1]), 0);
        EXPECT_LT(pixels[0] * 2, pixels[1]);
        canvas = std::move(frames[0]);
    }
}

// ---------------------------------------------------------------- indexed frames

namespace {

// Two copies of a board in one registry: A drawn as the editor draws it
// (draw_board_view, from its index), its twin B by the walk that stamps
// every cell. Every change is made to both; every frame of A must equal B's
// whole, and every cell of A must carry the mark its twin carries.
class IndexedView : public ::testing::Test {
  protected:
    void SetUp() override {
        fresh_board();
        a_canvas = std::make_unique<Canvas>();
        b_canvas = std::make_unique<Canvas>();
        a_digits = a_canvas->solid_set(10, 1);
        b_digits = b_canvas->solid_set(10, 1);
    }
    void TearDown() override {
        digits = {0, nullptr};
        a_canvas.reset();
        b_canvas.reset();
        fresh_board();
    }

    // Makes B: a copy of every cell there is, slots and marks included.
    void make_twins() {
        std::vector<cell*> a(board_cells);
        for (cell* c : a) {
            cell* t = new_cell();
            int32_t slot = t->owner_slot;
            *t = *c;
            t->owner_slot = slot;
            twin[c] = t;
        }
        for (cell* c : a)
            for (int k = 1; k <= 4; k++) {
                next_slot(twin[c], k) = b(next_slot(c, k));
                prev_slot(twin[c], k) = b(prev_slot(c, k));
            }
        board_revision++;
    }
    cell* b(cell* a) const { return a ? twin.at(a) : nullptr; }
    // Runs `change` on A, then on B with B's cells; new cells pair up in
    // the order they were made.
    void both(const std::function<void(const std::function<cell*(cell*)>&)>& change) {
        size_t n0 = board_cells.size();
        change([](cell* c) { return c; });
        size_t n1 = board_cells.size();
        std::vector<cell*> made(board_cells.begin() + static_cast<std::ptrdiff_t>(std::min(n0, n1)), board_cells.end());
        change([this](cell* c) { return b(c); });
        for (size_t i = 0; i < made.size(); i++) twin[made[i]] = board_cells[n1 + i];
    }
    void remove(cell* victim) {
        current = victim;
        ASSERT_TRUE(destroy_cell());
        cell* a_focus = current;
        current = b(victim);
        ASSERT_TRUE(destroy_cell());
        twin.erase(victim);
        focus = a_focus;
    }

    // A's frame and B's at each zoom around the focus, from `root` (the
    // focus when null).
    void frames(const std::string& step, cell* root = nullptr) {
        if (!root) root = focus;
        // Zoom 200 twice: the second frame through the same window.
        for (int zoom : {50, 100, 200, 200, 650, 1250}) {
            SCOPED_TRACE(step + ", zoom " + std::to_string(zoom));
            const int64_t x = focus->coord_x, y = focus->coord_y;
            std::vector<int32_t> before;
            for (auto& [c, t] : twin) before.push_back(c->id);
            a_canvas->clear();
            digits = a_digits;
            draw_board_view(a_canvas->renderer(), x - zoom, x + zoom, y - zoom, y + zoom, root, focus, zoom);
            b_canvas->clear();
            digits = b_digits;
            draw_board_walk(b_canvas->renderer(), x - zoom, x + zoom, y - zoom, y + zoom, b(root), b(focus), zoom);
            digits = {0, nullptr};
            ASSERT_EQ(differing_pixels(*a_canvas, *b_canvas), 0);
            size_t i = 0, touched = 0, wrong = 0;
            for (auto& [c, t] : twin) {
                if (c->id != before[i++]) touched++;
                if (view_mark(c) != t->id && wrong++ < 3)
                    ADD_FAILURE() << "mark " << view_mark(c) << " where the walk left " << t->id;
            }
            if (touched == 0) indexed++;
            EXPECT_EQ(check_board(nullptr), "");
        }
    }

    // The changes every board goes through, with frames after each.
    void script() {
        focus = current;
        make_twins();
        frames("first frames");
        frames("again");
        frames("from the start, focus elsewhere", start);
        if (cell* n = first_link(focus)) {
            focus = n;
            frames("focus moved");
        }
        both([&](auto pick) { append_cell_orthogonal(RED, 'E', pick(focus)); });
        frames("cell added");
        both([&](auto pick) { pick(focus)->type = static_cast<CELLTYPE>((pick(focus)->type + 1) % n_cell_type); });
        frames("type changed");
        if (cell* n = removable(focus)) {
            remove(n);
            frames("cell removed");
        }
        // A removal and a link through the history, undone and redone (each
        // twin's command on its own: two steps each way).
        if (cell* victim = removable(focus)) {
            cell* keep = focus;
            current = victim;
            ASSERT_TRUE(command_remove());
            current = b(victim);
            ASSERT_TRUE(command_remove());
            focus = keep;
            frames("removed by command");
            for (int i = 0; i < 2; i++) ASSERT_NE(history_undo(), nullptr);
            frames("removal undone");
            for (int i = 0; i < 2; i++) ASSERT_NE(history_redo(), nullptr);
            frames("removal redone");
            for (int i = 0; i < 2; i++) ASSERT_NE(history_undo(), nullptr);
            focus = victim;
            frames("removal undone again, focus on the cell brought back");
            focus = keep;
        }
        if (focus != start) {
            both([&](auto pick) { command_link(pick(focus), pick(start)); });
            frames("linked by command");
            for (int i = 0; i < 2; i++) ASSERT_NE(history_undo(), nullptr);
            frames("link undone");
            while (history_undoable() > 0) history_undo();
            frames("everything undone");
        }
        // A link cut and made again (as an undo of a removal brings a branch
        // back), the branch carrying the coming frame's stamp: the walk
        // passes it by once, then draws it.
        if (cell* child = first_successor(focus)) {
            both([&](auto pick) { unlink_cells(pick(focus), pick(child)); });
            frames("link cut");
            int32_t coming = static_cast<int32_t>((int64_t{view_mark(focus)} + 1) % 727);
            both([&](auto pick) {
                pick(child)->id = coming;
                link_cells(pick(focus), pick(child));
            });
            frames("link made again over a stamped cell");
            frames("after");
        }
        // What a save leaves: the writer's mark on everything reached
        // forwards from the start.
        both([&](auto pick) { mark_forwards(pick(start), 60001); });
        frames("saved");
        EXPECT_GT(indexed, 0) << "no frame came from the index";
    }

    // A long run of random edits through the commands, each twin's own
    // (two steps of the history each way), with the frames compared after
    // every step: adds, links, removals, type changes, focus moves, undos
    // and redos of any of them, and a save's marks.
    void editing_run(uint32_t seed, int steps) {
        std::mt19937 rng(seed);
        focus = current;
        make_twins();
        frames("first frames");
        std::vector<cell*> placed;  // A's cells, to pick from
        for (auto& [c, t] : twin) placed.push_back(c);
        auto on_both = [&](const std::function<bool()>& command) {
            current = focus;
            const size_t n0 = board_cells.size();
            const bool done = command();
            cell* a_focus = current;
            cell* a_made = board_cells.size() > n0 ? board_cells.back() : nullptr;
            current = b(focus);
            EXPECT_EQ(command(), done);
            if (a_made) {
                twin[a_made] = board_cells.back();
                placed.push_back(a_made);
            }
            focus = a_focus;
            return done;
        };
        size_t undone = 0;  // pairs of steps undone, redone before any new command
        for (int step = 0; step < steps; step++) {
            const std::string name = "step " + std::to_string(step) + " (seed " + std::to_string(seed) + ")";
            const uint32_t what = rng() % 8;
            if (what >= 5 && undone > 0) {
                redo_pair();
                undone--;
                frames(name + ": redo");
                continue;
            }
            if (what < 5 && undone > 0) {
                // New commands would drop what could be redone.
                for (; undone > 0; undone--) redo_pair();
                frames(name + ": everything redone");
            }
            switch (what) {
                case 0: {
                    const char dir = "nesw"[rng() % 4];
                    const int32_t type = static_cast<int32_t>(rng() % n_cell_type);
                    on_both([&] { return command_add(type, dir); });
                    frames(name + ": add");
                    break;
                }
                case 1: {
                    cell* child = placed[rng() % placed.size()];
                    if (!on_board(child)) break;
                    cell* parent = focus;
                    current = parent;
                    const bool done = command_link(parent, child);
                    current = b(parent);
                    EXPECT_EQ(command_link(b(parent), b(child)), done);
                    focus = parent;
                    frames(name + ": link");
                    break;
                }
                case 2:
                    if (focus == start || !focus->prev_1 || focus->prev_1 == focus) break;
                    on_both([] { return command_remove(); });
                    frames(name + ": remove");
                    break;
                case 3:
                    on_both([] { return command_change_type(); });
                    frames(name + ": type");
                    break;
                case 4:
                    if (history_undoable() >= 2) {
                        undo_pair();
                        undone++;
                        frames(name + ": undo");
                    }
                    break;
                case 5:
                case 6:
                    if (cell* n = first_link(focus)) {
                        focus = rng() % 2 ? n : placed[rng() % placed.size()];
                        if (!on_board(focus)) focus = n;
                        frames(name + ": focus moved");
                    }
                    break;
                default:
                    both([&](auto pick) { mark_forwards(pick(start), 60001); });
                    frames(name + ": saved");
                    break;
            }
        }
        EXPECT_GT(indexed, 0) << "no frame came from the index";
    }
    // The last two steps of the history (A's, then B's) undone, and
    // redone, each with its own twin's focus as `current` (the mark a cell
    // coming back takes), as if each twin were the only board.
    void undo_pair() {
        current = b(focus);
        ASSERT_NE(history_undo(), nullptr);
        current = focus;
        ASSERT_NE(history_undo(), nullptr);
        focus = current;
    }
    void redo_pair() {
        cell* before = focus;
        current = focus;
        ASSERT_NE(history_redo(), nullptr);
        focus = current;
        current = b(before);
        ASSERT_NE(history_redo(), nullptr);
        current = focus;
    }

    static cell* first_link(cell* c) {
        for (cell* cell::* l : {&cell::next_1, &cell::next_2, &cell::next_3, &cell::next_4, &cell::prev_1,
                                &cell::prev_2, &cell::prev_3, &cell::prev_4})
            if (c->*l && c->*l != c) return c->*l;
        return nullptr;
    }
    static cell* first_successor(cell* c) {
        for (int k = 1; k <= 4; k++)
            if (next_slot(c, k) && next_slot(c, k) != c && next_slot(c, k) != start) return next_slot(c, k);
        return nullptr;
    }
    // A linked cell other than the focus and the start whose removal keeps a
    // predecessor to take the focus.
    cell* removable(cell* keep) const {
        for (auto& [c, t] : twin)
            if (c != keep && c != start && first_link(c) && c->prev_1 && c->prev_1 != c) return c;
        return nullptr;
    }
    static void mark_forwards(cell* from, int32_t mark) {
        std::vector<cell*> todo{from};
        while (!todo.empty()) {
            cell* c = todo.back();
            todo.pop_back();
            if (!c || c->id == mark) continue;
            c->id = mark;
            for (int k = 1; k <= 4; k++) todo.push_back(next_slot(c, k));
        }
    }

    std::unique_ptr<Canvas> a_canvas, b_canvas;
    imgs a_digits{}, b_digits{};
    std::map<cell*, cell*> twin;
    cell* focus = nullptr;
    int indexed = 0;
};

}  // namespace

TEST_F(IndexedView, LinkedGrid) {
    // The start in the middle; every third column also linked back south.
    const int side = 9;
    const std::vector<cell*> g = tw::test::grid_board(side, side, 4, 4);
    for (int j = 1; j < side; j++)
        for (int i = 0; i < side; i += 3) link_cells(g[j * side + i], g[(j - 1) * side + i]);
    script();
}

// One add or link, or its undo or redo, between two frames: the frame after
// it keeps the order (no cell's mark moves, so no walk ran) and shows what
// the walk shows on the same board afterwards (no cell carries the walk's
// coming stamp, so it reaches what the order's walk reached).
TEST_F(IndexedView, OneAddOrLinkItsUndoAndRedoAreFollowedWithoutAWalk) {
    tw::test::ScratchDir dir;
    std::mt19937 rng(5);
    const int side = 40;
    const std::vector<cell*> g = tw::test::grid_board(side, side, side / 2, side / 2);
    // Crossing links and full slots, so some adds are one-sided.
    for (int i = 0; i < 400; i++) {
        cell* p = g[rng() % g.size()];
        cell* c = g[rng() % g.size()];
        if (!p->next_4 && !c->prev_4) link_cells(p, c);
    }
    cell* witness = g[0];
    // Returns whether the frame kept the order; `must` when it has to.
    auto frame_pair = [&](const std::string& step, int zoom, bool must = true) {
        SCOPED_TRACE(step + ", zoom " + std::to_string(zoom));
        const int64_t x = current->coord_x, y = current->coord_y;
        const uint64_t before = index_walks();
        a_canvas->clear();
        digits = a_digits;
        draw_board_view(a_canvas->renderer(), x - zoom, x + zoom, y - zoom, y + zoom, current, current, zoom);
        const bool kept = index_walks() == before;
        if (must) {
            EXPECT_TRUE(kept) << "the frame walked";
        }
        b_canvas->clear();
        digits = b_digits;
        draw_board_walk(b_canvas->renderer(), x - zoom, x + zoom, y - zoom, y + zoom, current, current, zoom);
        digits = {0, nullptr};
        EXPECT_EQ(differing_pixels(*a_canvas, *b_canvas), 0);
        EXPECT_EQ(check_board(nullptr), "");
        return kept;
    };
    // A frame that walks and leaves the order for the next one.
    auto walked_frame = [&] {
        const int64_t x = current->coord_x, y = current->coord_y;
        a_canvas->clear();
        digits = a_digits;
        draw_board_view(a_canvas->renderer(), x - 200, x + 200, y - 200, y + 200, current, current, 200);
        digits = {0, nullptr};
    };
    int followed = 0;
    for (int round = 0; round < 40; round++) {
        const std::string name = "round " + std::to_string(round);
        current = g[rng() % g.size()];
        const int zoom = rng() % 2 ? 200 : 650;
        walked_frame();
        if (!command_add(static_cast<int32_t>(rng() % n_cell_type), "nesw"[rng() % 4])) continue;
        frame_pair(name + ": add", zoom);
        walked_frame();
        ASSERT_STREQ(history_undo(), "add cell");
        frame_pair(name + ": undo", zoom);
        walked_frame();
        ASSERT_STREQ(history_redo(), "add cell");
        frame_pair(name + ": redo", zoom);
        followed++;
    }
    EXPECT_GT(followed, 30);
    // Links on a chain folded over itself, so that the order shows: kept
    // where each new slot leads to a cell the walk had reached by then,
    // walked otherwise; the same pixels either way.
    fresh_board();
    std::vector<cell*> chain{start};
    for (int i = 1; i < 120; i++) {
        chain.push_back(add(((i * 37) % 11 - 5) * 100, ((i * 53) % 9 - 4) * 100, static_cast<CELLTYPE>(i % n_cell_type)));
        link_cells(chain[i - 1], chain[i]);
    }
    witness = chain[0];
    int kept_links = 0, walked_links = 0, links = 0;
    for (int round = 0; round < 80; round++) {
        const std::string name = "link round " + std::to_string(round);
        cell* parent = chain[rng() % chain.size()];
        cell* child = rng() % 3 ? chain[rng() % chain.size()] : first_link(parent);
        if (!child || child == witness || parent == witness) continue;
        const uint32_t where = rng() % 3;
        current = where == 0 ? parent : where == 1 ? child : chain[rng() % chain.size()];
        const int zoom = rng() % 2 ? 200 : 650;
        walked_frame();
        if (!command_link(parent, child)) continue;
        links++;
        for (const char* step : {"link", "undo", "redo"}) {
            if (step[0] == 'u') {
                ASSERT_STREQ(history_undo(), "link cells");
            }
            if (step[0] == 'r') {
                ASSERT_STREQ(history_redo(), "link cells");
            }
            (frame_pair(name + ": " + step, zoom, false) ? kept_links : walked_links)++;
            walked_frame();
        }
    }
    EXPECT_GT(links, 20);
    EXPECT_GT(kept_links, 10);
    EXPECT_GT(walked_links, 3);
}

// Big boards through long runs of edits, every frame compared.
TEST_F(IndexedView, LongEditingOnABigGrid) {
    const int side = 120;
    tw::test::grid_board(side, side, side / 2, side / 2);
    editing_run(7, 60);
}

TEST_F(IndexedView, LongEditingOnABigRandomGraph) {
    std::mt19937 rng(99);
    std::vector<cell*> cells{start};
    for (int i = 0; i < 8000; i++)
        cells.push_back(add(static_cast<int>(rng() % 90) * 100 - 4500, static_cast<int>(rng() % 90) * 100 - 4500,
                            static_cast<CELLTYPE>(rng() % n_cell_type)));
    for (size_t i = 1; i < cells.size(); i++) link_cells(cells[i - 1], cells[i]);
    for (int i = 0; i < 6000; i++) {
        cell* p = cells[rng() % cells.size()];
        cell* c = cells[rng() % cells.size()];
        if (!p->next_4 && !c->prev_4) link_cells(p, c);
    }
    editing_run(8, 60);
}

TEST_F(IndexedView, ChainCrossingItself) {
    cell* prev = start;
    for (int i = 1; i < 40; i++) {
        // A spiral folded over the view, so later cells cover earlier ones.
        int x = ((i * 37) % 11 - 5) * 100, y = ((i * 53) % 9 - 4) * 100;
        cell* c = add(x, y, static_cast<CELLTYPE>(i % n_cell_type));
        link_cells(prev, c);
        prev = c;
    }
    script();
}

TEST_F(IndexedView, RandomGraphWithCrossingsTwoWayAndSelfLinks) {
    std::mt19937 rng(1234);
    std::vector<cell*> cells{start};
    for (int i = 0; i < 50; i++)
        cells.push_back(add(static_cast<int>(rng() % 13) * 100 - 600, static_cast<int>(rng() % 9) * 100 - 400,
                            static_cast<CELLTYPE>(rng() % n_cell_type)));
    auto has_room = [](cell* p, cell* c) { return !p->next_4 && !c->prev_4; };
    for (int i = 0; i < 120; i++) {
        cell* p = cells[rng() % cells.size()];
        cell* c = rng() % 10 == 0 ? p : cells[rng() % cells.size()];
        if (has_room(p, c)) link_cells(p, c);
        if (rng() % 4 == 0 && has_room(c, p)) link_cells(c, p);
    }
    script();
}

TEST_F(IndexedView, OneSidedLinks) {
    cell* a = add(100, 0, BLUE);
    cell* bb = add(100, 100, RED);
    cell* c = add(-100, 100, EVENT);
    cell* d = add(0, -100, VS);
    link_cells(start, a);
    link_cells(a, bb);
    // Set by hand on one end only, as a loaded file or a removal can leave.
    a->next_3 = c;  // c does not know a
    d->next_1 = start;  // start does not know d: never reached
    c->prev_2 = bb;  // bb does not know c
    bb->next_2 = nullptr;
    board_revision++;
    script();
}

TEST_F(IndexedView, CellsOnOnePosition) {
    std::vector<cell*> pile;
    for (int i = 0; i < 6; i++) pile.push_back(add(100, 0, static_cast<CELLTYPE>(i + 1)));
    link_cells(start, pile[0]);
    for (int i = 1; i < 6; i++) link_cells(pile[i - 1], pile[i]);
    link_cells(pile[5], pile[2]);
    link_cells(pile[3], start);
    cell* under = add(0, 0, BOO);  // under the start cell itself
    link_cells(under, start);
    link_cells(pile[1], under);
    script();
}

TEST_F(IndexedView, FarCoordinates) {
    cell* edge = add(INT32_MAX - 150, INT32_MIN + 150, BLUE);
    cell* next = add(INT32_MAX - 50, INT32_MIN + 50, RED);
    cell* opposite = add(INT32_MIN, INT32_MAX, EVENT);
    link_cells(start, edge);
    link_cells(edge, next);
    link_cells(next, opposite);
    link_cells(opposite, start);
    link_cells(edge, add(0, 100, BOO));
    current = edge;
    script();
}

TEST_F(IndexedView, CellsOutsideTheViewComeInWhenTheWindowMoves) {
    // The index is kept across windows: a wide board drawn around foci far
    // apart, the frames after the first taken from the index.
    cell* prev = start;
    std::vector<cell*> chain{start};
    for (int i = 1; i < 200; i++) {
        cell* c = add(i * 100, (i % 3) * 100, static_cast<CELLTYPE>(i % n_cell_type));
        link_cells(prev, c);
        chain.push_back(c);
        prev = c;
    }
    focus = start;
    make_twins();
    frames("first");
    for (int i : {50, 120, 199, 0}) {
        // The same root, the window around another cell.
        cell* keep = focus;
        focus = chain[static_cast<size_t>(i)];
        frames("around cell " + std::to_string(i), start);
        focus = keep;
    }
    EXPECT_GT(indexed, 10);
}

// A save marks the cells it writes, which the order's marks were: the
// frame after it takes the order back instead of walking, and the cells
// the save did not write (reached backwards only) keep their marks.
TEST_F(IndexedView, TheFrameAfterASaveDoesNotWalk) {
    tw::test::ScratchDir dir;
    const std::vector<cell*> g = tw::test::grid_board(30, 30);
    cell* behind = add(-100, 0, BOO);  // reached from start backwards only
    link_cells(behind, start);
    focus = current = g[15 * 30 + 15];
    make_twins();
    frames("before");
    const int32_t kept = behind->id;
    for (int save_number = 0; save_number < 3; save_number++) {
        SCOPED_TRACE("save " + std::to_string(save_number));
        tw::test::printed_by([] { ASSERT_TRUE(save("level.csv")); });
        // The walk's twin carries what the save wrote on A's cells.
        for (auto& [c, t] : twin)
            if (c->id == 60001) t->id = 60001;
        frames("saved");
        EXPECT_EQ(behind->id, kept) << "the frame after the save walked";
    }
}

TEST_F(IndexedView, LoadUndoneAndRedone) {
    // A load replaces every cell but the start, so here the walk's frame is
    // drawn on the same board after the editor's two (the first right after
    // the change, the second from the index); a walk finding no cell with
    // the coming stamp draws the same whatever stamp it starts from. A last
    // frame leaves the index made for the next change to outdate.
    tw::test::ScratchDir dir;
    cell* a = add(100, 0, BLUE);
    link_cells(start, a);
    link_cells(a, add(100, 100, RED));
    tw::test::write_file("level.csv",
                         "1,0,0,0,0[2,3,]\n2,1,100,0,1[4,]\n3,2,0,100,0[4,1,]\n4,3,100,100,0[2,]\n5,7,-100,0,0[1,]\n");
    Canvas second;
    imgs second_digits = second.solid_set(10, 1);
    auto check = [&](const std::string& step) {
        SCOPED_TRACE(step);
        const int64_t x = current->coord_x, y = current->coord_y, zoom = 200;
        auto view = [&](Canvas& c, imgs set) {
            c.clear();
            digits = set;
            draw_board_view(c.renderer(), x - zoom, x + zoom, y - zoom, y + zoom, current, current, zoom);
        };
        view(*a_canvas, a_digits);
        view(second, second_digits);
        b_canvas->clear();
        digits = b_digits;
        draw_board_walk(b_canvas->renderer(), x - zoom, x + zoom, y - zoom, y + zoom, current, current, zoom);
        EXPECT_EQ(differing_pixels(*a_canvas, *b_canvas), 0);
        EXPECT_EQ(differing_pixels(second, *b_canvas), 0);
        view(*a_canvas, a_digits);
        digits = {0, nullptr};
    };
    check("before");
    tw::test::printed_by([] { ASSERT_TRUE(command_load("level.csv")); });
    check("loaded");
    current = start->next_2;
    check("focus on a loaded cell");
    ASSERT_NE(history_undo(), nullptr);
    check("load undone");
    ASSERT_NE(history_redo(), nullptr);
    check("load redone");
    EXPECT_EQ(check_board(nullptr), "");
}

TEST(ViewDeathTest, NullBoardEndsTheProgram) {
    Canvas canvas;
    EXPECT_EXIT(draw_board(canvas.renderer(), -200, 200, -200, 200, nullptr), ExitedWithCode(1),
                ::testing::StrEq("ERROR : cannot draw NULL cell\n"));
}

// ---------------------------------------------------------------- glyph images

namespace {

std::vector<std::string> glyph_files() {
    std::vector<std::string> files;
    for (char c = '0'; c <= '9'; c++) files.push_back(std::string("res/digits/digit-") + c + ".bmp");
    for (char c = 'a'; c <= 'z'; c++) files.push_back(std::string("res/letters/letter-") + c + ".bmp");
    return files;
}

}  // namespace

TEST(GlyphImages, LightOnDarkOutlineOverTransparency) {
    std::vector<std::vector<uint32_t>> seen;
    for (const std::string& f : glyph_files()) {
        SCOPED_TRACE(f);
        SDL_Surface* loaded = SDL_LoadBMP((std::string(TW_SOURCE_DIR) + "/" + f).c_str());
        ASSERT_NE(loaded, nullptr) << SDL_GetError();
        EXPECT_NE(loaded->format->Amask, 0u) << "no alpha channel";
        SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
        SDL_FreeSurface(loaded);
        ASSERT_NE(s, nullptr);
        int light = 0, dark = 0, clear = 0, other = 0;
        std::vector<uint32_t> px;
        for (int y = 0; y < s->h; y++)
            for (int x = 0; x < s->w; x++) {
                uint32_t v = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch)[x];
                px.push_back(v);
                uint8_t r, g, b, a;
                SDL_GetRGBA(v, s->format, &r, &g, &b, &a);
                if (a == 0)
                    clear++;
                else if (a == 255 && r >= 200 && g >= 200 && b >= 200)
                    light++;
                else if (a == 255 && r <= 60 && g <= 60 && b <= 60)
                    dark++;
                else
                    other++;
            }
        uint8_t r, g, b, a;
        SDL_GetRGBA(px[0], s->format, &r, &g, &b, &a);
        EXPECT_EQ(a, 0) << "corner is not transparent";
        EXPECT_GT(light, 20);
        EXPECT_GT(dark, light / 2);
        EXPECT_GT(clear, (s->w * s->h) / 3);
        EXPECT_EQ(other, 0);
        EXPECT_GE(s->h * 5, s->w * 6) << "glyphs are taller than wide";
        for (size_t i = 0; i < seen.size(); i++) EXPECT_NE(seen[i], px) << "same image as glyph " << i;
        seen.push_back(px);
        SDL_FreeSurface(s);
    }
}

TEST(GlyphImages, ImportedGlyphsLetTheBackgroundThrough) {
    auto old = std::filesystem::current_path();
    std::filesystem::current_path(TW_SOURCE_DIR);
    Canvas canvas;
    import_digits(canvas.renderer());
    import_letters(canvas.renderer());
    std::filesystem::current_path(old);
    ASSERT_EQ(digits.len, 10);
    ASSERT_EQ(letters.len, 26);
    for (int i = 0; i < 10; i++) EXPECT_NE(digits.arr[i], nullptr) << "digit " << i;
    for (int i = 0; i < 26; i++) EXPECT_NE(letters.arr[i], nullptr) << "letter " << char('a' + i);

    // Over a yellow line, as the slot labels are drawn.
    placeRectToRenderer(canvas.renderer(), 100, 100, 300, 100, 255, 255, 0, 255);
    drawDigitToRenderer(canvas.renderer(), digits, 8, 110, 110, 25, 35);
    drawStringToRenderer(canvas.renderer(), letters, "ok", 200, 110, 37, 52);
    for (int x0 : {110, 200, 237}) {
        int w = x0 == 110 ? 25 : 37, h = x0 == 110 ? 35 : 52;
        SCOPED_TRACE("glyph at x " + std::to_string(x0));
        EXPECT_EQ(canvas.at(x0, 110), kYellow);  // transparent corner
        EXPECT_GT(canvas.count(kWhite, x0, 110, w, h), 20);
        EXPECT_GT(canvas.count({16, 16, 16}, x0, 110, w, h), 20);
        EXPECT_GT(canvas.count(kYellow, x0, 110, w, h), w * h / 3);
    }
    free_digits(digits);
    free_digits(letters);
    digits = letters = {0, nullptr};
}

TEST(GlyphImages, KeptAtTheirDrawnSizeSamePixelsAsScaledEachCopy) {
    // The real glyphs over stripes, inside the target and across each edge,
    // at the board's label size, the overlays' size, their own and others;
    // drawn twice so the second copy comes from the kept glyph.
    auto old = std::filesystem::current_path();
    std::filesystem::current_path(TW_SOURCE_DIR);
    Canvas canvas[2];
    imgs sets[2][2];
    for (int i = 0; i < 2; i++) {
        import_digits(canvas[i].renderer());
        import_letters(canvas[i].renderer());
        sets[i][0] = digits;
        sets[i][1] = letters;
    }
    std::filesystem::current_path(old);
    const int sizes[][2] = {{25, 35}, {37, 52}, {28, 40}, {13, 17}, {61, 90}, {1, 1}};
    const int places[][2] = {{100, 100}, {-10, 300}, {1190, 300}, {500, -20}, {500, 785}, {-5, -7}, {1195, 795}, {-40, 10}};
    for (int i = 0; i < 2; i++) {
        scaled_glyphs_enabled = i == 0;
        SDL_Renderer* r = canvas[i].renderer();
        for (int x = 0; x < __width__; x += 40) placeRectToRenderer(r, x, 0, 20, __height__, 255, 255, 0, 255);
        for (int pass = 0; pass < 2; pass++)
            for (size_t s = 0; s < std::size(sizes); s++)
                for (const auto& p : places) {
                    int w = sizes[s][0], h = sizes[s][1];
                    int x = p[0] + static_cast<int>(s) * 60 * (p[0] < 600 ? 1 : -1), y = p[1];
                    drawDigitToRenderer(r, sets[i][0], static_cast<int>(s + pass) % 10, x, y + pass * 3, w, h);
                    drawCharToRenderer(r, sets[i][1], static_cast<char>('a' + (s * 5 + pass) % 26), x + 3, y + 400, w, h);
                }
    }
    scaled_glyphs_enabled = true;
    EXPECT_EQ(differing_pixels(canvas[0], canvas[1]), 0);
    for (int i = 0; i < 2; i++) {
        free_digits(sets[i][0]);
        free_digits(sets[i][1]);
    }
    digits = letters = {0, nullptr};
}
