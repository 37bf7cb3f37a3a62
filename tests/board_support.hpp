// board_support.hpp -- shared fixtures for tests of the board with the level
// globals: the board's structure as text, a fresh load index, the text a
// save must write, level files of any size, a console that keeps what a
// load or a save says.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "board.hpp"
#include "console.hpp"
#include "level.hpp"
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

}  // namespace tw::test
