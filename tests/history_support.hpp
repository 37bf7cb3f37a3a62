// history_support.hpp -- shared fixtures for tests of commands and their
// history: cells made outside the history, a case of steps, and the walk
// that undoes and redoes every step against snapshots and saved bytes.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "board.hpp"
#include "board_support.hpp"
#include "commands.hpp"
#include "history.hpp"
#include "level.hpp"
#include "support.hpp"

namespace tw::test {

// A cell made outside the history, at (x, y), of type t.
inline cell* make(int x, int y, CELLTYPE t = BLUE) {
    cell* c = new_cell();
    c->coord_x = x;
    c->coord_y = y;
    c->type = t;
    c->meta = "none";
    c->unique_id = edit_cell_count++;
    return c;
}

// start with four successors east, north, west and south.
inline void full_start() {
    for (char d : {'e', 'n', 'w', 's'}) append_cell_orthogonal(RED, d, start);
}

// v at (100,0): start -> v, v -> v twice (self links), w (0,100) <-> v, and
// a one-sided link x -> v (v's predecessors are full: only x records it);
// start -> x. Focuses v and returns it.
inline cell* tangled() {
    cell* v = make(100, 0);
    cell* w = make(0, 100);
    cell* x = make(200, 0, RED);
    link_cells(start, v);
    link_cells(v, v);
    link_cells(v, v);
    link_cells(w, v);
    link_cells(v, w);
    link_cells(x, v);
    link_cells(start, x);
    current = v;
    return v;
}

// Loads a level file's text outside the history.
inline void load_text(const std::string& text) {
    write_file("setup.csv", text);
    ASSERT_TRUE(load("setup.csv"));
}

// The saved bytes of the board as it is now (saving renumbers and marks).
inline std::string saved_bytes() {
    std::string bytes;
    printed_by([&] {
        ASSERT_TRUE(save("check.csv"));
        bytes = read_file("check.csv");
    });
    return bytes;
}

inline cell* cell_at(int x, int y) {
    for (cell* c : board_cells)
        if (c->coord_x == x && c->coord_y == y) return c;
    ADD_FAILURE() << "no cell at (" << x << ", " << y << ")";
    return start;
}

struct Step {
    const char* name;                 // the history's name for it; null when nothing changes
    std::function<cell*()> focus;     // where the focus is moved first (not a command); null: stays
    std::function<bool()> run;
};

struct Case {
    const char* name;
    std::function<void()> setup;
    std::vector<Step> steps;
};

inline std::function<cell*()> at(int x, int y) {
    return [=] { return cell_at(x, y); };
}

// Runs a case's steps, then walks the history: every undo back past the
// beginning, every redo past the end, then half back and a new change, which
// must drop what could be redone. With `bytes`, a save before and after each
// command gives the bytes that the same save after an undo or a redo must
// match; the cells' numbers are then left out of the snapshots, since saving
// renumbers them.
inline void check_case(const Case& c, bool bytes) {
    SCOPED_TRACE(std::string(c.name) + (bytes ? " (saved bytes)" : " (structure)"));
    fresh_load_index();
    fresh_board();
    if (c.setup) printed_by(c.setup);
    clear_history();
    ASSERT_EQ(check_board(nullptr), "");
    const bool numbers = !bytes;
    std::vector<std::string> before, after, bytes_before, bytes_after;
    std::vector<const char*> names;
    for (const Step& s : c.steps) {
        SCOPED_TRACE(std::string("step ") + std::to_string(&s - c.steps.data()));
        if (s.focus) current = s.focus();
        const std::string saved = bytes ? saved_bytes() : "";
        const std::string snap = snapshot_board(numbers);
        const size_t depth = history_undoable();
        bool changed = false;
        printed_by([&] { changed = s.run(); });
        ASSERT_EQ(check_board(nullptr), "");
        EXPECT_EQ(changed, s.name != nullptr);
        if (!changed) {
            EXPECT_SAME_TEXT(snapshot_board(numbers), snap) << "a command that changed nothing changed the board";
            EXPECT_EQ(history_undoable(), depth) << "a command that changed nothing was recorded";
            continue;
        }
        EXPECT_EQ(history_undoable(), depth + 1);
        EXPECT_EQ(history_redoable(), 0u);
        names.push_back(s.name);
        before.push_back(snap);
        bytes_before.push_back(saved);
        bytes_after.push_back(bytes ? saved_bytes() : "");
        after.push_back(snapshot_board(numbers));
    }
    const size_t n = names.size();
    auto undo_to = [&](size_t i) {
        const char* name = history_undo();
        ASSERT_NE(name, nullptr) << "undo " << i;
        EXPECT_STREQ(name, names[i]);
        ASSERT_EQ(check_board(nullptr), "") << "undo " << i;
        EXPECT_SAME_TEXT(snapshot_board(numbers), before[i]) << "undo " << i;
        if (bytes) {
            EXPECT_SAME_TEXT(saved_bytes(), bytes_before[i]) << "undo " << i;
        }
    };
    for (size_t i = n; i-- > 0;) undo_to(i);
    const std::string first = snapshot_board(numbers);
    EXPECT_EQ(history_undo(), nullptr) << "undo past the beginning";
    EXPECT_SAME_TEXT(snapshot_board(numbers), first);
    for (size_t i = 0; i < n; i++) {
        const char* name = history_redo();
        ASSERT_NE(name, nullptr) << "redo " << i;
        EXPECT_STREQ(name, names[i]);
        ASSERT_EQ(check_board(nullptr), "") << "redo " << i;
        EXPECT_SAME_TEXT(snapshot_board(numbers), after[i]) << "redo " << i;
        if (bytes) {
            EXPECT_SAME_TEXT(saved_bytes(), bytes_after[i]) << "redo " << i;
        }
    }
    const std::string last = snapshot_board(numbers);
    EXPECT_EQ(history_redo(), nullptr) << "redo past the end";
    EXPECT_SAME_TEXT(snapshot_board(numbers), last);

    // Half back, then a new change: nothing is left to redo, and undoing it
    // and the rest still gives back each state before.
    const size_t half = n / 2;
    for (size_t i = n; i-- > half;) undo_to(i);
    const std::string middle = snapshot_board(numbers);
    ASSERT_TRUE(command_change_type());
    EXPECT_EQ(history_redoable(), 0u);
    EXPECT_EQ(history_redo(), nullptr);
    EXPECT_STREQ(history_undo(), "change type");
    EXPECT_SAME_TEXT(snapshot_board(numbers), middle);
    for (size_t i = half; i-- > 0;) undo_to(i);
    EXPECT_EQ(check_board(nullptr), "");
}

}  // namespace tw::test
