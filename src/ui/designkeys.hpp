// designkeys.hpp -- the designer's keys: the arrows move the focused cell,
// "o" flips its star flag, and five modes that, like adding and linking,
// are finished with Space: "u" unlinks (parent, Space, child, Space), "t"
// sets the type by number, "g" goes to the cell of a line of the next save,
// "f" finds the next cell of a type, "i" puts a new cell into a link. The
// editor's key handler hands every press here first; the overlays draw
// these modes from the state kept here.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>

#include "consts.hpp"

namespace tw {

enum class design_mode : uint8_t { none, unlink, set_type, go_to, find, insert };

// The designer's mode state, apart from the adding and linking state (the
// two sides exclude each other: neither's mode keys start while the other's
// mode is active).
extern design_mode designMode;
extern int32_t designPhase;     // unlink: 0 parent, 1 child; insert: 0 type, 1 link
extern int32_t designBuffer;    // the number being typed, never negative
extern int32_t designType;      // insert: the type chosen in phase 0
extern cell* unlinkParent;      // unlink: the parent chosen; null once off the board

enum class design_press : uint8_t {
    not_mine,   // the editor acts on it as it always has
    taken,      // the designer's key, done
    cancelled,  // Tab ended a designer mode: the editor cancels as its Tab does
};

// One key press, after the removal bookkeeping. `other_mode`: adding or
// linking is active (the designer's modes do not start then). Keys it
// leaves alone ("e", "r", "s", "q", zoom, digits while unlinking, ...) act
// as they always do. `mod` (SDL's KMOD_ bits) only tells undo and redo,
// which end a designer mode first, from plain "z" and "y".
design_press design_key(SDL_Keycode sym, uint16_t mod, bool other_mode);

// A parent taken off the board (removed, undone, loaded over) is never
// unlinked from: unlinking goes back to choosing one. Each press and each
// overlay asks first.
void forget_gone_parent();

// The cell the designer's state holds on to (the unlinking parent), for
// the board invariant check; null when there is none or it has left the
// board (then it is forgotten, as forget_gone_parent does).
cell* design_pending();

// The designer's state as at start-up.
void reset_design();

// Unlinks `parent` from `child` as the "u" mode's last Space does; when
// there is no such link it says so on standard error and returns false.
bool design_unlink(cell* parent, cell* child);

// A mouse drag moved a cell: the next arrow press starts its own undo entry.
void end_arrow_run();

}  // namespace tw
