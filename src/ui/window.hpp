// window.hpp -- the picture in a window of any size: the board's picture
// (with the panel's strip under it while the panel is on) keeps its shape
// and is scaled to fill the window, letterboxed; SDL maps the mouse's
// window positions back to picture pixels.
#pragma once

#include <SDL2/SDL.h>

namespace tw {

// The picture's height with or without the panel.
int picture_height(bool panel);

// Makes the renderer's picture the size for `panel`. A window showing the
// picture at its own size (not maximised, not resized by the user) grows or
// shrinks with it, so the board keeps its pixels; any other window keeps its
// size and letterboxes the new picture. Does nothing without a window or
// when the picture already has that size.
void fit_picture(SDL_Renderer* renderer, bool panel);

}  // namespace tw
