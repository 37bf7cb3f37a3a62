// levelcheck.hpp -- what `check` reports of a level text: the loader's own
// problems and, for a text that loads, what a designer wants to know about
// the board it makes (cells the next save drops, dead ends, no start cell
// where play begins, two cells on one place, types that are none, a star
// allowed where the game allows none, numbers the next save changes, links
// the loader makes one way only: every complaint the loader makes while it
// links is one of these).
#pragma once

#include <cstddef>
#include <functional>

#include "levelparse.hpp"

namespace tw {

// Hands each problem of the text to `report` as it is found, in line order
// (the loader's own first where both speak of one line), a refusal last:
// the report is never whole in memory (the text is read twice when the
// loader has something to say). Returns whether the loader takes the
// text. May throw std::bad_alloc, after the problems reported so far.
bool check_text(const unsigned char* data, size_t size, const std::function<void(const level_problem&)>& report);

}  // namespace tw
