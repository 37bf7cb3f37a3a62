// overlays.hpp -- what the editor draws over the board: the mode's name and
// prompt, the two menus of adding mode, the number being typed, and the key
// help, whose table `--help` prints too.
#pragma once

#include <SDL2/SDL.h>

#include <cstddef>
#include <cstdio>

namespace tw {

// Draws this frame's mode texts with the glyph sets: adding (name, prompt,
// menu, entry buffer), else linking (name, prompt), else an armed removal's
// prompt, else nothing.
void draw_overlays(SDL_Renderer* renderer);
// Draws the menu of the cell types (row i for the number i) in the right
// column.
void draw_types(SDL_Renderer* renderer);
// Draws the menu of the four screen directions (north, east, south, west).
void draw_directions(SDL_Renderer* renderer);

// One row of the key help: the keys and what they do. The window shows it
// in lower case, each character without a glyph as a space.
struct key_help_row {
    const char* keys;
    const char* what;
};
extern const key_help_row key_help[];
extern const size_t key_help_rows;

// Draws the key help over everything else, as F1 shows it: the table under
// "keys" in glyph text 20 wide and 28 high on a dark panel.
void draw_help(SDL_Renderer* renderer);
// Writes the key help to `out` as the usage text lists it: "Keys:", then a
// row per line, the keys in a column of their own.
void print_key_help(FILE* out);

}  // namespace tw
