// keys.hpp -- the key commands and the editing modes: what each key press
// does to the board, the focus, the modes, the zoom and the level file, and
// the state the overlays show.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>

#include "consts.hpp"
#include "mouse.hpp"

namespace tw {

// The editor's mode state, as the overlays read it.
extern bool isAdding;         // adding mode is active
extern bool isLinking;        // linking mode is active
extern int32_t phase;         // 0: first choice (type / parent), 1: second
extern int32_t editBuffer;    // the number being typed while adding, never negative
extern int32_t editCellType;  // type chosen in adding phase 0
extern int32_t editDirection; // direction chosen in adding phase 1
extern cell* par;             // linking parent; null once that cell is removed
extern cell* chd;             // linking child; null once that cell is removed
extern bool confirmRemove;    // "r" pressed once; a second "r" removes
extern bool cooldownRemove;   // shields confirmRemove for the next press
extern int32_t zoom_factor;   // half-extent of the view window, zoom_min..zoom_max
extern bool showHelp;         // F1: the key help covers the board
extern bool showPanel;        // F4, --panel: the information panel (remembered between runs)
// The file "s" saves to and "q" loads: "level.csv" unless the command line
// named one (then level_named is set).
extern const char* level_path;
extern bool level_named;
// The named level file is there but could not be loaded at start-up: the
// next "s" only says so, and a second one overwrites it. A load by "q" clears it.
extern bool level_unread;

// Takes every pending event off SDL's queue and applies each key press
// through edit_key and each mouse event as mouse.hpp reads it (a click
// through edit_click, the wheel as F3 and F2); a window-close request is
// consumed with no effect. A click made on a picture that no longer shows
// the board ends the drain; it is served first by the next one.
// `*finished` becomes true on the quit command. Returns the key presses
// it served.
int playerEditActions(bool* finished);
// Applies one key press, by SDL key code, with no modifier held: the
// removal bookkeeping, then the key's command. Sets `*finished` on the quit
// command (Tab with no mode active); prints the modes' and the level file's
// progress lines on standard output.
void edit_key(SDL_Keycode sym, bool* finished);
// The same with the modifier state `mod` (SDL's KMOD_ bits), which matters
// only for Ctrl+Z, Ctrl+Y and Ctrl+Shift+Z.
void edit_key(SDL_Keycode sym, uint16_t mod, bool* finished);
// A left click on `target`, a cell of the board: it becomes the focus and,
// in linking mode, the step is confirmed as Space would; it counts as a
// press for the removal confirmation. A cell not on the board changes nothing.
void edit_click(cell* target);
// What the frame drawn now shows: the board's revision, the focus, the zoom.
picture_key picture_now();

}  // namespace tw
