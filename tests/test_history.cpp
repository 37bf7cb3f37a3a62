// Commands and their history: every undo gives back the board as it was
// before the command, every redo the board as it was after it, down to the
// slot, with the focus, the numbering and the load index; the saved point
// and the memory budget.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "board.hpp"
#include "commands.hpp"
#include "history.hpp"
#include "level.hpp"
#include "board_support.hpp"
#include "history_support.hpp"
#include "support.hpp"

using namespace tw;
using tw::test::chain_file;
using tw::test::fresh_board;
using tw::test::fresh_load_index;
using tw::test::printed_by;
using tw::test::read_file;
using tw::test::ScratchDir;
using tw::test::snapshot_board;
using tw::test::write_file;
using tw::test::at;
using tw::test::Case;
using tw::test::cell_at;
using tw::test::check_case;
using tw::test::load_text;
using tw::test::make;
using tw::test::saved_bytes;
using tw::test::Step;
using tw::test::full_start;
using tw::test::tangled;

namespace {

class History : public ::testing::Test {
  protected:
    void SetUp() override {
        fresh_load_index();
        fresh_board();
    }
    void TearDown() override {
        fresh_load_index();
        fresh_board();
    }
    ScratchDir dir;
};

std::function<bool()> add(CELLTYPE t, char dir) {
    return [=] { return command_add(t, dir); };
}
std::function<bool()> remove_focus() {
    return [] { return command_remove(); };
}
std::function<bool()> change_type() {
    return [] { return command_change_type(); };
}
std::function<bool()> load_file(const char* name) {
    return [=] { return command_load(name); };
}

// start -> a (100,0) -> b (200,0) -> c (300,0), and b -> d (200,100).
void branch() {
    append_cell_orthogonal(BLUE, 'e', start);
    append_cell_orthogonal(RED, 'e', start->next_1);
    cell* b = start->next_1->next_1;
    append_cell_orthogonal(EVENT, 'e', b);
    append_cell_orthogonal(VS, 'n', b);
}

// tangled(), with holes: v's prev = start, (hole), v, w; next = (hole), v,
// w, and the one-sided link from x.
void tangled_with_holes() {
    cell* v = tangled();
    next_slot(v, 1) = nullptr;  // a hole before the self links' twin
    prev_slot(v, 2) = nullptr;
}

// A self link in v's first predecessor slot, start in its second.
void self_first() {
    cell* v = make(100, 0);
    link_cells(v, v);
    link_cells(start, v);
    current = v;
}

const char* const kTwoCells = "1,0,0,0,0[2,]\n2,3,100,0,0[]\n";
const char* const kOddTypes = "1,0,0,0,0[2,3,]\n2,12,100,0,1[3,]\n3,-3,0,100,0[1,]\n";
const char* const kRefused = "1,0,0,0,0[7,]\n";

const std::vector<Case> kCases = {
    {"add to a full parent",
     full_start,
     {{nullptr, nullptr, add(BLUE, 'e')}, {"add cell", at(0, 100), add(STAR, 's')},
      {"add cell", nullptr, add(BANK, 'w')}, {nullptr, [] { return start; }, add(VS, 'n')}}},
    {"an invalid direction records nothing", nullptr, {{nullptr, nullptr, add(BLUE, 'x')}}},
    {"link when the child is full",
     [] {
         full_start();
         cell* c = make(100, 100);
         for (int k = 1; k <= 4; k++) link_cells(next_slot(start, k), c);
         cell* q = make(200, 100);
         link_cells(c, q);
     },
     {{"link cells", nullptr, [] { return command_link(cell_at(200, 100), cell_at(100, 100)); }},
      {"link cells", nullptr, [] { return command_link(cell_at(100, 100), cell_at(100, 100)); }},
      {"link cells", nullptr, [] { return command_link(cell_at(100, 0), cell_at(200, 100)); }},
      {nullptr, nullptr, [] { return command_link(start, cell_at(100, 100)); }}}},
    {"link twice, then a link from the parent's hole",
     branch,
     {{"link cells", nullptr, [] { return command_link(start, cell_at(200, 0)); }},
      {"link cells", nullptr, [] { return command_link(start, cell_at(200, 0)); }},
      {"remove cell", at(100, 0), remove_focus()},
      {"link cells", nullptr, [] { return command_link(start, cell_at(300, 0)); }}}},
    {"remove a cell with one-sided and self links", tangled_with_holes,
     {{"remove cell", nullptr, remove_focus()}, {"change type", nullptr, change_type()}}},
    {"remove a cell whose first predecessor is itself", self_first, {{"remove cell", nullptr, remove_focus()}}},
    // The links only one end knows of are made by commands after a first
    // removal has found the board's: the last removal finds them from what
    // the links recorded, not from a search.
    {"one-sided links made after a removal, then their cell removed",
     [] {
         full_start();
         cell* c = make(100, 100);
         for (int k = 1; k <= 4; k++) link_cells(next_slot(start, k), c);
         for (int i = 1; i <= 4; i++) link_cells(c, make(100 + 100 * i, 100));
         link_cells(cell_at(500, 100), make(500, 200));
     },
     {{"remove cell", at(500, 200), remove_focus()},
      {"add cell", at(0, -100), add(BLUE, 's')},
      {"link cells", nullptr, [] { return command_link(cell_at(0, -200), cell_at(100, 100)); }},
      {"link cells", nullptr, [] { return command_link(cell_at(100, 100), cell_at(0, -200)); }},
      {"remove cell", at(100, 100), remove_focus()},
      {"remove cell", at(0, -200), remove_focus()}}},
    {"a removal cuts off a branch, then the cut-off part is edited",
     branch,
     {{"change type", at(200, 100), change_type()},
      {"remove cell", at(100, 0), remove_focus()},
      {"add cell", nullptr, add(BOO, 'n')},
      {"change type", at(300, 0), change_type()},
      {"remove cell", at(0, 100), remove_focus()}}},
    {"refused removals record nothing",
     [] {
         branch();
         cell* orphan = make(-500, 0);
         link_cells(orphan, start);
     },
     {{nullptr, [] { return start; }, remove_focus()},
      {nullptr, at(-500, 0), remove_focus()},
      {"remove cell", at(300, 0), remove_focus()}}},
    {"e on loaded types outside 0..10",
     [] { load_text(kOddTypes); },
     {{"change type", at(100, 0), change_type()},
      {"change type", at(0, 100), change_type()},
      {"change type", nullptr, change_type()},
      {"remove cell", nullptr, remove_focus()}}},
    {"a load over an edited board",
     [] {
         load_text(kOddTypes);
         write_file("two.csv", kTwoCells);
         write_file("odd.csv", kOddTypes);
     },
     {{"add cell", at(100, 0), add(BLUE, 'n')},
      {"remove cell", at(0, 100), remove_focus()},
      {"change type", [] { return start; }, change_type()},
      {"load level", nullptr, load_file("two.csv")},
      {"add cell", nullptr, add(RED, 's')},
      {"remove cell", at(100, 0), remove_focus()},
      {"load level", nullptr, load_file("odd.csv")},
      {"remove cell", at(0, 100), remove_focus()}}},
    {"a first load, and a refused one",
     [] {
         branch();
         write_file("two.csv", kTwoCells);
         write_file("bad.csv", kRefused);
     },
     {{nullptr, nullptr, load_file("bad.csv")},
      {nullptr, nullptr, load_file("missing.csv")},
      {"load level", at(200, 100), load_file("two.csv")},
      {nullptr, nullptr, load_file("bad.csv")},
      {"change type", nullptr, change_type()}}},
};

TEST_F(History, EveryUndoAndRedoRestoresTheBoardExactly) {
    for (const Case& c : kCases) {
        check_case(c, false);
        check_case(c, true);
    }
}

// A removal undone brings back the branch it cut off: saved again, and
// reachable along the same links.
TEST_F(History, UndoneRemovalMakesTheBranchReachableAgain) {
    branch();
    clear_history();
    const std::string whole = saved_bytes();
    current = start->next_1;
    ASSERT_TRUE(command_remove());
    EXPECT_EQ(saved_bytes(), "1,0,0,0,0[]\n");
    ASSERT_STREQ(history_undo(), "remove cell");
    EXPECT_SAME_TEXT(saved_bytes(), whole);
    EXPECT_EQ(current, start->next_1);
    EXPECT_EQ(start->next_1->next_1->next_2->coord_y, 100);
}

// An add from a cell with four successors is refused with the full slot's
// message before a cell exists: nothing numbered, nothing to keep at exit.
TEST_F(History, AddToAFullParentCreatesNothing) {
    full_start();
    clear_history();
    history_mark_saved();
    const size_t cells = board_cells.size();
    const int32_t count = edit_cell_count;
    bool added = true;
    const auto printed = printed_by([&] { added = command_add(STAR, 'e'); });
    EXPECT_FALSE(added);
    EXPECT_EQ(printed.err, "Unable to link cell : parent is at full capacity.\n");
    EXPECT_EQ(board_cells.size(), cells);
    EXPECT_EQ(edit_cell_count, count);
    EXPECT_EQ(history_undoable(), 0u);
    EXPECT_FALSE(board_changed_since_save());
    // An unknown direction still says only that.
    const auto bad = printed_by([&] { added = command_add(STAR, 'x'); });
    EXPECT_EQ(bad.err, "ERROR : invalid direction (120)");
}

TEST_F(History, SavedPoint) {
    write_file("two.csv", kTwoCells);
    EXPECT_FALSE(board_changed_since_save()) << "the start-up board";
    ASSERT_TRUE(command_add(BLUE, 'e'));
    EXPECT_TRUE(board_changed_since_save());
    history_undo();
    EXPECT_FALSE(board_changed_since_save()) << "undone back to the start-up board";
    history_redo();
    EXPECT_TRUE(board_changed_since_save());
    history_mark_saved();
    EXPECT_FALSE(board_changed_since_save());
    ASSERT_TRUE(command_change_type());
    history_undo();
    EXPECT_FALSE(board_changed_since_save());
    history_undo();
    EXPECT_TRUE(board_changed_since_save()) << "before the saved point";
    history_redo();
    EXPECT_FALSE(board_changed_since_save());

    // A load is a change of its own and the saved point at once.
    ASSERT_TRUE(command_load("two.csv"));
    EXPECT_FALSE(board_changed_since_save());
    history_undo();
    EXPECT_TRUE(board_changed_since_save());
    history_redo();
    EXPECT_FALSE(board_changed_since_save());
    EXPECT_FALSE(command_load("missing.csv"));
    EXPECT_FALSE(board_changed_since_save()) << "a refused load";

    // A saved point that a new change cuts off can never come back.
    history_undo();
    ASSERT_TRUE(command_change_type());
    EXPECT_TRUE(board_changed_since_save());
    history_undo();
    EXPECT_TRUE(board_changed_since_save());
}

// Entries go oldest first past the budget; their parked cells (added,
// removed, a load's whole board, cells of a loaded block among them) are
// released then, which the sanitizer build checks.
TEST_F(History, BudgetDropsTheOldestFirst) {
    for (int i = 0; i < 1000; i++) {
        ASSERT_TRUE(command_add(i % n_cell_type, "senw"[i % 4]));
        current = board_cells.back();
    }
    EXPECT_EQ(history_undoable(), 1000u) << "the last 1,000 changes";
    const size_t per_add = history_cost() / 1000;
    for (int i = 0; i < 1000; i++) history_undo();
    EXPECT_EQ(snapshot_board(),
              "#0 uid=1 (0,0) t=0 meta=start next=-,-,-,- prev=-,-,-,-\n"
              "start=#0 current=#0 count=2 loaded=-1 []\n");

    // Room for three adds: the first two of five go.
    const size_t old = history_set_budget(3 * per_add);
    // Along a chain: a cell takes four successors at most.
    for (int i = 0; i < 5; i++) {
        ASSERT_TRUE(command_add(BLUE, 'e'));
        current = board_cells.back();
    }
    EXPECT_EQ(history_undoable(), 3u);
    EXPECT_LE(history_cost(), 3 * per_add);
    while (history_undo()) {
    }
    EXPECT_EQ(board_cells.size(), 3u) << "the two oldest adds stay done";
    EXPECT_TRUE(board_changed_since_save());

    // A load counts its cells.
    history_set_budget(old);
    clear_history();
    write_file("chain.csv", chain_file(10000));
    write_file("two.csv", kTwoCells);
    printed_by([] { ASSERT_TRUE(command_load("chain.csv")); });
    EXPECT_GE(history_cost(), 10000 * sizeof(cell));
    current = start->next_1;
    ASSERT_TRUE(command_remove());                       // a cell of the loaded block, parked
    printed_by([] { ASSERT_TRUE(command_load("two.csv")); });  // the rest of the block, parked
    current = start->next_1;
    ASSERT_TRUE(command_remove());
    history_undo();
    history_set_budget(per_add * 4);  // drops the redoable removal, then from the oldest
    EXPECT_EQ(history_redoable(), 0u);
    EXPECT_LE(history_cost(), per_add * 4);
    EXPECT_EQ(check_board(nullptr), "");
    EXPECT_EQ(board_cells.size(), 2u);

    // A load too big for the budget is done but cannot be undone.
    history_set_budget(1000 * sizeof(cell));
    printed_by([] { ASSERT_TRUE(command_load("chain.csv")); });
    EXPECT_EQ(history_undoable(), 0u);
    EXPECT_EQ(board_cells.size(), 10000u);
    EXPECT_FALSE(board_changed_since_save());
    history_set_budget(old);
}

}  // namespace

