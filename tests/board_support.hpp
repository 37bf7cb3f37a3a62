// board_support.hpp -- shared fixtures for tests and benchmarks of the board
// with the level globals: the board's structure as text, a fresh load
// index, the text a save must write and what it echoes, boards and level
// files of any size, the rule for reading an integer put plainly, and a
// console that keeps what a load or a save says. Free of GoogleTest, so the
// fuzz targets and the benchmarks use it too.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base.hpp"
#include "board.hpp"
#include "console.hpp"
#include "level.hpp"
#include "levelformat.hpp"
#include "levelwrite.hpp"

namespace tw::test {

// No load has happened: the index released and its count back at -1.
inline void fresh_load_index() {
    release_load_index();
    n_loaded = -1;
}

// The board's structure as text, for comparing two moments of one board:
// every owned cell in address order, named by its place in that order, with
// its number, coordinates, type, star flag, label and all eight slots ("-"
// for a hole, "!" for a cell the board does not own); then start, the focus,
// edit_cell_count and the load index. Traversal marks and registry slots are
// left out, and so are the cells' numbers when `numbers` is false (a save
// renumbers them).
inline std::string snapshot_board(bool numbers = true) {
    std::vector<const cell*> cells(board_cells.begin(), board_cells.end());
    std::sort(cells.begin(), cells.end(), std::less<const cell*>());
    auto name = [&cells](const cell* c) -> std::string {
        if (!c) return "-";
        auto it = std::lower_bound(cells.begin(), cells.end(), c, std::less<const cell*>());
        if (it == cells.end() || *it != c) return "!";
        return "#" + std::to_string(it - cells.begin());
    };
    std::ostringstream os;
    for (const cell* c : cells) {
        cell* m = const_cast<cell*>(c);
        os << name(c) << ' ';
        if (numbers) os << "uid=" << c->unique_id << ' ';
        os << '(' << c->coord_x << ',' << c->coord_y << ") t=" << int(c->type) << (c->star_allowed ? " star" : "")
           << " meta=" << (c->meta ? c->meta : "(null)") << " next=";
        for (int k = 1; k <= 4; k++) os << (k > 1 ? "," : "") << name(next_slot(m, k));
        os << " prev=";
        for (int k = 1; k <= 4; k++) os << (k > 1 ? "," : "") << name(prev_slot(m, k));
        os << '\n';
    }
    os << "start=" << name(start) << " current=" << name(current) << " count=" << edit_cell_count
       << " loaded=" << n_loaded << " [";
    for (int32_t i = 0; i < n_loaded && all_loaded_cells; i++) os << (i ? "," : "") << name(all_loaded_cells[i]);
    os << "]\n";
    return os.str();
}

// What the writer's own walk by the cells, from start, makes of the board:
// the text a save must write. Renumbers and marks the cells as a save does.
inline std::string text_by_cell_walk() {
    reassign_ids();
    char* data = nullptr;
    size_t size = 0;
    FILE* text = open_memstream(&data, &size);
    if (!text) return "<open_memstream failed>";
    write_cell(text, start, start->id);
    std::fclose(text);
    std::string out(data, size);
    std::free(data);
    return out;
}

// Keeps what a load or a save says: `out` its progress (the editor's
// standard output), `err` its problem lines (its standard error).
class captured_console final : public console_sink {
  public:
    std::string out, err;
    void progress(const char* text, size_t size) override { out.append(text, size); }
    void problem(const std::string& line) override { err += line; }
};

// A level file of a chain of n cells: line i's only successor is line i + 1,
// types cycling through all eleven, x stepping east, y stepping over 7 rows.
inline std::string chain_file(int32_t n) {
    std::string text;
    text.reserve(static_cast<size_t>(n) * 32);
    for (int32_t i = 1; i <= n; i++) {
        int32_t type = i == 1 ? 0 : i % n_cell_type;
        text += std::to_string(i) + "," + std::to_string(type) + "," + std::to_string((i - 1) * 100) + "," +
                std::to_string(-(i % 7) * 100) + "," + (type == 1 ? "1" : "0") + "[";
        if (i < n) text += std::to_string(i + 1) + ",";
        text += "]\n";
    }
    return text;
}

// What a save prints for the lines of `file`: "saving cell N" before each.
inline std::string save_echo(const std::string& file) {
    std::string echo;
    echo.reserve(file.size() * 2);
    int32_t number = 1;
    for (size_t at = 0; at < file.size();) {
        size_t end = file.find('\n', at) + 1;
        echo += "saving cell " + std::to_string(number++) + "\n";
        echo.append(file, at, end - at);
        at = end;
    }
    return echo;
}

// Turns the board, which must be the start cell alone, into a w x h grid of
// cells 100 units apart, each linked to its east neighbour, then to its
// north one. The start cell is cell (origin_i, origin_j) of the grid and
// stays at (0, 0); cell (i, j) stands at (100 (i - origin_i),
// -100 (j - origin_j)) (north is up on the screen), of type (i + 3 j) mod 11,
// the start cell keeping its own. From a corner start, the writer's walk
// snakes through every cell. Returns the cells row by row (cell (i, j) at
// j * w + i); the focus is left on the start.
inline std::vector<cell*> grid_board(int w, int h, int origin_i = 0, int origin_j = 0) {
    std::vector<cell*> grid(static_cast<size_t>(w) * static_cast<size_t>(h));
    board_cells.reserve(grid.size());
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++) {
            cell* c = (i == origin_i && j == origin_j) ? start : new_cell();
            if (c != start) {
                c->coord_x = (i - origin_i) * 100;
                c->coord_y = -(j - origin_j) * 100;
                c->type = static_cast<CELLTYPE>((i + 3 * j) % n_cell_type);
                c->meta = "none";
            }
            grid[static_cast<size_t>(j) * w + i] = c;
        }
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++) {
            cell* c = grid[static_cast<size_t>(j) * w + i];
            if (i + 1 < w) link_cells(c, grid[static_cast<size_t>(j) * w + i + 1]);
            if (j + 1 < h) link_cells(c, grid[static_cast<size_t>(j + 1) * w + i]);
        }
    return grid;
}

