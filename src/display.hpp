// display.hpp -- drawing: primitives, glyph text and the board view.
//
// Globals:
//   digits   the digit glyph set, index = digit value
//   letters  the letter glyph set, index = letter - 'a'
//
// Functions:
//   resetRenderer updateRenderer                 frame clear and present
//   drawRectToRenderer placeRectToRenderer       filled rectangles
//   drawLineWithThicc drawLineWithThiccGradient  thick tapered lines
//   drawLineWithThiccGradientReference thicc_squares thicc_gradient_squares
//                                                the square-by-square reference
//   import_digits import_letters free_digits     glyph sets
//   drawDigitToRenderer drawCharToRenderer drawStringToRenderer
//   drawNumberToRenderer                         glyph text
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
// One SDL_RenderFillRect per square: what any faster drawing of a tapered
// line must match pixel for pixel.
void drawLineWithThiccGradientReference(SDL_Renderer* renderer, int start_width, int end_width, int x1, int x2,
                                        int y1, int y2, int R, int G, int B, int A);
// The squares the two line operations stamp, in drawing order.
std::vector<SDL_Rect> thicc_squares(int width, int x1, int x2, int y1, int y2);
std::vector<SDL_Rect> thicc_gradient_squares(int start_width, int end_width, int x1, int x2, int y1, int y2);

void import_digits(SDL_Renderer* renderer);
void import_letters(SDL_Renderer* renderer);
void free_digits(imgs set);

void drawDigitToRenderer(SDL_Renderer* renderer, imgs set, int digit, int X, int Y, int W, int H);
void drawCharToRenderer(SDL_Renderer* renderer, imgs set, char c, int X, int Y, int W, int H);
void drawStringToRenderer(SDL_Renderer* renderer, imgs set, const char* s, int X, int Y, int W, int H);
void drawNumberToRenderer(SDL_Renderer* renderer, imgs set, int n, int X, int Y, int W, int H, int Woffset);

void draw_board(SDL_Renderer* renderer, int xmin, int xmax, int ymin, int ymax, cell* one_cell);
void draw_cell(SDL_Renderer* renderer, int xmin, int xmax, int ymin, int ymax, cell* cl, int draw_id);
uint32_t cell_colors(const cell* cl);

}  // namespace tw
