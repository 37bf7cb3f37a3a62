// assembly.hpp -- building and releasing the global data, and where the data
// files are read from.
//
// Functions:
//   init_everything     start-up: board, players, items, glyphs, in that order
//   destroy_everything  shutdown: the reverse, and every cell of the board
//   installed_data_dir  the data directory of an installed program, found
//                       from the executable's own location
//   data_path           where a data file named relative to the working
//                       directory is read from
#pragma once

#include <SDL2/SDL.h>

#include <string>

namespace tw {

void init_everything(SDL_Renderer* renderer);
void destroy_everything();

// share/tilewright beside the executable's bin/ (from /proc/self/exe), with
// a trailing slash; empty when the executable's path cannot be read.
const std::string& installed_data_dir();

// `name` ("src/config.txt", "./res/digits/digit-0.bmp") when it exists in
// the working directory, else its copy in the installed data directory when
// that exists, else `name` unchanged.
std::string data_path(const char* name);

}  // namespace tw
