// game.hpp -- the game data the editor carries but never uses for editing:
// the shop's item catalogue, read from its configuration file at start-up,
// and the player table (empty in the editor).
#pragma once

#include <cstdint>

#include "consts.hpp"

namespace tw {

// The catalogue, n_items entries each, filled by init_shop.
extern int32_t* item_costs;
extern int32_t* item_start;
extern int32_t* item_end;
extern bool* item_is_normal_type;
extern bool* item_is_special_type;
// The player table, n_players records, made by init_players.
extern player* players;

// Reads the catalogue; a file that cannot be opened or read, or is not a
// regular file, is fatal (status 1) and never waited on.
void init_shop(const char* filename);
// Prints the catalogue on standard output, item by item.
void print_items();
// Frees the catalogue's tables.
void destroy_shop();

// Makes the (empty) player table.
void init_players();
// Frees the player table.
void destroy_players();

}  // namespace tw
