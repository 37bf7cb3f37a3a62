// boardrecords.hpp -- a board as plain records, the step both interchange
// formats (JSON, Tiled maps) share: out of the board, the cells a save
// writes, numbered by their lines, with their successor slots and the
// predecessors a load of that file gives; back in, records checked and
// turned into the level text the loader reads.
#pragma once

#include <cstddef>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "levelformat.hpp"
#include "levelparse.hpp"
#include "levelwrite.hpp"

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
