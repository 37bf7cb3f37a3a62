// startup.cpp -- the start-up and shutdown sequences, in their order.
#include "startup.hpp"

#include <cstdio>

#include "board.hpp"
#include "datafiles.hpp"
#include "glyphs.hpp"
#include "game.hpp"
#include "history.hpp"
#include "level.hpp"

namespace tw {

void init_everything(SDL_Renderer* renderer) {
    std::puts("Initializing board...");
    init_empty_board();
    std::puts("Initializing players...");
    init_players();
    std::puts("Initializing items...");
    init_shop(data_path("src/config.txt").c_str());
    std::puts("Initializing digits...");
    import_digits(renderer);
    import_letters(renderer);
    std::puts("Initialization complete!\n");
}

void destroy_everything() {
    std::puts("Destroying everything...");
    destroy_players();
    destroy_shop();
    free_digits(digits);
    free_digits(letters);
    digits = {0, nullptr};
    letters = {0, nullptr};
    if (n_loaded != -1) release_load_index();
    // The board owns its cells; none outlives the editor.
    clear_history();  // it holds cells of its own, parked off the board
    release_all_cells();
    std::puts("Destruction complete!...\n");
}

}  // namespace tw
