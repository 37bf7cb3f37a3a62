// libFuzzer target: the level loader on arbitrary bytes. The loader must
// accept exactly the files an independent reading by the loading rules
// accepts and build the same cells and links; an accepted file must leave a
// sound board whose save survives a load and a second save byte for byte,
// and commands chosen by the input's bytes on it must undo back to that
// board and that save; a refused one must leave the fresh board as it was.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "parallel.hpp"
#include "board.hpp"
#include "commands.hpp"
#include "history.hpp"
#include "level.hpp"
#include "levelparse.hpp"
#include "../board_support.hpp"
#include "../text_support.hpp"

using namespace tw;

namespace {

std::string work_dir;
const size_t usual_share = thread_share;

void remove_work_dir() {
    for (const char* name : {"/level.csv", "/first.csv", "/second.csv", "/third.csv"}) unlink((work_dir + name).c_str());
    rmdir(work_dir.c_str());
}

std::string path(const char* name) { return work_dir + "/" + name; }

void write_bytes(const std::string& name, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(name.c_str(), "wb");
    if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
        std::perror(name.c_str());
        std::abort();
    }
}

std::string read_bytes(const std::string& name) {
    std::string out;
    FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) {
        std::perror(name.c_str());
        std::abort();
    }
    char buf[1 << 14];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, got);
    std::fclose(f);
    return out;
}

