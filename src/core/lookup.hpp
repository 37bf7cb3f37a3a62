// lookup.hpp -- finding cells the way a designer names them: by the line the
// next save writes each on (the line `check` reports), and by type in that
// order. Nothing here changes a cell, not even its traversal mark.
#pragma once

#include <cstdint>
#include <vector>

#include "consts.hpp"

namespace tw {

// The cells the next save writes, by line: element 0 is `start` (line 1).
// The save's own walk, pre-order along successor slots 1..4 from `start`.
std::vector<cell*> save_order();

// The first cell of type `cell_type` after `from` in save order, going round
// to line 1 after the last; `from` itself only when it is the one such cell.
// When `from` is not saved, the search begins at line 1. Null when no saved
// cell has that type.
cell* next_of_type(const cell* from, int32_t cell_type);

}  // namespace tw
