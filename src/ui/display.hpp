// display.hpp -- drawing: primitives, glyph text and the board view.
//
// Globals:
//   digits   the digit glyph set, index = digit value
//   letters  the letter glyph set, index = letter - 'a'
//   reference_lines  draw every line square by square (tests, benchmarks)
//   scaled_glyphs_enabled  keep glyphs scaled to their drawn sizes (default)
//   fills    counts of the rectangles filled (tests, benchmarks)
//
// Functions:
//   resetRenderer updateRenderer                 frame clear and present
//   drawRectToRenderer placeRectToRenderer       filled rectangles
//   drawLineWithThicc drawLineWithThiccGradient  thick tapered lines
//   drawLineWithThiccGradient64                  the same for 64-bit ends
//   drawLineWithThiccGradientReference thicc_squares thicc_gradient_squares
//                                                the square-by-square reference
//   import_digits import_letters free_digits     glyph sets
//   drop_scaled_glyphs                           glyphs kept at their drawn sizes
//   drawDigitToRenderer drawCharToRenderer drawStringToRenderer
//   drawNumberToRenderer                         glyph text
//   draw_board_view                              the board view of a given window,
//                                                focus and zoom, from an index
//   draw_board_walk view_mark                    the same walking every cell
//                                                (the reference), the marks
//   draw_board draw_cell cell_colors             the board view
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <vector>

#include "consts.hpp"

namespace tw {

extern imgs digits;
extern imgs letters;

void resetRenderer(SDL_Renderer* renderer);
void updateRenderer(SDL_Renderer* renderer);

void drawRectToRenderer(SDL_Renderer* renderer, const SDL_Rect* rect, int R, int G, int B, int A);
void placeRectToRenderer(SDL_Renderer* renderer, int X, int Y, int W, int H, int R, int G, int B, int A);
void drawLineWithThicc(SDL_Renderer* renderer, int width, int x1, int x2, int y1, int y2, int R, int G, int B,
                       int A);
void drawLineWithThiccGradient(SDL_Renderer* renderer, int start_width, int end_width, int x1, int x2, int y1,
                               int y2, int R, int G, int B, int A);
// The same for ends anywhere in 64 bits: the board view's far successors.
void drawLineWithThiccGradient64(SDL_Renderer* renderer, int start_width, int end_width, int64_t x1, int64_t x2,
                                 int64_t y1, int64_t y2, int R, int G, int B, int A);
// One SDL_RenderFillRect per square: what the faster drawing above must match
// pixel for pixel (it fills the squares' union when overdraw cannot show).
void drawLineWithThiccGradientReference(SDL_Renderer* renderer, int start_width, int end_width, int64_t x1,
                                        int64_t x2, int64_t y1, int64_t y2, int R, int G, int B, int A);
// The squares the two line operations stamp, in drawing order, for a target
// of bw x bh pixels (which bounds what a line too long for 32-bit squares
// stamps: only its part over the target).
std::vector<SDL_Rect> thicc_squares(int width, int64_t x1, int64_t x2, int64_t y1, int64_t y2, int bw = __width__,
                                    int bh = __height__);
std::vector<SDL_Rect> thicc_gradient_squares(int start_width, int end_width, int64_t x1, int64_t x2, int64_t y1,
                                             int64_t y2, int bw = __width__, int bh = __height__);

// When set, every line is drawn square by square (benchmarks and tests).
extern bool reference_lines;

// What the filling primitives hand to the renderer while `enabled`: the
// rectangles, and their pixels inside the target (tests and benchmarks).
struct fill_counter {
    bool enabled;
    uint64_t rects;
    uint64_t pixels;
};
extern fill_counter fills;

void import_digits(SDL_Renderer* renderer);
void import_letters(SDL_Renderer* renderer);
void free_digits(imgs set);
// A glyph drawn at a size other than its own is scaled once per size and
// kept; free_digits drops a set's scaled glyphs. Whoever destroys a renderer
// or glyph textures by other means drops the renderer's first.
void drop_scaled_glyphs(SDL_Renderer* renderer);
// When cleared, every copy scales anew (the reference for tests, benchmarks).
extern bool scaled_glyphs_enabled;

void drawDigitToRenderer(SDL_Renderer* renderer, imgs set, int digit, int X, int Y, int W, int H);
void drawCharToRenderer(SDL_Renderer* renderer, imgs set, char c, int X, int Y, int W, int H);
void drawStringToRenderer(SDL_Renderer* renderer, imgs set, const char* s, int X, int Y, int W, int H);
void drawNumberToRenderer(SDL_Renderer* renderer, imgs set, int n, int X, int Y, int W, int H, int Woffset);

// The board view: everything reachable from `root`, seen through the window
// [xmin, xmax] x [ymin, ymax]. `focus` (may be null) gets the white frame,
// `zoom` (the half-extent the window stands for; below 1 counts as 1) sets
// the sizes of squares and lines. What the editor and the tools draw.
//
// The window's bounds are 64-bit so a window around a cell near the end of
// the 32-bit range needs no clamping.
//
// A frame draws what it shows, in the order of the depth-first walk from
// the root: the walk's order is kept from the last frame that walked (the
// first from a root, or after the board's revision moved), and later frames
// find their visible cells by place. Those frames leave the cells' marks as
// they are and keep the stamp they stand for aside (see view_mark).
void draw_board_view(SDL_Renderer* renderer, int64_t xmin, int64_t xmax, int64_t ymin, int64_t ymax, cell* root,
                     const cell* focus, int32_t zoom);
// The same frame by walking and stamping every reachable cell, as the
// board view is defined: what draw_board_view must match pixel for pixel.
void draw_board_walk(SDL_Renderer* renderer, int64_t xmin, int64_t xmax, int64_t ymin, int64_t ymax, cell* root,
                     const cell* focus, int32_t zoom);
// A cell's traversal mark as the board view reads it: its `id`, or the
// stamp that the mark of an indexed frame's generation stands for.
int32_t view_mark(const cell* cl);
// The walk with the board's focus `current` and the zoom of the window's
// half-width (the editor's window is the focus +- its zoom).
void draw_board(SDL_Renderer* renderer, int64_t xmin, int64_t xmax, int64_t ymin, int64_t ymax, cell* one_cell);
void draw_cell(SDL_Renderer* renderer, int64_t xmin, int64_t xmax, int64_t ymin, int64_t ymax, cell* cl, int draw_id);
uint32_t cell_colors(const cell* cl);

// A square the board view drew: a cell's own, or the focus frame behind it.
struct drawn_square {
    const cell* cl;
    SDL_Rect rect;
};
// While set, every square the board view draws is appended here in drawing
// order (the mouse's record of what is on top where).
extern std::vector<drawn_square>* drawn_squares;

}  // namespace tw
