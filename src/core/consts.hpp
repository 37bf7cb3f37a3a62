// consts.hpp -- the game constants, the shared records (the cell, the glyph
// set, the player) and the enumerations of cell types and items: what the
// data core and the window side agree on, so it includes nothing from SDL
// (`imgs` only forward-declares the texture).
#pragma once

#include <cstdint>

struct SDL_Texture;

namespace tw {

constexpr int32_t n_cell_type = 11;
constexpr int32_t n_items = 13;
constexpr int32_t n_turns = 20;
constexpr int32_t __width__ = 1200;
constexpr int32_t __height__ = 800;
constexpr int32_t tile_size = 50;

// Players in the editor: zero-initialised and never set (defined in game.cpp).
extern int32_t n_players;

enum CELLTYPE : int32_t {
    START = 0,
    BLUE = 1,
    RED = 2,
    EVENT = 3,
    VS = 4,
    BOWSER = 5,
    CHANCE_TIME = 6,
    BOO = 7,
    STAR = 8,
    BANK = 9,
    ITEM_SHOP = 10,
};

enum ITEM : int32_t {
    DOUBLE_DICE = 0,
    SPECIAL_DOUBLE_DICE = 1,
    TRIPLE_DICE = 2,
    SPECIAL_TRIPLE_DICE = 3,
    CURSED_DICE = 4,
    SMALL_CUSTOM_DICE = 5,
    CUSTOM_DICE = 6,
    BOO_BELL = 7,
    GOLD_PIPE = 8,
    KEY = 9,
    PLUNDER_CHEST = 10,
    WARP_BLOCK = 11,
    SPECIAL_WARP_BLOCK = 12,
};

// One board cell. `id` is a traversal mark shared by the board view and the
// level writer, never an identity. `owner_slot` is the cell's index in the
// board's registry (board.cpp) so a release finds it without a search.
struct cell {
    int32_t id;
    int32_t unique_id;
    int32_t coord_x;
    int32_t coord_y;
    bool star_allowed;
    CELLTYPE type;
    cell* prev_1;
    cell* prev_2;
    cell* prev_3;
    cell* prev_4;
    cell* next_1;
    cell* next_2;
    cell* next_3;
    cell* next_4;
    const char* meta;
    int32_t owner_slot;
    // The cell's line in the load that made it, so a removal finds its
    // entry in that load's index without a search; only trusted where that
    // entry holds the cell (entry.cpp).
    int32_t loaded_at;
};

// A glyph set: `len` textures, a null entry for an image that did not load.
struct imgs {
    int32_t len;
    SDL_Texture** arr;
};

struct playerStats {
    int32_t minigames_wins;
    int32_t coin_collected;
    int32_t red_count;
    int32_t bowser_count;
    int32_t items_used;
    int32_t lost_coins;
    int32_t lost_stars;
    int32_t tiles_travelled;
    int32_t events_triggered;
    int32_t hidden_blocks;
};

struct player {
    const char* name;
    cell* standing_tile;
    int32_t coins;
    int32_t stars;
    ITEM* items;
    int32_t item_len;
    int32_t max_items;
    playerStats stats;
};

}  // namespace tw