[[noreturn]] void fail(const char* what, const std::string& detail = "") {
    std::fprintf(stderr, "fuzz_level: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    std::abort();
}

void fresh() {
    tw::test::fresh_load_index();
    release_all_cells();
    edit_cell_count = 2;
    init_empty_board();
}

int32_t wrapped(int32_t v, int32_t d) {
    return static_cast<int32_t>(static_cast<uint32_t>(v) + static_cast<uint32_t>(d));
}

// Commands on the loaded board, chosen by the input's bytes from both ends:
// the board stays sound after each; undoing them all gives back the board
// and the bytes its save wrote (`saved`); redoing them all is sound again.
void drive_commands(const uint8_t* data, size_t size, const std::string& saved) {
    clear_history();
    const std::string before = tw::test::snapshot_board(false);
    const size_t steps = std::min<size_t>(size, 16);
    for (size_t i = 0; i < steps; i++) {
        const uint8_t b = data[size - 1 - i], c = data[i];
        cell* a = board_cells[c % board_cells.size()];
        cell* other = board_cells[b % board_cells.size()];
        switch (b % 7) {
            case 0:
                command_move(a, wrapped(a->coord_x, (c % 3 - 1) * 100), wrapped(a->coord_y, (c / 3 % 3 - 1) * 100), i % 2);
                break;
            case 1: command_unlink(a, other); break;
            case 2: command_set_type(a, c % 13 - 1); break;
            case 3: command_toggle_star(a); break;
            case 4: command_insert(a, c % 5, b % n_cell_type); break;
            case 5:
                current = a;
                command_remove();
                break;
            default:
                current = a;
                command_add(c % n_cell_type, "nesw"[b % 4]);
                command_link(other, a);
                break;
        }
        if (std::string bad = check_board(nullptr); !bad.empty()) fail("board after a command", bad);
    }
    while (history_undo()) {
    }
    current = start;
    if (std::string diff = tw::test::text_difference(tw::test::snapshot_board(false), before, "undone", "before");
        !diff.empty())
        fail("undoing every command did not give back the board", diff);
    if (!save(path("third.csv").c_str())) fail("saving the board after the undos failed");
    if (std::string diff = tw::test::text_difference(read_bytes(path("third.csv")), saved, "undone", "saved");
        !diff.empty())
        fail("the save after undoing every command differs", diff);
    while (history_redo()) {
    }
    if (std::string bad = check_board(nullptr); !bad.empty()) fail("board after the redos", bad);
    clear_history();
}

// An independent reading of the file by the loading rules: the cells, their
// values and every link in the order the loader makes them, or a refusal.
struct Model {
    bool accepted = false;
    struct Cell {
        int64_t uid, type, x, y;
        bool star;
        int next[4] = {-1, -1, -1, -1}, prev[4] = {-1, -1, -1, -1};
    };
    std::vector<Cell> cells;
};

Model read_model(const uint8_t* data, size_t size) {
    Model m;
    int64_t n = 0;  // one cell per newline before the end or a byte 0xFF
    for (size_t i = 0; i < size && data[i] != 0xFF; i++) n += data[i] == '\n';
    if (n <= 0) return m;
    // Some complete line must begin like a saved one: a number and a comma.
    bool like_a_level = false;
    for (size_t at = 0; at < size && data[at] != 0xFF && !like_a_level;) {
        size_t p = at;
        if (p < size && data[p] == '-') p++;
        size_t digits = p;
        while (p < size && data[p] >= '0' && data[p] <= '9') p++;
        size_t nl = at;
        while (nl < size && data[nl] != '\n' && data[nl] != 0xFF) nl++;
        if (nl == size || data[nl] == 0xFF) break;  // not a complete line
        like_a_level = p > digits && p < nl && data[p] == ',';
        at = nl + 1;
    }
    if (!like_a_level) return m;
    size_t pos = 0;
    auto next = [&]() -> int { return pos < size ? data[pos++] : -1; };
    bool too_big = false;
    auto integer = [&]() -> int64_t {
        const int64_t v = tw::test::reference_integer(data, size, &pos);
        if (v > INT32_MAX || v < INT32_MIN) too_big = true;
        return v;
    };
    m.cells.resize(static_cast<size_t>(n));
    std::vector<std::pair<int, int>> links;
    for (int64_t i = 0; i < n; i++) {
        Model::Cell& c = m.cells[static_cast<size_t>(i)];
        c.uid = integer();
        c.type = integer();
        c.x = integer();
        c.y = integer();
        c.star = integer() != 0;
        for (;;) {
            int64_t v = integer();
            if (too_big || v > n) return m;
            if (v <= 0) break;
            links.emplace_back(static_cast<int>(i), static_cast<int>(v - 1));
        }
        if (too_big) return m;
        if (i < n - 1) {
            int ch;
            do ch = next();
            while (ch != '\n' && ch != -1 && ch != 0xFF);
        }
    }
    // Each end takes its lowest free slot, or stays unchanged when all four are taken.
    for (auto [from, to] : links) {
        for (int& s : m.cells[static_cast<size_t>(from)].next)
            if (s < 0) {
                s = to;
                break;
            }
        for (int& s : m.cells[static_cast<size_t>(to)].prev)
            if (s < 0) {
                s = from;
                break;
            }
    }
    m.accepted = true;
    return m;
}

// "" when the loaded board is the model's board, else the first difference.
std::string compare(const Model& m) {
    if (n_loaded != static_cast<int64_t>(m.cells.size()) || board_cells.size() != m.cells.size())
        return "cells: " + std::to_string(n_loaded) + " loaded, " + std::to_string(board_cells.size()) + " owned, " +
               std::to_string(m.cells.size()) + " by the rules";
    std::unordered_map<const cell*, int> index;
    for (int32_t i = 0; i < n_loaded; i++) index[all_loaded_cells[i]] = i;
    auto at = [&](cell* c) { return c ? index.count(c) ? index[c] : -2 : -1; };
    for (int32_t i = 0; i < n_loaded; i++) {
        cell* c = all_loaded_cells[i];
        const Model::Cell& w = m.cells[static_cast<size_t>(i)];
        std::string line = "line " + std::to_string(i + 1) + ": ";
        if (c->unique_id != w.uid || c->type != w.type || c->coord_x != w.x || c->coord_y != w.y ||
            c->star_allowed != w.star)
            return line + "values";
        for (int k = 1; k <= 4; k++) {
            if (at(next_slot(c, k)) != w.next[k - 1]) return line + "successor slot " + std::to_string(k);
            if (at(prev_slot(c, k)) != w.prev[k - 1]) return line + "predecessor slot " + std::to_string(k);
        }
    }
    return "";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tw-fuzz-level-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    work_dir = pattern;
    std::atexit(remove_work_dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fresh();
    // Another quarter is loaded and saved with threads, as big boards are.
    thread_share = size % 4 == 1 ? 4 : usual_share;
    const cell* fresh_start = start;
    write_bytes(path("level.csv"), data, size);

    const Model model = read_model(data, size);
    // The parse over memory on its own, then the whole load from the file.
    {
        staged_level staged;
        level_check check;
        const bool parsed = parse_level(data, size, &staged, &check, SIZE_MAX);
        // Read by threads from a line start each, as big texts are, it must
        // give the same cells, links and problems (a quarter of the inputs:
        // threads cost more than the rest of a small input's run).
        staged_level threaded;
        level_check threaded_check;
        const size_t share = thread_share;
        if (size % 4 == 2) thread_share = 1;
        const bool threaded_parsed = parse_level(data, size, &threaded, &threaded_check, SIZE_MAX);
        thread_share = share;
        auto same_problems = [](const level_check& a, const level_check& b) {
            if (a.warnings != b.warnings || a.refused != b.refused || a.problems.size() != b.problems.size()) return false;
            for (size_t i = 0; i < a.problems.size(); i++)
                if (a.problems[i].line != b.problems[i].line || a.problems[i].message != b.problems[i].message ||
                    a.problems[i].severity != b.problems[i].severity)
                    return false;
            return true;
        };
        if (threaded_parsed != parsed || !same_problems(check, threaded_check)) fail("the threaded parse said otherwise");
        if (parsed) {
            bool same = threaded.n == staged.n && threaded.successors == staged.successors;
            for (int32_t i = 0; same && i < staged.n; i++) {
                const line_fields &x = staged.lines[static_cast<size_t>(i)], &y = threaded.lines[static_cast<size_t>(i)];
                same = x.unique_id == y.unique_id && x.type == y.type && x.x == y.x && x.y == y.y && x.star == y.star;
            }
            if (!same) fail("the threaded parse read other cells or links");
        }
        if (parsed != model.accepted) fail(parsed ? "the parse took a text the rules refuse" : "the parse refused a text the rules accept");
        if (parsed && static_cast<size_t>(staged.n) != model.cells.size()) fail("the parse counted other cells");
        if (check.refused != !parsed || static_cast<int64_t>(check.problems.size()) != check.warnings + (parsed ? 0 : 1))
            fail("the parse's problems do not add up");
        for (size_t i = 1; i < check.problems.size(); i++)
            if (check.problems[i].severity == problem_severity::warning && check.problems[i].line < check.problems[i - 1].line)
                fail("warnings out of line order");
    }
    // What the loader and the writer say is not looked at, only what they do.
    tw::test::captured_console console;
    const bool loaded = load(path("level.csv").c_str(), console).ok;
    if (loaded != model.accepted) fail(loaded ? "a file the rules refuse was loaded" : "a file the rules accept was refused");
    if (!loaded) {
        if (board_cells.size() != 1 || start != fresh_start || current != start || n_loaded != -1)
            fail("a refused load changed the board");
        for (int k = 1; k <= 4; k++)
            if (next_slot(start, k) || prev_slot(start, k)) fail("a refused load linked the start cell");
    } else {
        if (std::string diff = compare(model); !diff.empty()) fail("the loaded board differs from the rules", diff);
        if (start != fresh_start || current != start || edit_cell_count != n_loaded)
            fail("start, focus or numbering after the load");
        if (std::string bad = check_board(nullptr); !bad.empty()) fail("board after load", bad);

        if (!save(path("first.csv").c_str(), console).ok) fail("saving the loaded board failed");
        if (!load(path("first.csv").c_str(), console).ok) fail("the saved file was refused");
        if (std::string bad = check_board(nullptr); !bad.empty()) fail("board after reload", bad);
        if (!save(path("second.csv").c_str(), console).ok) fail("saving the reloaded board failed");
        std::string first = read_bytes(path("first.csv")), second = read_bytes(path("second.csv"));
        if (std::string diff = tw::test::text_difference(second, tw::test::text_by_cell_walk(), "saved", "the walk");
            !diff.empty())
            fail("a save differs from the writer's walk by the cells", diff);
        if (std::string diff = tw::test::text_difference(first, second, "first save", "second save"); !diff.empty())
            fail("save, load, save mismatch", diff);
        // A saved file is in the saved form throughout: not one warning.
        if (std::vector<level_problem> p = check_level(first.data(), first.size()); !p.empty())
            fail("a saved file has problems", "line " + std::to_string(p[0].line) + ": " + p[0].message);
        drive_commands(data, size, second);
    }

    tw::test::fresh_load_index();
    release_all_cells();
    edit_cell_count = 2;
    thread_share = usual_share;
    return 0;
}
