// level.cpp -- level files: saving the board to and loading it from text.
#include "level.hpp"

namespace tw {

int32_t n_loaded = -1;               // cells read by the last load, -1: none yet
cell** all_loaded_cells = nullptr;   // the last load's cells in file order

void release_load_index() {
    delete[] all_loaded_cells;
    all_loaded_cells = nullptr;
}

}  // namespace tw
