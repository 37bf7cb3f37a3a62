// main.cpp -- tilewright's entry point: SDL, the window, the frame loop.
#include <SDL2/SDL.h>

#include <cstdio>

#include "assembly.hpp"
#include "base.hpp"
#include "consts.hpp"
#include "edit.hpp"

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    using namespace tw;

    if (SDL_Init(SDL_INIT_EVERYTHING) != 0) std::printf("error initializing SDL: %s\n", SDL_GetError());

    SDL_Window* window =
        SDL_CreateWindow("Game", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, __width__, __height__, 0);
    if (!window) fatal("ERROR : cannot create the window: %s\n", SDL_GetError());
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
    edit_main(renderer);
    destroy_everything();

    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
