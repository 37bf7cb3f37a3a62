// levelparse.hpp -- reading a level text by the loading rules into a staged
// board, with every problem it has, before anything of the board changes.
//
// The loading rules read much that a save never writes. Wherever a line is
// not in the form a save writes, the parse still follows the rules and adds
// a warning saying what they read; a refusal is an error, the last problem
// of the list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "levelformat.hpp"

namespace tw {

enum class problem_severity { warning, error };

// One finding about a level text (or a failure to read or write a file).
struct level_problem {
    int32_t line;  // 1-based; 0 when the problem is the whole text's
    std::string message;
    problem_severity severity;
};

// A parse's findings.
struct level_check {
    std::vector<level_problem> problems;  // warnings in line order, then an error if refused
    int64_t warnings = 0;                 // every warning, also those past the kept ones
    bool refused = false;
    // When set, each warning goes here as it is found (in line order)
    // instead of into `problems`, which then holds only a refusal.
    std::function<void(const level_problem&)> stream;
};

// Makes a vector's new elements without clearing them: a parse writes
// every line it reads, and clearing a big board's lines first would cost a
// pass over them on one thread.
template <class T>
struct uncleared_allocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = uncleared_allocator<U>;
    };
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// A parsed text: n cells by line, and every line's successor numbers
// (1-based lines), each line's list ended by a 0.
struct staged_level {
    int32_t n = 0;
    std::vector<line_fields, uncleared_allocator<line_fields>> lines;
    std::vector<int32_t, uncleared_allocator<int32_t>> successors;
};

// Reads `size` bytes by the loading rules into *out; a big text is read by
// several threads. Keeps at most `keep_warnings` warnings in
// check->problems (all are counted). Returns false, with the reason as the
// last problem, when the text is refused: no complete line, no line in the
// saved form at all, a number past 32 bits, a successor naming no line.
// May throw std::bad_alloc.
bool parse_level(const unsigned char* data, size_t size, staged_level* out, level_check* check,
                 size_t keep_warnings);

// Every warning and the refusal, if any, of a level text: what a load of
// it would report. May throw std::bad_alloc.
std::vector<level_problem> check_level(const void* data, size_t size);

}  // namespace tw
