// bench_support.hpp -- what the benchmark files share: the software target
// frames are drawn on, the board in memory and which one it is, and a frame
// of the editor's view drawn one of the ways the benchmarks compare.
#pragma once

#include <SDL2/SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "../tests/board_support.hpp"
#include "board.hpp"
#include "boardview.hpp"
#include "draw.hpp"
#include "glyphs.hpp"
#include "keys.hpp"
#include "level.hpp"

namespace tw::bench {

// A software renderer on a 1200x800 surface, as the editor's fallback.
struct Target {
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    Target() {
        surface = SDL_CreateRGBSurfaceWithFormat(0, __width__, __height__, 32, SDL_PIXELFORMAT_ARGB8888);
        renderer = SDL_CreateSoftwareRenderer(surface);
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    }
    ~Target() {
        SDL_DestroyRenderer(renderer);
        SDL_FreeSurface(surface);
    }
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;
    // True when both surfaces hold the same pixels.
    bool same_pixels(const Target& o) const {
        for (int y = 0; y < __height__; y++)
            if (std::memcmp(static_cast<const char*>(surface->pixels) + y * surface->pitch,
                            static_cast<const char*>(o.surface->pixels) + y * o.surface->pitch, __width__ * 4) != 0)
                return false;
        return true;
    }
};

// The one target every timed frame is drawn on.
inline Target& target() {
    static Target t;
    return t;
}

// The board in memory: which one, so benchmarks sharing it build it once.
inline std::string board_key;

// Makes the board `key` with `build` (from the start cell alone) unless it
// is the one in memory already.
template <class F>
void build_board(const std::string& key, F build) {
    if (board_key == key) return;
    release_load_index();
    release_all_cells();
    init_empty_board();
    build();
    board_key = key;
}

// The grid of board_support.hpp, w x h cells; the focus in the middle.
inline void build_grid(int w, int h) {
    build_board("grid " + std::to_string(w) + "x" + std::to_string(h), [&] {
        const std::vector<cell*> g = tw::test::grid_board(w, h);
        current = g[static_cast<size_t>(h / 2) * w + w / 2];
    });
}

// How a frame is drawn: as the editor draws it (from the index, kept
// glyphs, lines as filled unions), or as the board view is defined (every
// cell walked and stamped, glyphs scaled on each copy, lines square by
// square), or with one of the two speed-ups alone.
enum drawing { fast = 0, square_by_square = 1, walked = 2, glyphs_scaled = 3, walked_glyphs_scaled = 4 };

inline const char* drawing_name(int d) {
    static const char* names[] = {"fast", "square by square", "walk, fast lines and glyphs",
                                  "index, glyphs scaled per copy", "walk, glyphs scaled per copy"};
    return names[d];
}

// The cells the focus moves among in the benchmarks of focus moves:
// `focus` and up to three after it along first successors, so that each
// move walks (a frame keeps the last two walks, for the way back).
inline std::vector<cell*> focus_round(cell* focus) {
    std::vector<cell*> round = {focus};
    while (round.size() < 4 && round.back()->next_1) round.push_back(round.back()->next_1);
    return round;
}

// The editor's view around `current` at zoom_factor, drawn `how`.
inline void frame(SDL_Renderer* r, int how = fast) {
    resetRenderer(r);
    const int64_t x = current->coord_x, y = current->coord_y;
    reference_lines = how == square_by_square;
    scaled_glyphs_enabled = how == fast || how == walked;  // kept at their size
    if (how == fast || how == glyphs_scaled)
        draw_board_view(r, x - zoom_factor, x + zoom_factor, y - zoom_factor, y + zoom_factor, current, current,
                        zoom_factor);
    else
        draw_board_walk(r, x - zoom_factor, x + zoom_factor, y - zoom_factor, y + zoom_factor, current, current,
                        zoom_factor);
    reference_lines = false;
    scaled_glyphs_enabled = true;
    SDL_RenderFlush(r);
}

}  // namespace tw::bench
