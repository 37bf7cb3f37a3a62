// levelcheck.hpp -- what `check` reports of a level text: the loader's own
// problems and, for a text that loads, what a designer wants to know about
// the board it makes (cells the next save drops, dead ends, no start cell
// where play begins, two cells on one place, types that are none, numbers
// the next save changes, links the loader makes one way only: every
// complaint the loader makes while it links is one of these).
#pragma once

#include <cstddef>
#include <vector>

#include "levelparse.hpp"

namespace tw {

// The board's problems by cell number (the line of a file in the saved
// form), in line order. Links are those the loader makes: a line's first
// four successors (the rest are reported by the parse).
std::vector<level_problem> board_problems(const staged_level& level);

// A level text's whole report.
struct check_report {
    bool loads = false;                   // the loader takes it
    std::vector<level_problem> problems;  // in line order; an error last when refused
};

// Parses the text as a load would and, when it loads, adds the board's
// problems. May throw std::bad_alloc.
check_report check_text(const unsigned char* data, size_t size);

}  // namespace tw
