// assembly.hpp -- building and releasing the global data.
//
// Functions:
//   init_everything     start-up: board, players, items, glyphs, in that order
//   destroy_everything  shutdown: the reverse, and every cell of the board
#pragma once

#include <SDL2/SDL.h>

namespace tw {

void init_everything(SDL_Renderer* renderer);
void destroy_everything();

}  // namespace tw
