// cellfacts.hpp -- what the window tells about a cell and a file name
// without changing anything: the number the next save gives a cell, its
// links counted, and bytes made fit to show.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "consts.hpp"

namespace tw {

// The line the next save writes `cl` on (its number in that file), 0 when
// the save leaves it out (not reached from `start` along successors). The
// numbering is worked out once per board revision and kept.
int32_t save_number(const cell* cl);
// How many successor (`next`) or predecessor slots of `cl` hold a cell.
int link_count(const cell* cl, bool next);
// `bytes` as text to show: valid UTF-8 stays, every other byte and every
// control character becomes "\xNN".
std::string shown_text(std::string_view bytes);

}  // namespace tw
