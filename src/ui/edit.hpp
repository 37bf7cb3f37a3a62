// edit.hpp -- the editor: key commands, editing modes, overlays, frame loop.
//
// Globals:
//   isAdding isLinking phase editBuffer editCellType editDirection par chd
//   confirmRemove cooldownRemove zoom_factor showHelp
//
// Functions:
//   edit_main          the frame loop, until the quit command or a quit signal
//   draw_frame         one frame's picture: clear, board view, overlays
//   playerEditActions  drains SDL's event queue through edit_key
//   edit_key           one key press, by SDL key code (and modifier state)
//   draw_overlays      the mode texts, menus and entry buffer of this frame
//   draw_types draw_directions   the two menus of adding mode
//   draw_help          the key help that F1 shows and hides
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>

#include "consts.hpp"

namespace tw {

extern bool isAdding;
extern bool isLinking;
extern int32_t phase;
extern int32_t editBuffer;
extern int32_t editCellType;
extern int32_t editDirection;
extern cell* par;
extern cell* chd;
extern bool confirmRemove;
extern bool cooldownRemove;
extern int32_t zoom_factor;
extern bool showHelp;
// The file "s" saves to and "q" loads: "level.csv" unless the command line
// named one (then level_named is set).
extern const char* level_path;
extern bool level_named;
// The named level file is there but could not be loaded at start-up: the
// next "s" only says so, and a second one overwrites it. A load by "q" clears it.
extern bool level_unread;

void edit_main(SDL_Renderer* renderer);
void draw_frame(SDL_Renderer* renderer);
void playerEditActions(bool* finished);
void edit_key(SDL_Keycode sym, bool* finished);  // no modifier held
// `mod` (SDL's KMOD_ bits) matters only for Ctrl+Z, Ctrl+Y and Ctrl+Shift+Z.
void edit_key(SDL_Keycode sym, uint16_t mod, bool* finished);

void draw_overlays(SDL_Renderer* renderer);
void draw_types(SDL_Renderer* renderer);
void draw_directions(SDL_Renderer* renderer);
void draw_help(SDL_Renderer* renderer);

}  // namespace tw
