// edit.cpp -- the editor: key commands, editing modes, overlays, frame loop.
#include "edit.hpp"

#include <unistd.h>

#include "board.hpp"
#include "display.hpp"

namespace tw {

bool isAdding = false;        // adding mode is active
bool isLinking = false;       // linking mode is active
int32_t phase = 0;            // 0: first choice (type / parent), 1: second
int32_t editBuffer = 0;       // the number being typed while adding
int32_t editCellType = 0;     // type chosen in adding phase 0
int32_t editDirection = 0;    // direction chosen in adding phase 1
cell* par = nullptr;          // linking parent
cell* chd = nullptr;          // linking child
bool confirmRemove = false;   // "r" pressed once; a second "r" removes
bool cooldownRemove = false;  // shields confirmRemove for the next press
int32_t zoom_factor = 200;    // half-extent of the view window, 50..1250

void edit_key(SDL_Keycode sym, bool* finished) {
    if (cooldownRemove)
        cooldownRemove = false;
    else
        confirmRemove = false;

    switch (sym) {
        case SDLK_TAB:
            if (isAdding || isLinking || confirmRemove) {
                isAdding = isLinking = confirmRemove = cooldownRemove = false;
            } else {
                *finished = true;
            }
            break;
        default:
            break;
    }
}

void playerEditActions(bool* finished) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        // SDL_QUIT (the window's close button) is consumed on purpose: only
        // Tab ends the editor, so a stray click never loses a board.
        if (event.type == SDL_KEYDOWN) edit_key(event.key.keysym.sym, finished);
    }
}

void edit_main(SDL_Renderer* renderer) {
    bool finished = false;
    while (!finished) {
        resetRenderer(renderer);
        draw_board(renderer, current->coord_x - zoom_factor, current->coord_x + zoom_factor,
                   current->coord_y - zoom_factor, current->coord_y + zoom_factor, current);
        updateRenderer(renderer);
        playerEditActions(&finished);
        usleep(20000);
    }
}

}  // namespace tw
