// editor.cpp -- the frame loop: draw, present, serve the keys, wait for the
// next event no longer than the pause.
#include "editor.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "board.hpp"
#include "boardrecords.hpp"
#include "boardview.hpp"
#include "cellfacts.hpp"
#include "designkeys.hpp"
#include "draw.hpp"
#include "history.hpp"
#include "keys.hpp"
#include "messages.hpp"
#include "mouse.hpp"
#include "overlays.hpp"
#include "panel.hpp"
#include "signals.hpp"
#include "window.hpp"

namespace tw {

namespace {

// The longest a frame waits for an event before it draws again.
constexpr int pause_ms = 20;

// TW_FRAME_LOG=path: after each present, a line "<CLOCK_MONOTONIC ns> <key
// presses served so far>" is appended to path, so a benchmark can tell
// when the frame showing a key it sent was on the screen.
struct frame_log {
    std::FILE* file = nullptr;
    uint64_t keys = 0;
    frame_log() {
        if (const char* path = std::getenv("TW_FRAME_LOG"); path && *path) file = std::fopen(path, "a");
    }
    ~frame_log() {
        if (file) std::fclose(file);
    }
    void presented() {
        if (!file) return;
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        std::fprintf(file, "%lld %llu\n", static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec,
                     static_cast<unsigned long long>(keys));
        std::fflush(file);
    }
};

}  // namespace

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
    star_marks = showPanel;
    draw_board_view(renderer, x - zoom_factor, x + zoom_factor, y - zoom_factor, y + zoom_factor, current, current,
                    zoom_factor);
    end_picture();
    draw_overlays(renderer);
    if (showHelp) draw_help(renderer);
    if (showPanel) draw_panel(renderer, editor_panel_view(), __height__);
}

void edit_main(SDL_Renderer* renderer) {
    bool finished = false;
    frame_log log;
    while (!finished && !quit_signal()) {
        draw_frame(renderer);
        updateRenderer(renderer);
        log.presented();
        int served = playerEditActions(&finished);
        // A key that came while the frame was drawn is shown by the next
        // one at once; otherwise the pause ends at the first event, which is
        // served before the next frame is drawn. While it waits, the walks
        // a focus key or the removal on its way would need run ahead.
        if (!finished && served == 0) {
            walk_ahead_of(current, confirmRemove ? current : history_redo_removes(), history_undo_removal());
            if (SDL_WaitEventTimeout(nullptr, pause_ms)) served = playerEditActions(&finished);
        }
        log.keys += static_cast<uint64_t>(served);
    }
}

}  // namespace tw
