// game.hpp -- game data the editor carries: the shop catalogue and players.
//
// Globals:
//   item_costs item_start item_end item_is_normal_type item_is_special_type
//                    the catalogue, n_items entries each, read from the config
//   players          the player table, n_players records
//   n_players        0 in the editor
//
// Functions:
//   init_shop print_items destroy_shop      the catalogue
//   init_players destroy_players            the player table
#pragma once

#include <cstdint>

#include "consts.hpp"

namespace tw {

extern int32_t* item_costs;
extern int32_t* item_start;
extern int32_t* item_end;
extern bool* item_is_normal_type;
extern bool* item_is_special_type;
extern player* players;

// Reads the catalogue; a file that cannot be opened or read, or is not a
// regular file, is fatal (status 1) and never waited on.
void init_shop(const char* filename);
void print_items();
void destroy_shop();

void init_players();
void destroy_players();

}  // namespace tw
