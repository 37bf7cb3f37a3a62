// boardrecords.hpp -- a board as plain records, the step both interchange
// formats (JSON, Tiled maps) share: out of the board, the cells a save
// writes, numbered by their lines, with their successor slots and the
// predecessors a load of that file gives; back in, records checked and
// turned into the level text the loader reads, and a big input's records
// read in pieces put together.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "levelformat.hpp"
#include "levelparse.hpp"
#include "levelwrite.hpp"
#include "parallel.hpp"

namespace tw {

// One cell. Numbers name cells; 0 is an empty slot.
struct cell_record {
    int32_t number = 0;
    int32_t type = 0;
    int32_t x = 0, y = 0;
    bool star_allowed = false;
    int32_t next[4] = {0, 0, 0, 0};  // successors by slot, holes kept
    int32_t prev[4] = {0, 0, 0, 0};  // predecessors after a load, in slot order
    size_t at = 0;  // read in: where the cell starts in the input, for messages
};

// A cell read in whose type name is not its type's: its place in the
// records and the name it was given.
struct misnamed_cell {
    size_t index;
    std::string name;
};

struct board_records {
    int32_t start = 1;  // the start cell's number
    size_t start_at = 0;
    std::vector<cell_record> cells;
    std::vector<misnamed_cell> misnamed;
};

// Notes in records->misnamed that the last cell was given `name` when that
// is not the name of its type.
void note_type_name(board_records* records, std::string_view name);

// Something wrong with an input, at a byte offset of it (`no_offset` when
// the library could not say where).
struct input_problem {
    static constexpr size_t no_offset = SIZE_MAX;
    size_t at = no_offset;
    std::string message;
    problem_severity severity = problem_severity::error;
};

// The records of the cells the next save writes, in its order: number k is
// the cell on line k, successors by slot with their holes, predecessors
// (unless `predecessors` is false: then all 0) as a load of that file
// rebuilds them (each cell's first four in file order). Renumbers the board
// and marks the cells as a save does; nothing else of the board changes.
// Throws std::runtime_error when a link leaves the board (its invariants
// rule that out), std::bad_alloc when memory runs out.
board_records saved_records(bool predecessors = true);

// "start", "blue", ... "item_shop" for the types 0..10; null for any other.
const char* type_name(int32_t type);

// Checks the records read from an input and writes into *text the level
// text the loader reads: the start cell's line first, then every other cell
// in the order given, each successor by its line (holes close up, as a save
// writes them). Errors: a number not from 1, a number given twice, a start
// or a successor or predecessor naming no cell. Warnings: a type name that
// is not the type's, a cell the save will drop (not reached from the start
// along successors). Returns false, *text untouched, when there is an error.
bool level_text_from_records(const board_records& records, std::string* text, std::vector<input_problem>* problems);

// Room for a text of `size` bytes, from a caller's `context`; null when
// there is none.
using text_room = char* (*)(void* context, size_t size);
// The same, the text written into the room `room` gives, once, when there
// is no error; *size is its length. Throws std::bad_alloc when the room
// cannot be had.
bool level_text_from_records(const board_records& records, text_room room, void* context, size_t* size,
                             std::vector<input_problem>* problems);

// Text written at a pointer into a buffer the caller made big enough.
struct text_cursor_out {
    char* p;
    void put(std::string_view s) {
        std::memcpy(p, s.data(), s.size());
        p += s.size();
    }
    void put(int64_t v) { p = std::to_chars(p, p + 20, v).ptr; }
};

// One interchange format's writer: the text before the cells, the cells
// [from, to) written at a cursor (at most max_cell_bytes each), the text
// after them.
struct board_writer {
    void (*head)(const board_records& records, std::string* out);
    void (*cells)(const board_records& records, size_t from, size_t to, text_cursor_out* out);
    void (*tail)(const board_records& records, std::string* out);
    size_t max_cell_bytes;
};

// Formats the records with `w`, a big board's cells by several threads a
// round at a time, each round handed to `write` (in order, on a thread of
// its own) while the next is made. Returns whether every block was
// taken. May throw std::bad_alloc.
bool write_board(const board_records& records, const board_writer& w, text_writer write, void* context);
// The same into a string.
void format_board(const board_records& records, const board_writer& w, std::string* out);

// Reads an input in `count` pieces on `parts` threads: read(first, last,
// pieces) reads pieces [first, last) into pieces[first..last), each thread
// a run of them, while one more thread makes room in out->cells for
// guess() cells. Then puts the pieces' cells (and their misnamed notes)
// into *out in order, its start left as it was. Returns false, *out's
// cells and notes unspecified, when a read throws; throws std::bad_alloc
// when the room cannot be had.
template <class Read, class Guess>
bool gather_pieces(size_t count, size_t parts, Read read, Guess guess, board_records* out) {
    std::vector<board_records> pieces(count);
    std::vector<char> failed(parts, 0);
    for_parts(parts + 1, [&](size_t k) {
        if (k == parts) {
            // Cells made here are made by this thread alone, not on the
            // readers' time; their first touch of the memory too.
            try {
                out->cells.resize(guess());
            } catch (const std::bad_alloc&) {
                out->cells.clear();
            }
            return;
        }
        const auto [first, last] = part_range(count, parts, k);
        try {
            read(first, last, pieces.data());
        } catch (...) {
            failed[k] = 1;
        }
    });
    for (char f : failed)
        if (f) {
            std::vector<cell_record>().swap(out->cells);
            return false;
        }
    std::vector<size_t> starts(count + 1, 0);
    for (size_t i = 0; i < count; i++) starts[i + 1] = starts[i] + pieces[i].cells.size();
    out->cells.resize(starts.back());
    for_parts(parts, [&](size_t k) {
        const auto [first, last] = part_range(count, parts, k);
        for (size_t i = first; i < last; i++) {
            std::copy(pieces[i].cells.begin(), pieces[i].cells.end(),
                      out->cells.begin() + static_cast<std::ptrdiff_t>(starts[i]));
            std::vector<cell_record>().swap(pieces[i].cells);
        }
    });
    out->misnamed.clear();
    for (size_t i = 0; i < count; i++)
        for (misnamed_cell& m : pieces[i].misnamed) out->misnamed.push_back({m.index + starts[i], std::move(m.name)});
    return true;
}

// How many lines the text [data, end) starts: a guess at the cells of a
// list written one cell a line.
size_t lines_in(const unsigned char* data, const unsigned char* end);

// Line numbers of byte offsets in a text, from 1.
class line_finder {
  public:
    line_finder(const void* data, size_t size);
    // 0 for input_problem::no_offset.
    int64_t line_of(size_t offset);

  private:
    std::string_view text_;
    std::vector<size_t> newlines_;
    bool indexed_ = false;
};

}  // namespace tw
