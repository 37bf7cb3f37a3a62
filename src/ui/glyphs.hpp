// glyphs.hpp -- text drawn from bitmap glyphs: the digit and letter sets
// loaded at start-up, each glyph copied scaled to the cell the caller
// gives, and the glyphs kept at the sizes they are drawn.
#pragma once

#include <SDL2/SDL.h>

#include "consts.hpp"

namespace tw {

// The digit glyph set (index = digit value) and the letter set (index =
// letter - 'a'); empty until loaded.
extern imgs digits;
extern imgs letters;

// Load the ten digit images and the 26 letter images (from the working
// directory, else the installed data) as textures of `renderer` into
// `digits` and `letters`. A missing or unreadable image, or one that is no
// regular file (refused at once, never waited on), leaves its glyph null
// (blank) and a warning on standard error; loading goes on.
void import_digits(SDL_Renderer* renderer);
void import_letters(SDL_Renderer* renderer);
// Releases a glyph set's textures, the glyphs kept scaled from them and its
// array (either set).
void free_digits(imgs set);
// Releases every glyph kept scaled for `renderer`. Whoever destroys a
// renderer, or glyph textures other than through free_digits, calls it
// first.
void drop_scaled_glyphs(SDL_Renderer* renderer);
// When set (the default), a glyph that SDL's software renderer draws at a
// size other than its own is scaled once per size and kept (other
// renderers scale each copy); when cleared, every copy scales anew (the
// reference for tests and benchmarks).
extern bool scaled_glyphs_enabled;

// Copies digit glyph `digit` onto (X, Y, W, H). A digit outside 0..9 ends
// the program: "Illegal digit : '%d'." on standard error, status 1.
void drawDigitToRenderer(SDL_Renderer* renderer, imgs set, int digit, int X, int Y, int W, int H);
// Copies the glyph of letter `c` onto (X, Y, W, H); anything but 'a'..'z'
// draws nothing.
void drawCharToRenderer(SDL_Renderer* renderer, imgs set, char c, int X, int Y, int W, int H);
// Draws the zero-terminated `s` one cell of W per character from X; a
// character without a glyph leaves its cell empty.
void drawStringToRenderer(SDL_Renderer* renderer, imgs set, const char* s, int X, int Y, int W, int H);
// Draws the decimal digits of `n` to the right of X, W - Woffset apart, the
// most significant at X + (W - Woffset); 0 is one glyph at X + W. A
// negative `n` reaches the illegal-digit end.
void drawNumberToRenderer(SDL_Renderer* renderer, imgs set, int n, int X, int Y, int W, int H, int Woffset);

}  // namespace tw
