// level.hpp -- level files: saving the board to and loading it from text.
//
// Globals:
//   n_loaded          cells read by the last load; -1 before any load
//   all_loaded_cells  the last load's cells by line; index 0 is `start`
//
// Functions:
//   release_load_index  shutdown: frees all_loaded_cells (not the cells)
#pragma once

#include <cstdint>

#include "consts.hpp"

namespace tw {

extern int32_t n_loaded;
extern cell** all_loaded_cells;

void release_load_index();

}  // namespace tw
