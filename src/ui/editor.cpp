// editor.cpp -- the frame loop: draw, present, serve the keys, pause.
#include "editor.hpp"

#include <unistd.h>

#include <cstdint>

#include "board.hpp"
#include "boardview.hpp"
#include "draw.hpp"
#include "keys.hpp"
#include "overlays.hpp"
#include "signals.hpp"

namespace tw {

void draw_frame(SDL_Renderer* renderer) {
    resetRenderer(renderer);
    // In 64 bits: near the ends of the 32-bit range the window passes them.
    const int64_t x = current->coord_x, y = current->coord_y;
    draw_board_view(renderer, x - zoom_factor, x + zoom_factor, y - zoom_factor, y + zoom_factor, current, current,
                    zoom_factor);
    draw_overlays(renderer);
    if (showHelp) draw_help(renderer);
}

void edit_main(SDL_Renderer* renderer) {
    bool finished = false;
    while (!finished && !quit_signal()) {
        draw_frame(renderer);
        updateRenderer(renderer);
        playerEditActions(&finished);
        usleep(20000);
    }
}

}  // namespace tw
