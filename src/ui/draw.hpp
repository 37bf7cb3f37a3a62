// draw.hpp -- the shapes the board view is made of: the frame's clear and
// present, filled rectangles and thick lines (constant or tapering) drawn as
// runs of squares, with a square-by-square reference for tests and a count
// of what was filled.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <vector>

#include "consts.hpp"

namespace tw {

// Clears the whole target to opaque black; the draw colour stays black.
void resetRenderer(SDL_Renderer* renderer);
// Presents the frame.
void updateRenderer(SDL_Renderer* renderer);

// Fill the rectangle `rect` (null: the whole target) or (X, Y, W, H) in the
// colour R, G, B, A, each channel cut to its low 8 bits; the colour stays
// set. SDL's own errors are not reported.
void drawRectToRenderer(SDL_Renderer* renderer, const SDL_Rect* rect, int R, int G, int B, int A);
void placeRectToRenderer(SDL_Renderer* renderer, int X, int Y, int W, int H, int R, int G, int B, int A);

// A line from (x1, y1) to (x2, y2) (both x first) as a run of squares, one
// per pixel of length, of side `width`, or tapering from `start_width` at
// the first end to `end_width` at the second. Only the squares that can
// reach the target are worked out; the pixels are those of every square.
void drawLineWithThicc(SDL_Renderer* renderer, int width, int x1, int x2, int y1, int y2, int R, int G, int B,
                       int A);
void drawLineWithThiccGradient(SDL_Renderer* renderer, int start_width, int end_width, int x1, int x2, int y1,
                               int y2, int R, int G, int B, int A);
// The tapering line for ends anywhere in 64 bits: the board view's far
// successors.
void drawLineWithThiccGradient64(SDL_Renderer* renderer, int start_width, int end_width, int64_t x1, int64_t x2,
                                 int64_t y1, int64_t y2, int R, int G, int B, int A);
// One SDL_RenderFillRect per square: what the faster drawing above must match
// pixel for pixel (it fills the squares' union when overdraw cannot show, by
// rows or columns, or by trapezoids where those cost less than rows).
void drawLineWithThiccGradientReference(SDL_Renderer* renderer, int start_width, int end_width, int64_t x1,
                                        int64_t x2, int64_t y1, int64_t y2, int R, int G, int B, int A);
// Returns the squares the two line operations stamp, in drawing order, for a
// target of bw x bh pixels (which bounds what a line too long for 32-bit
// squares stamps: only its part over the target).
std::vector<SDL_Rect> thicc_squares(int width, int64_t x1, int64_t x2, int64_t y1, int64_t y2, int bw = __width__,
                                    int bh = __height__);
std::vector<SDL_Rect> thicc_gradient_squares(int start_width, int end_width, int64_t x1, int64_t x2, int64_t y1,
                                             int64_t y2, int bw = __width__, int bh = __height__);

// When set, every line is drawn square by square (benchmarks and tests).
extern bool reference_lines;
// When set, opaque lines are filled as the spans of their squares' union,
// as on Mesa's software GL, on every renderer (tests); otherwise, where
// rectangles cost their pixels, as the squares' parts outside the last one.
extern bool span_lines;

// What the filling primitives hand to the renderer while `enabled`: the
// rectangles (a line's trapezoids count one each), and their pixels inside
// the target (tests and benchmarks).
struct fill_counter {
    bool enabled;
    uint64_t rects;
    uint64_t pixels;
};
extern fill_counter fills;

// Sets *w and *h to the size of what `renderer` draws into (its viewport),
// in its own coordinates.
void target_size(SDL_Renderer* renderer, int* w, int* h);

// Returns `d` truncated toward zero, held within +-2^53 so every later sum
// stays exact in doubles and in 64 bits; NaN gives 0 like to_int.
inline int64_t trunc53(double d) {
    constexpr double lim = 9007199254740992.0;  // 2^53
    if (!(d == d)) return 0;
    if (d >= lim) return int64_t{1} << 53;
    if (d <= -lim) return -(int64_t{1} << 53);
    return static_cast<int64_t>(d);
}

}  // namespace tw
