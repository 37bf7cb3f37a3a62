// entry.hpp -- the record of one command of the board, and how it is undone,
// redone and let go. The history keeps these; the commands make them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "board.hpp"
#include "consts.hpp"

namespace tw {

enum class command_kind : uint8_t { add, link, remove, change_type, load, move, unlink, set_type, star, insert };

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
    // move: the cell (target) from (x_before, y_before) to (x_after, y_after).
    // unlink: parent_slot and child_slot are the slots cleared, 0 for none.
    // set_type: as change_type. star: target's star_allowed is flipped.
    // insert: target is the new cell put into the link from parent (its
    // next slot parent_slot) to `other` (whose prev slot child_slot held
    // the parent, 0 when that link was one-sided).
    int32_t x_before = 0, y_before = 0, x_after = 0, y_after = 0;
    cell* other = nullptr;
    std::array<cell*, 8> own{};    // remove: prev_1..4, next_1..4 of the removed cell
    std::vector<slot_ref> cleared;  // remove: other cells' slots that held it
    int32_t loaded_at = -1;         // remove: its entry in the load index
    std::unique_ptr<parked_board> board;  // load
    bool replaced_unsaved = false;        // load: the board it replaced had unsaved changes
    size_t cost = 0;                // bytes, for the history's budget
};

// Takes the board back to before the entry (it must be the newest done one).
void undo_entry(command_entry& e);
// Takes the board on to after the entry (it must be the oldest undone one).
void redo_entry(command_entry& e);
// Releases the cells the entry keeps off the board; the entry is spent.
void discard_entry(command_entry& e);
// "add cell", "link cells", "remove cell", "change type", "load level",
// "move cell", "unlink cells", "set type", "toggle star", "insert cell".
const char* entry_name(const command_entry& e);

// An entry of `kind` with the focus and the numbering as they are now, both
// before and after, costing its own size.
command_entry entry_of(command_kind kind);
// Takes the whole board but `start` off into *out, start's slots included;
// the load index goes with it.
void park_board(parked_board* out);
// Puts a parked board back, start's fields and the load index too.
void unpark_board(const parked_board& b);
// Returns `cl`'s position in the last load's index (all_loaded_cells), -1
// when it is not there: the line the load noted in the cell, where the
// index still holds it. No search.
int32_t load_position(const cell* cl);
// Notes now what removals would otherwise find the first time after a
// wholesale change (the links only one end knows of): after a load, or its
// undo or redo, which cost the board's size anyway.
void index_board();
// What a parked board of `cells` cells and a load index of `index` entries
// costs the history, in bytes.
size_t board_cost(size_t cells, int32_t index);

}  // namespace tw
