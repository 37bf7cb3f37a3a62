// editor.hpp -- the editor's frame loop and the picture of one frame.
#pragma once

#include <SDL2/SDL.h>

#include "panel.hpp"

namespace tw {

// Runs frames until the quit command or a quit signal: each draws the
// frame, presents it and serves every pending event; when none was
// pending it waits for one, at most 20 ms, and serves it before the next
// frame. With TW_FRAME_LOG set, each present is timestamped there.
void edit_main(SDL_Renderer* renderer);
// Draws one frame's picture, not presented: the clear, the board view
// around the focus at the editor's zoom, the mode overlays and, while F1
// has it shown, the key help.
void draw_frame(SDL_Renderer* renderer);
// What the information panel shows of the editor as it is now: the level
// file, the unsaved marker, the focus and the cell under the pointer, the
// zoom, the mode and its step, the kept messages.
panel_view editor_panel_view();

}  // namespace tw
