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

}  // namespace tw
