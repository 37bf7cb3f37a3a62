// startup.hpp -- the start-up and shutdown sequences: building the global
// data in its fixed order once SDL and the renderer are up, and releasing
// it before they go.
#pragma once

#include <SDL2/SDL.h>

namespace tw {

// Builds the empty board, the player table, the item catalogue and the
// glyph sets (textures of `renderer`), in that order, each after its
// progress line on standard output. A missing catalogue ends the program
// (status 1); a missing glyph image only warns.
void init_everything(SDL_Renderer* renderer);

// Releases the players, the catalogue, the glyph sets, the load index, the
// undo history and every cell of the board, in that order, between its two
// progress lines on standard output.
void destroy_everything();

}  // namespace tw
