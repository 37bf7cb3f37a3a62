// editor.cpp -- the frame loop: draw, present, serve the keys, wait for the
// next event no longer than the pause.
#include "editor.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "board.hpp"
#include "boardview.hpp"
#include "draw.hpp"
#include "keys.hpp"
#include "overlays.hpp"
#include "signals.hpp"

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
    frame_log log;
    while (!finished && !quit_signal()) {
        draw_frame(renderer);
        updateRenderer(renderer);
        log.presented();
        int served = playerEditActions(&finished);
        // A key that came while the frame was drawn is shown by the next
        // one at once; otherwise the pause ends at the first event, which is
        // served before the next frame is drawn.
        if (!finished && served == 0 && SDL_WaitEventTimeout(nullptr, pause_ms))
            served = playerEditActions(&finished);
        log.keys += static_cast<uint64_t>(served);
    }
}

}  // namespace tw
