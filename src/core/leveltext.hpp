// leveltext.hpp -- the level text in memory: parsing it into a staged board,
// checking it line by line, and formatting the board into it. No file is
// touched here and nothing of the board changes while a text is parsed.
//
// Types:
//   level_problem  one finding of the checker: line, message, severity
//   level_check    a parse's findings: problems kept, warnings counted
//   staged_line staged_level   a parsed text, ready to install as a board
//   buffered_out   text gathered in memory and handed to a stream in blocks
//   preorder_stack the writer's walk: successor slots 1..4, first arrival
//
// Functions:
//   parse_level    reads a text by the loading rules into a staged board
//   check_level    every problem of a text, for the loader and for tools
//   format_cells   a cell's line and its successors' lines, pre-order
//   format_ordered the lines of cells already put in the writer's order, in blocks
//   format_line echo_text  one cell's line, and its console echo
//
// The loading rules read much that a save never writes. Wherever a line is
// not in the form a save writes ("N,T,X,Y,S[a,b,]\n", plain decimal numbers),
// the parse still follows the rules and adds a warning saying what they read;
// a refusal is an error, the last problem of the list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "consts.hpp"

namespace tw {

enum class problem_severity { warning, error };

struct level_problem {
    int32_t line;  // 1-based; 0 when the problem is the whole text's
    std::string message;
    problem_severity severity;
};

struct level_check {
    std::vector<level_problem> problems;  // warnings in line order, then an error if refused
    int64_t warnings = 0;                 // every warning, also those past the kept ones
    bool refused = false;
};

struct staged_line {
    staged_line() {}  // left as it is: a parse writes every line it reads
    staged_line(int32_t u, int32_t t, int32_t x_, int32_t y_) : unique_id(u), type(t), x(x_), y(y_) {}
    int32_t unique_id, type, x, y;
};

// A parsed text: n cells by line, their star flags, and every line's
// successor numbers (1-based lines), each line's list ended by a 0.
struct staged_level {
    int32_t n = 0;
    std::vector<staged_line> lines;
    std::vector<bool> stars;
    std::vector<int32_t> successors;
};

// Reads `size` bytes by the loading rules into *out. Keeps at most
// `keep_warnings` warnings in check->problems (all are counted). Returns
// false, with the reason as the last problem, when the text is refused:
// no complete line, no line in the saved form at all, a number past 32
// bits, a successor naming no line. May throw std::bad_alloc.
bool parse_level(const unsigned char* data, size_t size, staged_level* out, level_check* check,
                 size_t keep_warnings);

// Every warning and the refusal, if any, of a level text.
std::vector<level_problem> check_level(const void* data, size_t size);

class buffered_out {
  public:
    explicit buffered_out(FILE* stream) : stream_(stream), buf_(new char[capacity]) {}
    ~buffered_out() { flush(); }
    buffered_out(const buffered_out&) = delete;
    buffered_out& operator=(const buffered_out&) = delete;

    void put(const char* s, size_t n);
    void put(char c) {
        if (len_ == capacity) flush();
        buf_[len_++] = c;
    }
    void put_int(int32_t v);
    void flush();

  private:
    static constexpr size_t capacity = size_t{1} << 18;
    FILE* stream_;
    std::unique_ptr<char[]> buf_;
    size_t len_ = 0;
};

// A pre-order walk on a stack of (cell, next slot to try): a board of any
// depth needs no call stack. A slot's cell is tested when the walk gets to
// it, after the slots before it are done, as a recursive call would.
struct preorder_stack {
    std::vector<cell*> cells;
    std::vector<uint8_t> next;
    void push(cell* cl) {
        cells.push_back(cl);
        next.push_back(1);
    }
    bool empty() const { return cells.empty(); }
    // The top cell's next slot whose cell passes `fresh`, or null (and the
    // top is popped) when none is left.
    template <class Fresh>
    cell* advance(Fresh fresh) {
        static cell* cell::* const slots[5] = {nullptr, &cell::next_1, &cell::next_2, &cell::next_3, &cell::next_4};
        cell* top = cells.back();
        for (int k = next.back(); k <= 4; k++) {
            cell* n = top->*slots[k];
            if (n && fresh(n)) {
                next.back() = static_cast<uint8_t>(k + 1);
                return n;
            }
        }
        cells.pop_back();
        next.pop_back();
        return nullptr;
    }
};

// Appends to *text the line of `cl` and of every cell after it in the
// writer's pre-order that still carries `global_id`, marking each written
// with global_id + 1. With `echo`, each line also goes there after
// "saving cell N".
void format_cells(cell* cl, int32_t global_id, std::string* text, FILE* echo);

// The longest line: nine numbers of at most 11 characters and their separators.
constexpr size_t max_line_bytes = 16 * 12;
// Writes `cl`'s line at p (at most max_line_bytes); returns its end.
char* format_line(char* p, const cell* cl);
// "saving cell N", a newline and the line at p, as the save prints them (at
// most max_echo_bytes); returns its end.
constexpr size_t max_echo_bytes = max_line_bytes + 24;
char* echo_text(char* p, const cell* cl, const char* line, size_t n);

// Takes a block of text; false when it could not be written.
using text_writer = bool (*)(void* context, const char* data, size_t size);
// The lines of order[0..count), which must be the cells format_cells would
// write from order[0] with `global_id`, in its order; each is marked with
// global_id + 1. The text goes to `write` in blocks; after a refused block
// the rest is formatted, marked and echoed but not handed on. Returns
// whether every block was written. May throw std::bad_alloc before it
// marks any cell.
bool format_ordered(cell* const* order, size_t count, int32_t global_id, FILE* echo, text_writer write,
                    void* context);

}  // namespace tw
