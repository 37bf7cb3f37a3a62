// history.hpp -- the undo and redo stack of the board's commands.
//
// Globals: none outside; the entries, the saved point and the budget are
// this file's own.
//
// Functions:
//   history_record           takes the entry of a command just done
//   history_undo history_redo  one step back or forth; the step's name, or null
//   history_undoable history_redoable  entries on either side
//   history_cost history_set_budget    bytes held, and the most it may hold
//   board_changed_since_save  whether the board differs from the saved point
//   history_mark_saved        the board as it is now is the saved point
//   clear_history             forgets every entry; the board now is unchanged
//
// A new entry drops whatever could have been redone. Past the budget the
// oldest entries go first; at least the last 1,000 changes of any kind but
// a load always fit.
#pragma once

#include <cstddef>

#include "entry.hpp"

namespace tw {

void history_record(command_entry&& e);
const char* history_undo();
const char* history_redo();
size_t history_undoable();
size_t history_redoable();
size_t history_cost();
size_t history_set_budget(size_t bytes);  // returns the previous budget

// The newest entry, while it is done, nothing can be redone and the board
// it leaves is not the saved point: a command may fold one more step of its
// own into it (successive moves of one cell are one entry) instead of
// recording another. Null otherwise.
command_entry* history_joinable();

bool board_changed_since_save();
void history_mark_saved();
void clear_history();

}  // namespace tw