// At exit the history gives back the newest board a load replaced while it
// had unsaved changes, unless those were saved since; otherwise the board
// stays as it is.
TEST_F(History, BackToTheUnsavedBoardALoadReplaced) {
    write_file("two.csv", kTwoCells);
    struct step_case {
        const char* name;
        std::function<void()> steps;
        bool kept;  // the board before the first load comes back
    };
    const std::vector<step_case> cases = {
        {"edit, load", [] { command_add(BLUE, 'e'); command_load("two.csv"); }, true},
        {"load alone", [] { command_load("two.csv"); }, false},
        {"edit, save, load", [] { command_add(BLUE, 'e'); history_mark_saved(); command_load("two.csv"); }, false},
        {"edit, load, load", [] { command_add(BLUE, 'e'); command_load("two.csv"); command_load("two.csv"); }, true},
        {"edit, load, edit", [] { command_add(BLUE, 'e'); command_load("two.csv"); command_add(RED, 'n'); }, true},
        {"edit, load, undo, save, redo",
         [] {
             command_add(BLUE, 'e');
             command_load("two.csv");
             history_undo();
             history_mark_saved();
             history_redo();
         },
         false},
        {"edit, load undone", [] { command_add(BLUE, 'e'); command_load("two.csv"); history_undo(); }, false},
    };
    for (const step_case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_board();
        clear_history();
        history_mark_saved();
        ASSERT_TRUE(command_add(BLUE, 'e'));
        const std::string edited = saved_bytes();
        history_undo();
        printed_by(c.steps);
        const std::string before = saved_bytes();
        bool back = false;
        printed_by([&] { back = history_back_to_unsaved_replaced(); });
        EXPECT_EQ(back, c.kept);
        if (c.kept)
            EXPECT_SAME_TEXT(saved_bytes(), edited);
        else
            EXPECT_SAME_TEXT(saved_bytes(), before);
        EXPECT_EQ(check_board(nullptr), "");
    }
}
