// command.hpp -- every change of the board, as a command the history can undo.
//
// Globals: none.
//
// Functions (each changes the board, records how to undo it, and returns
// whether it changed anything; a command that changes nothing records nothing):
//   command_add          a cell of a type one grid step from `current`
//   command_link         links a parent to a child
//   command_remove       removes `current`
//   command_change_type  steps `current`'s type on by one
//   command_load         replaces the board with a level file's
// For the history:
//   undo_entry redo_entry  take the board back to before / on to after an entry
//   discard_entry          releases what an entry keeps off the board
//   entry_name             "add cell", "link cells", ...
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "board.hpp"
#include "consts.hpp"

namespace tw {

bool command_add(int32_t cell_type, char dir);
bool command_link(cell* parent, cell* child);
bool command_remove();
bool command_change_type();
bool command_load(const char* filename);

enum class command_kind : uint8_t { add, link, remove, change_type, load };

// A whole board off the board: every cell but `start`, the load index that
// went with it, and start's own numbers and slots.
struct parked_board {
    std::vector<cell*> cells;
    cell** index = nullptr;
    int32_t n_loaded = -1;
    cell start_fields{};
};

// One recorded command. `done` tells which side of it the board is on, and
// so which cells the entry keeps parked: an add's cell while undone, a
// removal's cell while done, a load's other board always.
struct command_entry {
    command_kind kind{};
    bool done = true;
    cell* focus_before = nullptr;
    cell* focus_after = nullptr;
    int32_t count_before = 0;  // edit_cell_count
    int32_t count_after = 0;
    cell* target = nullptr;    // add: the new cell; link: the child; remove: the removed cell; type: the cell
    cell* parent = nullptr;    // add, link
    int8_t parent_slot = 0;    // add, link: the parent's next slot taken, 0 for none
    int8_t child_slot = 0;     // link: the child's prev slot taken, 0 for none
    int32_t type_before = 0;   // change_type
    int32_t type_after = 0;
    std::array<cell*, 8> own{};    // remove: prev_1..4, next_1..4 of the removed cell
    std::vector<slot_ref> cleared;  // remove: other cells' slots that held it
    int32_t loaded_at = -1;         // remove: its entry in the load index
    std::unique_ptr<parked_board> board;  // load
    size_t cost = 0;                // bytes, for the history's budget
};

void undo_entry(command_entry& e);
void redo_entry(command_entry& e);
void discard_entry(command_entry& e);
const char* entry_name(const command_entry& e);

}  // namespace tw
