// window.cpp -- the picture in a window of any size.
#include "window.hpp"

#include "consts.hpp"
#include "panel.hpp"

namespace tw {

int picture_height(bool panel) { return __height__ + (panel ? panel_height : 0); }

void fit_picture(SDL_Renderer* renderer, bool panel) {
    SDL_Window* window = SDL_RenderGetWindow(renderer);
    if (!window) return;
    const int h = picture_height(panel);
    int lw = 0, lh = 0;
    SDL_RenderGetLogicalSize(renderer, &lw, &lh);
    // Until a logical size is first set, SDL reports 0 x 0, so the first call always goes on.
    if (lw == __width__ && lh == h) return;
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window, &ww, &wh);
    const Uint32 flags = SDL_GetWindowFlags(window);
    // A maximised or fullscreen window is left alone even if its size happens to equal the old
    // picture's.
    const bool sized_by_us = (flags & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_FULLSCREEN)) == 0;
    // lw and lh still hold the previous picture size; a window that differs from it in either
    // direction keeps its own size.
    if (lw > 0 && sized_by_us && ww == lw && wh == lh) SDL_SetWindowSize(window, __width__, h);
    SDL_RenderSetLogicalSize(renderer, __width__, h);
}

}  // namespace tw
