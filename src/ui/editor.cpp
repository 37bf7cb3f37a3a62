// editor.cpp -- the frame loop: draw, present, serve the keys, pause.
#include "editor.hpp"

#include <unistd.h>

#include <cstdint>

#include "board.hpp"
#include "boardview.hpp"
#include "draw.hpp"
#include "keys.hpp"
#include "boardrecords.hpp"
#include "cellfacts.hpp"
#include "designkeys.hpp"
#include "history.hpp"
#include "messages.hpp"
#include "mouse.hpp"
#include "overlays.hpp"
#include "panel.hpp"
#include "signals.hpp"
#include "window.hpp"

namespace tw {

panel_view editor_panel_view() {
    panel_view v;
    v.file = level_path;
    v.unsaved = board_changed_since_save();
    v.focus = current;
    v.zoom = zoom_factor;
    const pointer_place at = pointer();
    if (at.inside) {
        v.pointed = cell_at(at.x, at.y, picture_now());
        SDL_Rect name = panel_file_rect(v, __height__);
        v.whole_path = at.x >= name.x && at.x < name.x + name.w && at.y >= name.y && at.y < name.y + name.h;
    }
    if (isAdding) {
        v.mode = phase == 0 ? "adding: choose type, typed " + std::to_string(editBuffer)
                            : std::string("adding ") + type_name(editCellType) + ": choose direction, typed " +
                                  std::to_string(editBuffer);
    } else if (isLinking) {
        v.mode = phase == 0 || !par ? std::string("linking: choose parent")
                                    : "linking: parent cell " + std::to_string(save_number(par)) + ", choose child";
    }
    const std::string typed = ", typed " + std::to_string(designBuffer);
    switch (designMode) {
        case design_mode::none: break;
        case design_mode::unlink:
            v.mode = designPhase == 0 || !unlinkParent
                         ? std::string("unlinking: choose parent")
                         : "unlinking: parent cell " + std::to_string(save_number(unlinkParent)) + ", choose child";
            break;
        case design_mode::set_type: v.mode = "setting type" + typed; break;
        case design_mode::go_to: v.mode = "going to line" + typed; break;
        case design_mode::find: v.mode = "finding type" + typed; break;
        case design_mode::insert:
            v.mode = designPhase == 0 ? "inserting: choose type" + typed
                                      : std::string("inserting ") + type_name(designType) + ": choose slot" + typed;
            break;
    }
    if (confirmRemove) v.mode += std::string(v.mode.empty() ? "" : "; ") + "press r again to remove";
    v.messages = console_messages();
    v.now_ms = console_clock_ms();
    return v;
}

void draw_frame(SDL_Renderer* renderer) {
    fit_picture(renderer, showPanel);
    resetRenderer(renderer);
    // In 64 bits: near the ends of the 32-bit range the window passes them.
    const int64_t x = current->coord_x, y = current->coord_y;
    begin_picture(picture_now());
    draw_board_view(renderer, x - zoom_factor, x + zoom_factor, y - zoom_factor, y + zoom_factor, current, current,
                    zoom_factor);
    end_picture();
    draw_overlays(renderer);
    if (showHelp) draw_help(renderer);
    if (showPanel) draw_panel(renderer, editor_panel_view(), __height__);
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
