// commands.hpp -- every change of the board, as a command the history can
// undo. Each changes the board, records in the history how to undo it, and
// returns whether it changed anything; a command that changes nothing
// records nothing. Keys, tools and tests all change the board through these.
#pragma once

#include <cstdint>

#include "board.hpp"

namespace tw {

// A cell of `cell_type` one grid step from `current` in direction `dir`
// ('n', 'e', 's', 'w'), linked as its first free successor. False, nothing
// created or recorded, for an invalid direction, no focus, or a focus with
// four successors (said on standard error as a full link slot is).
bool command_add(int32_t cell_type, char dir);
// Links `parent` to `child` as link_cells does. False when both ends are full.
bool command_link(cell* parent, cell* child);
// Removes `current` as destroy_cell does; the cell stays parked for the undo.
// False when the removal is refused.
bool command_remove();
// Steps `current`'s type on by one, back to 0 after the last type.
bool command_change_type();
// Replaces the board with a level file's; the board before stays in the
// history, and the loaded one is the saved point. False, board unchanged,
// when the load is refused.
bool command_load(const char* filename);

// The designer's edits. None moves the focus; each reports false, and
// records nothing, when it would change nothing.

// Moves `cl` to (x, y). With `join`, a move of the same cell recorded just
// before, and nothing after it, takes this one in: one undo for the lot.
bool command_move(cell* cl, int32_t x, int32_t y, bool join);
// Cuts one link from `parent` to `child` with unlink_cells: the first slot
// at each end that holds it, one side alone for a one-sided link. False,
// nothing printed, when neither end records such a link.
bool command_unlink(cell* parent, cell* child);
// Gives `cl` the type `cell_type`; its star flag stays as it was.
bool command_set_type(cell* cl, int32_t cell_type);
// Allows a star on `cl`, or forbids it, whatever its type.
bool command_toggle_star(cell* cl);
// Puts a new cell of `cell_type` into the link held by `parent`'s successor
// slot `slot` (1..4): parent -> new -> the old successor, in the slots the
// old link held at both ends. The new cell is half way between the two when
// no cell is there, else at the nearest free point of the 100-unit grid;
// numbered and flagged as adding does. False for an empty or invalid slot.
bool command_insert(cell* parent, int slot, int32_t cell_type);
// Where command_insert puts the cell between `a` and `b`.
void insertion_point(const cell* a, const cell* b, int32_t* x, int32_t* y);

}  // namespace tw
