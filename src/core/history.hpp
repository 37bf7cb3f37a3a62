// history.hpp -- the undo and redo stack of the board's commands, and the
// saved point that tells whether the board has unsaved changes. A new entry
// drops whatever could have been redone; past the budget the oldest entries
// go first, and at least the last 1,000 changes of any kind but a load
// always fit.
#pragma once

#include <cstddef>

#include "entry.hpp"

namespace tw {

// Takes the entry of a command just done; what could have been redone is
// dropped, and old entries past the budget. A single entry over the budget
// alone empties the history: that change cannot be undone.
void history_record(command_entry&& e);
// One step back or forth: the board as before the newest done entry, or as
// after the oldest undone one. Returns the step's name ("add cell", ...), or
// null when there is nothing to undo or redo.
const char* history_undo();
const char* history_redo();
// Returns the cell the next redo would remove (its entry a removal), or
// null when that redo is something else or there is none.
const cell* history_redo_removes();
// Returns the entry the next undo would take back when it is a removal
// (the cell, its own links and the slots that held it), or null.
const command_entry* history_undo_removal();
// How many entries can be undone, and redone.
size_t history_undoable();
size_t history_redoable();
// Bytes the entries hold, by their own reckoning.
size_t history_cost();
// Sets the most the entries may hold (dropping the oldest past it); returns
// the previous budget.
size_t history_set_budget(size_t bytes);

// The newest entry, while it is done, nothing can be redone and the board
// it leaves is not the saved point: a command may fold one more step of its
// own into it (successive moves of one cell are one entry) instead of
// recording another. Null otherwise.
command_entry* history_joinable();

// Whether the board differs from the saved point (a save, a load, or the
// start-up board): undoing back to it counts as unchanged.
bool board_changed_since_save();
// The board as it is now is the saved point.
void history_mark_saved();
// For the shutdown, after the board itself was kept: where a load replaced
// a board with unsaved changes that were never saved since, and the history
// still holds it, undoes back to just before that load (the newest such)
// and returns true: the board is then that board, to be kept too. Returns
// false, with the board unchanged, when there is none.
bool history_back_to_unsaved_replaced();
// Forgets every entry, releasing the cells they keep; the board now is the
// saved point. Comes before release_all_cells at shutdown.
void clear_history();

}  // namespace tw
