// game.cpp -- game data the editor carries: the shop catalogue and players.
#include "game.hpp"

#include <cstdio>
#include <vector>

#include "base.hpp"
#include "board.hpp"
#include "files.hpp"
#include "messages.hpp"

namespace tw {

int32_t n_players = 0;                   // players in the editor: none
int32_t* item_costs = nullptr;           // price of each item
int32_t* item_start = nullptr;           // first turn of each item's window
int32_t* item_end = nullptr;             // n_turns minus the file's end offset
bool* item_is_normal_type = nullptr;     // the item's "N" flag
bool* item_is_special_type = nullptr;    // the item's "S" flag
player* players = nullptr;               // the player table, n_players records

// A pending value never grows past this: past it the field is clamped rather
// than overflowing (the file format has no negative values).
static constexpr int64_t value_limit = INT32_MAX;

void init_shop(const char* filename) {
    // Zeroed, so items that no block sets read as zero.
    item_costs = new int32_t[n_items]();
    item_start = new int32_t[n_items]();
    item_end = new int32_t[n_items]();
    item_is_normal_type = new bool[n_items]();
    item_is_special_type = new bool[n_items]();

    // Read whole before anything is done with it: a file that cannot be read
    // to its end, or is no regular file (a FIFO, a device), counts as missing.
    std::vector<unsigned char> bytes;
    file_failure why;
    if (!read_regular_file(filename, &bytes, &why)) fatal("ERROR : unable to load config file %s\n", filename);
    console_print(stdout, "    Loading %s...\n", filename);

    int64_t buffer = -1;
    int32_t index = 0;
    bool index_valid = true;
    int32_t sub_index = 0;
    bool is_reading = false;
    bool ignore_line = false;

    // Bytes are narrowed to a signed char, so 0xFF compares equal to EOF.
    size_t at = 0;
    auto next = [&]() -> int { return at < bytes.size() ? static_cast<signed char>(bytes[at++]) : EOF; };
    int c = next();
    while (c != EOF && c != '$') {
        if (!ignore_line) {
            if (c == '{') {
                is_reading = true;
            } else if (c == '}') {
                is_reading = false;
                sub_index = 0;
            } else if (c == '*') {
                ignore_line = true;
            } else if (c == ':') {
                buffer = 0;
            } else if (is_reading && buffer != -1) {
                if (is_an_integer(c)) {
                    buffer = buffer * 10 + (c - '0');
                    if (buffer > value_limit) buffer = value_limit;
                } else {
                    int32_t v = static_cast<int32_t>(buffer);
                    if (sub_index == 0) {
                        index = v;
                        index_valid = index >= 0 && index < n_items;
                        if (!index_valid)
                            console_print(stderr, "ERROR : item number %d out of range in %s, block ignored\n", v,
                                         filename);
                    } else if (index_valid) {
                        switch (sub_index) {
                            case 1: item_start[index] = v; break;
                            case 2: item_end[index] = n_turns - v; break;
                            case 3: item_costs[index] = v; break;
                            case 4: item_is_normal_type[index] = v != 0; break;
                            case 5: item_is_special_type[index] = v != 0; break;
                            default: break;
                        }
                    }
                    sub_index++;
                    buffer = -1;
                }
            }
        }
        if (c == '\n') ignore_line = false;
        c = next();
    }
}

void print_items() {
    for (int32_t i = 0; i < n_items; i++) {
        std::printf("Item : %d\n", i);
        std::printf("cost : %d\nTurns : [%d - %d]\ntypes=[N = %d , S = %d]", item_costs[i], item_start[i],
                    item_end[i], item_is_normal_type[i] ? 1 : 0, item_is_special_type[i] ? 1 : 0);
        std::printf("\n\n");
    }
}

void destroy_shop() {
    delete[] item_costs;
    delete[] item_start;
    delete[] item_end;
    delete[] item_is_normal_type;
    delete[] item_is_special_type;
    item_costs = item_start = item_end = nullptr;
    item_is_normal_type = item_is_special_type = nullptr;
}

void init_players() {
    players = new player[n_players > 0 ? n_players : 0]();
    for (int32_t i = 0; i < n_players; i++) {
        player& p = players[i];
        p.name = "player";
        p.standing_tile = start;
        p.coins = 10;
        p.stars = 0;
        p.items = new ITEM[3]();
        p.item_len = 0;
        p.max_items = 3;
        p.stats = playerStats{};
    }
}

void destroy_players() {
    for (int32_t i = 0; i < n_players; i++) delete[] players[i].items;
    delete[] players;
    players = nullptr;
}

}  // namespace tw
