// assembly.hpp -- building the global data at start-up and releasing it at
// shutdown, each in its fixed order.
#pragma once

#include <SDL2/SDL.h>

namespace tw {

// Start-up: the empty board, the player table, the item catalogue, the
// glyph sets, in that order, with their console lines. A missing catalogue
// is fatal (status 1).
void init_everything(SDL_Renderer* renderer);

// Shutdown: the players, the catalogue, the glyph sets, the load index, the
// history and every cell of the board, with their console lines.
void destroy_everything();

}  // namespace tw
