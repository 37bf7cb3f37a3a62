// main.cpp -- tilewright's entry point: the command line, then SDL, the
// window and the renderer around the start-up, the editor's frame loop
// (editor.cpp) and the shutdown, and the exit status.
#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base.hpp"
#include "cli.hpp"
#include "consts.hpp"
#include "displayloss.hpp"
#include "editor.hpp"
#include "history.hpp"
#include "keys.hpp"
#include "level.hpp"
#include "memory.hpp"
#include "recovery.hpp"
#include "signals.hpp"
#include "startup.hpp"

// Nothing unsaved is lost on the way out: by Tab, by a signal, or with the display.
static void keep_unsaved_work() {
    if (tw::board_changed_since_save()) tw::keep_unsaved_board(tw::level_path);
    // "q" over unsaved edits: the board it replaced is still in the history.
    if (tw::history_back_to_unsaved_replaced()) tw::keep_unsaved_board(tw::level_path, true);
}

// Without a display SDL would run on with no window anyone can see; unless
// the user chose a video driver, that ends the editor.
static void check_display(bool driver_chosen) {
    if (driver_chosen) return;
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        tw::fatal("ERROR : no display to open the window on (%s); is DISPLAY set? SDL_VIDEODRIVER chooses a driver\n",
                  SDL_GetError());
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0)
        tw::fatal("ERROR : no display to open the window on (SDL found only the %s video driver); is DISPLAY set? "
                  "SDL_VIDEODRIVER chooses a driver\n",
                  driver ? driver : "no");
}

int main(int argc, char** argv) {
    using namespace tw;
    // Each console line reaches a pipe or a file as it is printed, in order
    // with the unbuffered standard error. Blocks of many lines (the save
    // echo) still go out in one write each.
    std::setvbuf(stdout, nullptr, _IOLBF, 1 << 16);
    return_big_blocks();

    int status = 0;
    if (run_command_line(argc, argv, &status)) return status;

    // SDL would turn these signals into quit requests, which the editor
    // consumes; they end it instead, through the normal shutdown.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    install_quit_signals();
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    const bool driver_chosen = asked && *asked;

    if (SDL_Init(SDL_INIT_EVERYTHING) != 0) std::printf("error initializing SDL: %s\n", SDL_GetError());
    check_display(driver_chosen);

    SDL_Window* window =
        SDL_CreateWindow("Game", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, __width__, __height__, 0);
    if (!window && !driver_chosen)
        fatal("ERROR : no display to open the window on (%s); is DISPLAY set? SDL_VIDEODRIVER chooses a driver\n",
              SDL_GetError());
    if (!window) fatal("ERROR : cannot create the window: %s\n", SDL_GetError());
    keep_work_if_display_lost(keep_unsaved_work);
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer) {
        // No GPU (or SDL's dummy driver): draw in software instead of not at all.
        std::fprintf(stderr, "note : no accelerated renderer (%s), using the software renderer\n", SDL_GetError());
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!renderer) fatal("ERROR : cannot create a renderer: %s\n", SDL_GetError());
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);

    if (SDL_Init(SDL_INIT_AUDIO) != 0) fatal("cannot initialize audio");

    init_everything(renderer);
    open_level_argument();
    edit_main(renderer);
    keep_unsaved_work();
    destroy_everything();

    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return quit_signal() ? 128 + quit_signal() : 0;
}