// Turns the board, which must be the start cell alone, into a random graph
// of n cells with crossing links, as scripts/bench-latency.sh makes it:
// cells on random squares 100 units apart of a square about sqrt(n) wide,
// each linked to the next one made (so every cell is reached from the
// start), and one in two also to a random other cell while that cell has a
// free predecessor slot. Returns the cells in the order made, the start
// first; the focus is left on the start.
inline std::vector<cell*> random_graph_board(int32_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    const int32_t side = static_cast<int32_t>(std::sqrt(static_cast<double>(n))) + 1;
    std::vector<cell*> cells{start};
    cells.reserve(static_cast<size_t>(n));
    board_cells.reserve(static_cast<size_t>(n));
    for (int32_t i = 1; i < n; i++) {
        cell* c = new_cell();
        c->coord_x = static_cast<int32_t>(rng() % static_cast<uint32_t>(side)) * 100;
        c->coord_y = -static_cast<int32_t>(rng() % static_cast<uint32_t>(side)) * 100;
        c->type = static_cast<CELLTYPE>(1 + rng() % 10);
        c->meta = "none";
        cells.push_back(c);
    }
    // Cell by cell, as a load of that file links them.
    for (int32_t i = 0; i < n; i++) {
        cell* p = cells[static_cast<size_t>(i)];
        if (i + 1 < n) link_cells(p, cells[static_cast<size_t>(i + 1)]);
        if (rng() % 2) continue;
        cell* c = cells[1 + rng() % static_cast<uint32_t>(n - 1)];
        if (!p->next_4 && !c->prev_4 && !find_slot(p, true, c)) link_cells(p, c);
    }
    return cells;
}

// The loading rule for one integer, byte by byte as plainly as it can be
// put, reading data[*pos] on: an optional '-', then decimal digits; the
// byte after them (whatever it is) is consumed too, unless the text has
// ended. Returns the value, which lies outside 32 bits when the digits do
// (it stops growing once past 2^31); no digits read as 0. The fast readers
// the loader runs are tested against this.
inline int64_t reference_integer(const unsigned char* data, size_t size, size_t* pos) {
    auto next = [&]() -> int { return *pos < size ? data[(*pos)++] : -1; };
    int c = next();
    int64_t sign = 1, value = 0;
    if (c == '-') {
        sign = -1;
        c = next();
    }
    while (c >= '0' && c <= '9') {
        if (value <= (int64_t{1} << 31)) value = value * 10 + (c - '0');
        c = next();
    }
    return sign * value;
}

// The same rule over a cursor, as `get_integer` reads: it moves on, counts
// the newline it consumed, and notes a value outside 32 bits, which reads
// as the nearest limit.
inline int32_t reference_integer(text_cursor* in) {
    const size_t size = static_cast<size_t>(in->end - in->pos);
    size_t used = 0;
    const int64_t value = reference_integer(in->pos, size, &used);
    if (used > 0 && in->pos[used - 1] == '\n') in->line++;  // only the byte after the digits can be one
    in->pos += used;
    return narrow_read(in, value);
}

}  // namespace tw::test
