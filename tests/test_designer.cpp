// The designer's edits: moving a cell, unlinking, setting a type, the star
// flag, inserting a cell into a link, as commands of the core on a table of
// boards (full slots, self links, one-sided links, the start cell, far
// coordinates), each undone and redone against snapshots and saved bytes;
// the cells of the next save's lines and finding by type; then the keys,
// modes and overlays that reach them, and the warning `check` gives.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "board.hpp"
#include "board_support.hpp"
#include "boardview.hpp"
#include "cli.hpp"
#include "commands.hpp"
#include "designkeys.hpp"
#include "edit_support.hpp"
#include "glyphs.hpp"
#include "keys.hpp"
#include "overlays.hpp"
#include "history.hpp"
#include "history_support.hpp"
#include "level.hpp"
#include "lookup.hpp"
#include "render_support.hpp"
#include "support.hpp"

using namespace tw;
using tw::test::at;
using tw::test::Canvas;
using tw::test::Case;
using tw::test::cell_at;
using tw::test::check_case;
using tw::test::fresh_board;
using tw::test::fresh_load_index;
using tw::test::full_start;
using tw::test::glyph_color;
using tw::test::load_text;
using tw::test::make;
using tw::test::printed_by;
using tw::test::read_file;
using tw::test::reset_editor;
using tw::test::saved_bytes;
using tw::test::ScratchDir;
using tw::test::snapshot_board;
using tw::test::Step;
using tw::test::tangled;
using tw::test::write_file;

namespace {

// The initializer exists for its side effect: it registers the environment before main runs the
// tests. GoogleTest takes ownership of the object, so nothing here deletes it.
const auto* const sdl_env = ::testing::AddGlobalTestEnvironment(new tw::test::SdlEnvironment);

class Designer : public ::testing::Test {
  protected:
    // The load index, the board and the editor's mode are all global. They are reset before a test
    // and again after it, so neither an earlier test nor this one leaves loaded cells or a
    // half-finished mode behind.
    void SetUp() override {
        fresh_load_index();
        fresh_board();
        reset_editor();
    }
    void TearDown() override {
        reset_editor();
        fresh_load_index();
        fresh_board();
    }
    ScratchDir dir;
};

// ---- the commands on a table of boards --------------------------------------

std::function<bool()> move_to(std::function<cell*()> which, int32_t x, int32_t y) {
    // Takes a function that finds the cell, not the cell itself: the table is built before any
    // board exists, so the lookup has to wait until the step runs. The last argument, join, is
    // false, so each such move is an entry of its own.
    return [=] { return command_move(which(), x, y, false); };
}
std::function<bool()> unlink(std::function<cell*()> p, std::function<cell*()> c) {
    // Both finders run when the step does, so focus means whatever cell is current at that moment.
    return [=] { return command_unlink(p(), c()); };
}
std::function<bool()> set_type(int32_t t) {
    return [=] { return command_set_type(current, t); };
}
std::function<bool()> star() {
    return [] { return command_toggle_star(current); };
}
// slot is a successor slot of the focused cell, 1 to 4. The table also passes 0 and 5, which must
// be refused.
std::function<bool()> insert(int slot, int32_t t) {
    return [=] { return command_insert(current, slot, t); };
}
// These two wrap the globals in functions so that a step reads them when it runs, not when the
// table is built.
cell* focus() { return current; }
cell* the_start() { return start; }

// full_start(), each of its four successors linking back to start: start's
// slots are full both ways.
void full_start_both_ways() {
    full_start();
    // The four links back take start's prev slots 1 to 4, so a further link to or from start has
    // no free slot there. Unlinking or inserting must then reuse the slots it empties.
    for (int k = 1; k <= 4; k++) link_cells(next_slot(start, k), start);
}

// A one-sided link recorded only at the child: c lists p, p does not list c.
void child_side_only() {
    cell* p = make(100, 0);
    cell* c = make(200, 0);
    link_cells(start, p);
    link_cells(p, c);
    // next_slot gives a reference, so this assignment erases p's half of the link while c keeps p
    // in prev_1.
    next_slot(p, 1) = nullptr;
    // Gives c a second way in from start, so that a save starting there still reaches it without
    // p's half of the link.
    link_cells(start, c);
    current = p;
}

// Cells near the 32-bit ends of the board.
void far_corners() {
    // The two cells lie 4294967245 apart in x, more than 32 bits can hold, so half-way points and
    // steps between them need wider arithmetic.
    append_cell(BLUE, INT32_MAX - 50, INT32_MAX, start);
    append_cell(RED, INT32_MIN, INT32_MIN + 30, start);
    link_cells(start->next_1, start->next_2);
}

// A row has a name, a function that builds the board, and steps. A step gives the history entry it
// should make, or null where the command must refuse; then a finder for the cell to focus first,
// or null to keep the focus; then the command. In the first row the third step is null because the
// cell already stands at (100, 100), while the fourth moves start onto that same place, which is
// allowed.
const std::vector<Case> kCases = {
    {"moves of the start cell and others, a move to where it is",
     [] { append_cell_orthogonal(BLUE, 'e', start); },
     {{"move cell", nullptr, move_to(the_start, 0, -100)},
      {"move cell", at(100, 0), move_to(focus, 100, 100)},
      {nullptr, nullptr, move_to(focus, 100, 100)},
      {"move cell", nullptr, move_to(the_start, 100, 100)}}},
    {"moves past the 32-bit ends", far_corners,
     {{"move cell", at(INT32_MAX - 50, INT32_MAX), move_to(focus, INT32_MAX - 50, INT32_MIN)},
      {"move cell", at(INT32_MIN, INT32_MIN + 30), move_to(focus, INT32_MAX, INT32_MIN + 30)}}},
    {"unlink: twice linked, self links, one-sided, none",
     tangled,
     {{"unlink cells", nullptr, unlink(focus, focus)},
      {"unlink cells", nullptr, unlink(the_start, focus)},
      {"unlink cells", nullptr, unlink(at(200, 0), focus)},
      {nullptr, nullptr, unlink(at(200, 0), focus)},
      {"unlink cells", nullptr, unlink(focus, focus)},
      {nullptr, nullptr, unlink(focus, focus)},
      {"unlink cells", nullptr, unlink(focus, at(0, 100))},
      {nullptr, nullptr, unlink(focus, the_start)}}},
    {"unlink a link only the child records", child_side_only,
     {{"unlink cells", nullptr, unlink(focus, at(200, 0))}, {nullptr, nullptr, unlink(focus, at(200, 0))}}},
    {"unlink a full start cell's links", full_start_both_ways,
     {{"unlink cells", nullptr, unlink(the_start, at(0, 100))},
      {"unlink cells", nullptr, unlink(at(-100, 0), the_start)},
      {"add cell", nullptr, [] { return command_add(BOO, 'e'); }}}},
    {"types set and stars flipped, out-of-range types among them",
     [] { load_text("1,0,0,0,0[2,]\n2,12,100,0,1[]\n"); },
     {{"set type", at(100, 0), set_type(3)},
      {nullptr, nullptr, set_type(3)},
      {"toggle star", nullptr, star()},
      {"toggle star", nullptr, star()},
      {"set type", [] { return start; }, set_type(8)},
      {"toggle star", nullptr, star()},
      {"set type", nullptr, set_type(0)}}},
    {"insert into links of a full start cell, both ways",
     full_start_both_ways,
     {{"insert cell", nullptr, insert(1, BLUE)},
      {"insert cell", nullptr, insert(4, STAR)},
      {"insert cell", at(-100, 0), insert(1, RED)},
      {nullptr, nullptr, insert(2, RED)},
      {nullptr, nullptr, insert(0, RED)},
      {nullptr, nullptr, insert(5, RED)}}},
    {"insert into a self link, a one-sided link and a twice-made link",
     tangled,
     {{"insert cell", nullptr, insert(2, EVENT)},
      {"insert cell", at(200, 0), insert(1, BANK)},
      {"insert cell", nullptr, insert(1, VS)},
      {"remove cell", nullptr, [] { return command_remove(); }},
      {"insert cell", [] { return start; }, insert(1, BOWSER)}}},
    {"insert between far corners", far_corners,
     {{"insert cell", at(INT32_MAX - 50, INT32_MAX), insert(1, BOO)},
      {"insert cell", [] { return start; }, insert(2, BLUE)}}},
};

TEST_F(Designer, EveryCommandUndoesAndRedoesExactly) {
    for (const Case& c : kCases) {
        check_case(c, false);
        check_case(c, true);
    }
}

// A one-sided unlink cuts the end that records the link and says so of the
// other, as unlink_cells does; no link at all says nothing and records
// nothing.
TEST_F(Designer, UnlinkUsesTheBoardsOwnUnlinking) {
    tangled();
    // tangled leaves the focus on a cell linked twice to itself. The cell at (200, 0) lists it as
    // a successor but is not listed back.
    cell* v = current;
    cell* x = cell_at(200, 0);
    clear_history();
    // One message, not two: x's half finds the link and is cut, and the half at v finds nothing.
    tw::test::Printed p = printed_by([&] { EXPECT_TRUE(command_unlink(x, v)); });
    EXPECT_EQ(p.err, "Unable to unlink cell : no link found.\n");
    // find_slot answers 0 for no slot, which cannot be mistaken for a slot because they count from
    // 1.
    EXPECT_EQ(find_slot(x, true, v), 0);
    // unlink_cells would print its complaint twice here, once for each half. The silence shows
    // that the command looks for a link before it calls on it.
    p = printed_by([&] { EXPECT_FALSE(command_unlink(x, v)); });
    EXPECT_EQ(p.err, "");
    EXPECT_EQ(history_undoable(), 1u);
    // Twice linked: the lowest slot at each end goes first.
    ASSERT_EQ(v->next_1, v);
    ASSERT_EQ(v->next_2, v);
    EXPECT_TRUE(command_unlink(v, v));
    EXPECT_EQ(v->next_1, nullptr);
    EXPECT_EQ(v->next_2, v);
    // Lowest means the lowest slot that holds this link, not slot 1: among the predecessors the
    // two self links sat in prev_2 and prev_3.
    EXPECT_EQ(v->prev_2, nullptr);
    EXPECT_EQ(v->prev_3, v);
}

// A insert: A -> C -> B in the slots the old link held, C half way, or at
// the nearest free grid point when a cell is there; numbered and flagged as
// adding does.
TEST_F(Designer, InsertTakesTheOldLinksSlotsAndAFreePlace) {
    cell* b = make(200, 0);
    cell* other = make(0, 100);
    // The order matters: start lists other in slot 1 and b in slot 2, while b lists start in
    // prev_1 and other in prev_2. The checks below depend on these slot numbers.
    link_cells(start, other);
    link_cells(start, b);
    link_cells(other, b);
    clear_history();
    // Kept because the inserted cell must take this number and move the counter on by one.
    const int32_t count = edit_cell_count;
    ASSERT_TRUE(command_insert(start, 2, BLUE));
    cell* c = start->next_2;
    EXPECT_EQ(c->coord_x, 100);
    EXPECT_EQ(c->coord_y, 0);
    EXPECT_EQ(c->prev_1, start);
    EXPECT_EQ(c->next_1, b);
    EXPECT_EQ(b->prev_1, c) << "the slot that held start";
    EXPECT_EQ(b->prev_2, other);
    EXPECT_TRUE(c->star_allowed);
    EXPECT_EQ(c->unique_id, count);
    EXPECT_EQ(edit_cell_count, count + 1);
    EXPECT_EQ(saved_bytes(), "1,0,0,0,0[2,4,]\n2,1,0,100,0[3,]\n3,1,200,0,0[]\n4,1,100,0,1[3,]\n");
    // Half way from start to c is (50, 0): free. From c to b, (150, 0).
    ASSERT_TRUE(command_insert(start, 2, RED));
    EXPECT_EQ(start->next_2->coord_x, 50);
    EXPECT_FALSE(start->next_2->star_allowed);
    // A self link's half way is the cell itself: the nearest free grid point.
    cell* s = make(1000, 1000);
    link_cells(s, s);
    // Half way from (1000, 1000) to itself is the occupied place itself. Any of the four
    // neighbours one step of 100 away will do, so the check is on the distance and not on a fixed
    // side.
    ASSERT_TRUE(command_insert(s, 1, EVENT));
    int32_t x = s->next_1->coord_x, y = s->next_1->coord_y;
    EXPECT_EQ(std::abs(x - 1000) + std::abs(y - 1000), 100) << x << "," << y;
    // The loop now runs s, new cell, s. The new cell took over both slots of s that the self link
    // had held.
    EXPECT_EQ(s->prev_1, s->next_1);
    EXPECT_EQ(s->next_1->next_1, s);
    // All four neighbours taken: a diagonal one.
    for (auto [dx, dy] : {std::pair{100, 0}, {-100, 0}, {0, 100}, {0, -100}}) make(2000 + dx, dy);
    cell* t = make(2000, 0);
    link_cells(t, t);
    // The sides at distance 100 are taken, so the new cell must be 100 away in x and in y as well.
    ASSERT_TRUE(command_insert(t, 1, EVENT));
    EXPECT_EQ(std::abs(t->next_1->coord_x - 2000), 100);
    EXPECT_EQ(std::abs(t->next_1->coord_y), 100);
    // Off the grid: the midpoint (1050, 1000) is free.
    int32_t ix = 0, iy = 0;
    cell* u = make(1100, 1000);
    // Works out a place and writes it to the two outputs without making a cell. (1000 + 1100) / 2
    // is 1050, which is kept although it is no multiple of 100, because nothing stands there.
    insertion_point(s, u, &ix, &iy);
    EXPECT_EQ(ix, 1050);
    EXPECT_EQ(iy, 1000);
    EXPECT_EQ(check_board(nullptr), "");
}

// Successive moves of one cell with `join` are one entry; a save, another
// cell, an undo or another command in between start a new one.
TEST_F(Designer, SuccessiveMovesOfOneCellAreOneEntry) {
    append_cell_orthogonal(BLUE, 'e', start);
    cell* a = start->next_1;
    clear_history();
    const std::string before = snapshot_board();
    // The first move does not join, so it opens the entry that the next two extend.
    ASSERT_TRUE(command_move(a, 100, -100, false));
    ASSERT_TRUE(command_move(a, 100, -200, true));
    ASSERT_TRUE(command_move(a, 200, -200, true));
    // Undoing the one entry goes from (200, -200) straight back to (100, 0), without stopping at
    // the places between.
    EXPECT_EQ(history_undoable(), 1u);
    const std::string moved = snapshot_board();
    EXPECT_STREQ(history_undo(), "move cell");
    EXPECT_EQ(snapshot_board(), before);
    EXPECT_STREQ(history_redo(), "move cell");
    EXPECT_EQ(snapshot_board(), moved);

    // join is a request, not an order: the last entry moved a, so moving start opens a second one.
    ASSERT_TRUE(command_move(start, 0, 100, true));  // another cell
    EXPECT_EQ(history_undoable(), 2u);
    history_mark_saved();
    // Joining here would fold the saved state into the middle of an entry, and undo could no
    // longer stop at it. As a separate entry, one undo brings the board back to the saved state.
    ASSERT_TRUE(command_move(start, 0, 200, true));  // past the saved point
    EXPECT_EQ(history_undoable(), 3u);
    EXPECT_TRUE(board_changed_since_save());
    history_undo();
    EXPECT_FALSE(board_changed_since_save());
    // The undo left two entries and one that could be redone. The new move makes a third of its
    // own instead of growing the saved entry.
    ASSERT_TRUE(command_move(start, 0, 300, true));  // something could be redone
    EXPECT_EQ(history_undoable(), 3u);
    ASSERT_TRUE(command_toggle_star(start));
    ASSERT_TRUE(command_move(start, 0, 400, true));  // another command in between
    EXPECT_EQ(history_undoable(), 5u);
    // A move to where the cell already stands is refused with join as well.
    EXPECT_FALSE(command_move(start, 0, 400, true));
}

// ---- the next save's lines ----------------------------------------------------

TEST_F(Designer, SaveOrderIsTheLinesOfTheNextSave) {
    // A long chain, links that loop back, self links with an out-of-range type, and cells that
    // start does not reach. The last two kinds are where a simple walk would most easily differ
    // from the save.
    const std::vector<std::string> boards = {
        tw::test::chain_file(30),
        "1,0,0,0,0[2,3,]\n2,1,100,0,1[4,1,]\n3,2,0,100,0[4,]\n4,3,100,100,0[2,3,1,4,]\n",
        "1,0,0,0,0[1,2,]\n2,12,100,0,1[2,1,]\n",
        "1,0,0,0,0[]\n2,1,100,0,1[3,]\n3,2,0,0,0[2,]\n",
    };
    for (const std::string& text : boards) {
        SCOPED_TRACE(text.substr(0, 40));
        fresh_load_index();
        fresh_board();
        load_text(text);
        current = board_cells.back();
        // The cells' id fields serve as marks, so odd values are planted to show that working out
        // the order leaves them as they were. They are checked before saved_bytes runs.
        current->id = 123;
        start->id = 321;
        const std::vector<cell*> order = save_order();
        EXPECT_EQ(current->id, 123) << "marks left alone";
        EXPECT_EQ(start->id, 321);
        const std::string saved = saved_bytes();
        std::istringstream in(saved);
        std::string line;
        size_t i = 0;
        for (; std::getline(in, line); i++) {
            // Stops the test before order is indexed past its end, should the save write more
            // lines than it lists.
            ASSERT_LT(i, order.size());
            std::ostringstream want;
            // Builds the start of the expected line, number, type, x and y, such as "1,0,0,0," for
            // a start cell at the origin. Only this prefix is compared, so star flags and links
            // play no part.
            want << i + 1 << ',' << int(order[i]->type) << ',' << order[i]->coord_x << ',' << order[i]->coord_y << ',';
            EXPECT_EQ(line.substr(0, want.str().size()), want.str()) << "line " << i + 1;
        }
        // Catches the opposite difference: an order that lists more cells than the save has lines.
        EXPECT_EQ(i, order.size());
    }
}

TEST_F(Designer, NextOfTypeGoesOnInSaveOrderAndRoundAgain) {
    load_text("1,0,0,0,0[2,3,]\n2,3,100,0,0[4,]\n3,3,0,100,0[]\n4,1,200,0,1[5,]\n5,3,300,0,0[]\n6,3,0,0,0[]\n");
    cell* l2 = all_loaded_cells[1];
    cell* l3 = all_loaded_cells[2];
    cell* l5 = all_loaded_cells[4];
    // Save order: 1, 2, 4, 5, 3 (pre-order); line 6 is not saved.
    EXPECT_EQ(next_of_type(start, EVENT), l2);
    EXPECT_EQ(next_of_type(l2, EVENT), l5);
    EXPECT_EQ(next_of_type(l5, EVENT), l3);
    EXPECT_EQ(next_of_type(l3, EVENT), l2) << "round again";
    EXPECT_EQ(next_of_type(all_loaded_cells[5], EVENT), l2) << "from a cell no save writes: from line 1";
    // The search begins after the given cell and comes round to it last, so a single match finds
    // itself instead of giving null.
    EXPECT_EQ(next_of_type(all_loaded_cells[3], BLUE), all_loaded_cells[3]) << "the only one";
    EXPECT_EQ(next_of_type(start, STAR), nullptr);
}

// ---- keys ------------------------------------------------------------------------

struct Pressed {
    std::string out, err;
    // edit_key is handed the address of this flag to report that editing is over. The key table
    // expects it to stay false, even where Tab leaves a mode.
    bool finished = false;
};

// Presses keys by name: letters and digits, "Space", "Tab", "BS", "Up",
// "Down", "Left", "Right", "C-z" (Ctrl held).
Pressed press(const std::string& keys) {
    Pressed p;
    // ASSERT_NE returns from the function it is in, which here is the lambda. An unknown name
    // therefore ends the key presses and fails the test, and press still returns what was printed
    // so far.
    tw::test::Printed printed = printed_by([&] {
        std::istringstream in(keys);
        std::string k;
        while (in >> k) {
            static const std::vector<std::pair<std::string, SDL_Keycode>> named = {
                {"Space", SDLK_SPACE}, {"Tab", SDLK_TAB},   {"BS", SDLK_BACKSPACE}, {"Up", SDLK_UP},
                {"Down", SDLK_DOWN},   {"Left", SDLK_LEFT}, {"Right", SDLK_RIGHT}};
            uint16_t mod = KMOD_NONE;
            // rfind with position 0 tests for a prefix: "C-z" becomes the key z with the left Ctrl
            // modifier.
            if (k.rfind("C-", 0) == 0) {
                mod = KMOD_LCTRL;
                k = k.substr(2);
            }
            // SDL's codes for letters and digits are their character values, so one character
            // converts directly. Longer names stay unknown until the table below supplies a code.
            SDL_Keycode sym = k.size() == 1 ? SDL_Keycode(k[0]) : SDLK_UNKNOWN;
            for (auto& [n, code] : named)
                if (n == k) sym = code;
            ASSERT_NE(sym, SDLK_UNKNOWN) << k;
            edit_key(sym, mod, &p.finished);
        }
    });
    p.out = printed.out;
    p.err = printed.err;
    return p;
}

// start, 2 BLUE (100,0), 3 RED (200,0) in a chain; 4 EVENT (0,100) from start.
void chain_board() {
    append_cell_orthogonal(BLUE, 'e', start);
    append_cell_orthogonal(RED, 'e', start->next_1);
    append_cell_orthogonal(EVENT, 'n', start);
    // The building steps are dropped from the history, so undoing everything later stops at this
    // board and not at a bare start cell.
    clear_history();
}

TEST_F(Designer, ArrowsMoveTheFocusedCellOnScreenAsOneEntry) {
    chain_board();
    current = start->next_1;
    // Two steps up and one right take the cell from (100, 0) to (200, -200). The arrows ask for
    // joined moves, hence the single entry.
    Pressed p = press("Up Up Right");
    EXPECT_EQ(current->coord_x, 200);
    EXPECT_EQ(current->coord_y, -200) << "up on screen is smaller y";
    EXPECT_EQ(history_undoable(), 1u);
    // 1 goes to the successor and 0 comes back, so the same cell is focused again, yet the keys
    // between have ended the run of moves.
    press("1 0 Down Left");  // another key in between: a new entry
    EXPECT_EQ(current->coord_x, 100);
    EXPECT_EQ(current->coord_y, -100);
    EXPECT_EQ(history_undoable(), 2u);
    // Each undo takes back a whole run, first to (200, -200) and then to (100, 0).
    p = press("C-z C-z");
    EXPECT_EQ(p.out, "undo: move cell\nundo: move cell\n");
    EXPECT_EQ(current->coord_x, 100);
    EXPECT_EQ(current->coord_y, 0);
    // The view follows: the frame is centred on the focused cell.
    EXPECT_EQ(p.err, "");
}

TEST_F(Designer, KeySequences) {
    struct Row {
        const char* name;
        const char* keys;
        const char* saved;  // what a save writes afterwards
        const char* out;    // standard output, beyond the saves
        const char* err;
    };
    // Digits build a number and Space confirms it: "t 1 4 Space" sets 14 mod 11 = 3, and 97 with
    // Backspace is 9. Outside a number, a digit follows the link in that slot. In the row about a
    // removed parent, cell 2 is chosen and then removed with r twice, which puts the mode back to
    // choosing a parent. The next Space takes start, 2 goes to the cell at (0, 100), and the last
    // Space cuts that link, so the save holds start alone.
    const Row rows[] = {
        {"o flips the star flag", "o 1 o o",
         "1,0,0,0,1[2,4,]\n2,1,100,0,1[3,]\n3,2,200,0,0[]\n4,3,0,100,0[]\n", "", ""},
        {"t sets the type, any number mod 11", "t 1 4 Space 1 t 5 Space",
         "1,3,0,0,0[2,4,]\n2,5,100,0,1[3,]\n3,2,200,0,0[]\n4,3,0,100,0[]\n",
         "now setting type...\nnow setting type...\n", ""},
        {"t with Backspace", "t 9 7 BS Space", "1,9,0,0,0[2,4,]\n2,1,100,0,1[3,]\n3,2,200,0,0[]\n4,3,0,100,0[]\n",
         "now setting type...\n", ""},
        {"u unlinks the parent from the child", "u Space 2 Space",
         "1,0,0,0,0[2,]\n2,1,100,0,1[3,]\n3,2,200,0,0[]\n", "now unlinking...\n", ""},
        {"u with no such link says so and stays", "u Space 1 1 Space 0 0 2 Space",
         "1,0,0,0,0[2,]\n2,1,100,0,1[3,]\n3,2,200,0,0[]\n", "now unlinking...\n",
         "Unable to unlink cells : the parent has no link to this cell.\n"},
        {"g goes to a line; o shows where", "g 3 Space o",
         "1,0,0,0,0[2,4,]\n2,1,100,0,1[3,]\n3,2,200,0,1[]\n4,3,0,100,0[]\n", "now going to a line...\n", ""},
        {"g past the last line changes nothing", "1 g 5 Space o",
         "1,0,0,0,0[2,4,]\n2,1,100,0,0[3,]\n3,2,200,0,0[]\n4,3,0,100,0[]\n", "now going to a line...\n",
         "Unable to go to line 5 : the next save writes 4 lines.\n"},
        {"g 0 is no line", "g Space o", "1,0,0,0,1[2,4,]\n2,1,100,0,1[3,]\n3,2,200,0,0[]\n4,3,0,100,0[]\n",
         "now going to a line...\n", "Unable to go to line 0 : the next save writes 4 lines.\n"},
        {"f finds the next of a type, Space goes on, round again to the focus", "t 2 Space f 2 Space Space Tab o",
         "1,2,0,0,1[2,4,]\n2,1,100,0,1[3,]\n3,2,200,0,0[]\n4,3,0,100,0[]\n",
         "now setting type...\nnow finding...\n", ""},
        {"f with none says so", "f 8 Space Space Tab o",
         "1,0,0,0,1[2,4,]\n2,1,100,0,1[3,]\n3,2,200,0,0[]\n4,3,0,100,0[]\n", "now finding...\n",
         "Unable to find a cell of type 8.\nUnable to find a cell of type 8.\n"},
        {"f a new number after a search", "f 2 Space 3 Space Tab o",
         "1,0,0,0,0[2,4,]\n2,1,100,0,1[3,]\n3,2,200,0,0[]\n4,3,0,100,1[]\n", "now finding...\n", ""},
        {"i inserts into a link of the focus", "i 7 Space 2 Space",
         "1,0,0,0,0[2,4,]\n2,1,100,0,1[3,]\n3,2,200,0,0[]\n4,7,0,50,0[5,]\n5,3,0,100,0[]\n", "now inserting...\n",
         ""},
        {"i with no such link says so and stays", "i 1 Space 3 Space 1 Space",
         "1,0,0,0,0[2,5,]\n2,1,50,0,1[3,]\n3,1,100,0,1[4,]\n4,2,200,0,0[]\n5,3,0,100,0[]\n", "now inserting...\n",
         "Unable to insert a cell : no link in successor slot 3.\n"},
        {"Tab cancels a designer mode and does not quit", "u Tab t 3 Tab g Tab f Tab i Tab Space",
         "1,0,0,0,0[2,4,]\n2,1,100,0,1[3,]\n3,2,200,0,0[]\n4,3,0,100,0[]\n",
         "now unlinking...\nnow setting type...\nnow going to a line...\nnow finding...\nnow inserting...\n", ""},
        {"the designer's modes do not start while adding", "p u t g f i 3 Space 1 Space",
         "1,0,0,0,0[2,4,5,]\n2,1,100,0,1[3,]\n3,2,200,0,0[]\n4,3,0,100,0[]\n5,3,100,0,0[]\n", "now adding...\n",
         ""},
        {"nor while linking", "l u t Space 2 Space",
         "1,0,0,0,0[2,4,4,]\n2,1,100,0,1[3,]\n3,2,200,0,0[]\n4,3,0,100,0[]\n", "now linking...\n", ""},
        {"p and l are refused in a designer mode", "t p l 4 Space",
         "1,4,0,0,0[2,4,]\n2,1,100,0,1[3,]\n3,2,200,0,0[]\n4,3,0,100,0[]\n", "now setting type...\n", ""},
        {"undo ends a designer mode", "t C-z 5 Space", "1,0,0,0,0[2,4,]\n2,1,100,0,1[3,]\n3,2,200,0,0[]\n4,3,0,100,0[]\n",
         "now setting type...\nnothing to undo\n", ""},
        {"a removed unlinking parent is never used", "1 u Space r r Space 2 Space", "1,0,0,0,0[]\n",
         "now unlinking...\n", ""},
        {"every new key counts for the removal confirmation", "1 r o r u r g r f r i r t r Up r",
         "1,0,0,0,0[2,4,]\n2,1,100,-100,0[3,]\n3,2,200,0,0[]\n4,3,0,100,0[]\n",
         "now unlinking...\nnow going to a line...\nnow finding...\nnow inserting...\nnow setting type...\n", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + ": " + row.keys);
        // Each row begins on the same board with no mode running, so rows can be added or
        // reordered without affecting one another.
        fresh_load_index();
        fresh_board();
        reset_editor();
        chain_board();
        Pressed p = press(row.keys);
        EXPECT_EQ(p.out, row.out);
        EXPECT_EQ(p.err, row.err);
        EXPECT_FALSE(p.finished);
        // The cell that a running mode holds, such as a chosen parent, is checked along with the
        // board, since a removal in mid-mode must not leave it behind.
        EXPECT_EQ(check_board(design_pending()), "");
        EXPECT_EQ(saved_bytes(), row.saved);
        // Every command the keys made undoes back to the board they started on.
        while (history_undo()) {
        }
        // This is what chain_board itself saves. It comes out the same for every row because that
        // function empties the history as its last act, so the undo loop ends there.
        EXPECT_EQ(saved_bytes(), "1,0,0,0,0[2,4,]\n2,1,100,0,1[3,]\n3,2,200,0,0[]\n4,3,0,100,0[]\n");
    }
}

// The editor's indexed frames find cells by place: after each designer
// edit, the frame right after it and the one after that are the frames of
// the reference walk.
TEST_F(Designer, FramesAfterEachEditAreTheWalksFrames) {
    chain_board();
    current = start->next_1;
    // An SDL texture belongs to the renderer that made it, so each canvas has its own digit set,
    // and the frame function switches the global to the matching one.
    Canvas view, walk;
    imgs view_digits = view.solid_set(10, 0), walk_digits = walk.solid_set(10, 0);
    const int64_t zoom = 300;
    auto frame = [&](Canvas& c, imgs set, bool walked) {
        // The window is centred on the focus and reaches 300 units to each side. The wider type
        // keeps that sum from overflowing near the ends of the 32-bit range.
        const int64_t x = current->coord_x, y = current->coord_y;
        c.clear();
        digits = set;
        if (walked)
            draw_board_walk(c.renderer(), x - zoom, x + zoom, y - zoom, y + zoom, current, current, zoom);
        else
            draw_board_view(c.renderer(), x - zoom, x + zoom, y - zoom, y + zoom, current, current, zoom);
    };
    // Two of the editor's frames before the keys, so the second is indexed
    // and the first after the keys could be drawn from that index.
    auto check = [&](const std::string& keys) {
        SCOPED_TRACE(keys);
        frame(view, view_digits, false);
        frame(view, view_digits, false);
        press(keys);
        frame(view, view_digits, false);
        // The reference walk is drawn on its own canvas from the board as it now stands, so a
        // stale index in the other drawing shows up as differing pixels.
        frame(walk, walk_digits, true);
        EXPECT_EQ(tw::test::differing_pixels(view, walk), 0);
    };
    // With no keys pressed, this shows that the two ways of drawing agree before any edit is
    // blamed for a difference.
    check("");
    check("Up");
    check("Up Right");
    check("0 Left");
    check("1 Down 0");  // a cell moved while another is the root
    check("1 1 Right Right Right 0 0");  // out of the window
    check("1 1 Left Left Left 0 0");     // and back into it
    check("i 3 Space 2 Space");
    check("u Space 2 Space");
    check("t 8 Space o");
    // Undo and redo change the board without a designer key, so the index has to notice those
    // changes too.
    check("C-z C-z");
    check("C-y");
    // The global still refers to a set made by one of the two canvases, which go out of scope
    // here.
    digits = imgs{0, nullptr};
}

// ---- overlays ----------------------------------------------------------------------

TEST_F(Designer, OverlaysNameTheModeAndStep) {
    struct Row {
        const char* keys;
        const char* name;
        const char* prompt;
        bool menu;
        int buffer;  // the digit shown at x = 87, -1 for none
    };
    // A single r in the third row only asks for confirmation, so the prompt stays at choosing a
    // child. In the last row the typed 2 was used up as the type, and the number starts again from
    // 0 for the link.
    const Row rows[] = {
        {"u", "unlink cells", "choose parent", false, -1},
        {"u Space", "unlink cells", "choose child", false, -1},
        {"u Space r", "unlink cells", "choose child", false, -1},
        {"t 4", "set type", "choose type", true, 4},
        {"g 7", "go to cell", "choose line", false, 7},
        {"f 3", "find cell", "choose type", true, 3},
        {"i", "insert cell", "choose type", true, 0},
        {"i 2 Space", "insert cell", "choose link", false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.keys);
        fresh_board();
        reset_editor();
        Canvas canvas;
        // Each glyph is one flat colour that depends on the set and the character, so a single
        // pixel tells which glyph was drawn. Set 0 is the digits and set 1 the letters.
        digits = canvas.solid_set(10, 0);
        letters = canvas.solid_set(26, 1);
        press(row.keys);
        draw_overlays(canvas.renderer());
        // Letters stand 37 pixels apart, and the sample is taken 18 right and 20 down, inside the
        // glyph. The second letter of the mode name is thus read at (105, 770). Spaces are skipped
        // because they have no glyph in the set of 26.
        auto shows = [&](const char* s, int x, int y) {
            for (int k = 0; s[k]; k++) {
                if (s[k] != ' ') {
                    EXPECT_EQ(canvas.at(x + 37 * k + 18, y + 20), glyph_color(1, s[k] - 'a')) << s << " at " << k;
                }
            }
        };
        shows(row.name, 50, 750);
        shows(row.prompt, 50, 50);
        if (row.menu) {
            shows("start", 975, 50);
            shows("shop", 1013, 550);
        } else {
            // The place where the first letter of the menu would be must still be the background's
            // black.
            EXPECT_EQ(canvas.at(975 + 18, 50 + 20), (tw::test::Rgb{0, 0, 0})) << "no menu";
        }
        if (row.buffer >= 0) {
            EXPECT_EQ(canvas.at(87 + 18, 150 + 26), glyph_color(0, row.buffer));
        } else {
            EXPECT_EQ(canvas.at(87 + 18, 150 + 26), (tw::test::Rgb{0, 0, 0})) << "no number";
        }
        // The canvas goes at the end of each round, so the globals must not keep its glyphs for
        // the next round or test.
        digits = letters = imgs{0, nullptr};
    }
}

// The F1 help and --help come from one table: every designer key is in it.
TEST_F(Designer, TheKeyHelpListsEveryDesignerKey) {
    char* text = nullptr;
    size_t size = 0;
    // The stream writes into a buffer it allocates itself. text and size are reliable only after a
    // flush or close, so the file is closed before they are read, and the buffer is freed by hand
    // once it has been copied.
    FILE* out = open_memstream(&text, &size);
    ASSERT_NE(out, nullptr);
    print_key_help(out);
    std::fclose(out);
    const std::string help(text, size);
    std::free(text);
    // Most of these are just the beginning of a help line, so the rest of a description can be
    // reworded without breaking the test, but the key and its column cannot.
    for (const char* row : {"  arrows    move the focused cell one grid step\n", "  u         unlink: ",
                            "  t         set the type", "  o         allow or forbid a star",
                            "  g         go to a line of the next save", "  f         find a type",
                            "  i         insert into a link", "  drag L    left button: move a cell",
                            "  drag R    right button: link two cells; Shift: unlink"})
        EXPECT_NE(help.find(row), std::string::npos) << row << " in\n" << help;
}

// ---- check --------------------------------------------------------------------------

TEST_F(Designer, CheckWarnsOfAStarWhereTheGameAllowsNone) {
    write_file("stars.csv", "1,0,0,0,1[2,3,]\n2,1,100,0,1[3,]\n3,8,200,0,1[4,]\n4,3,300,0,0[1,]\n");
    // check_levels takes its names as an array of char pointers, like argv, and a string literal
    // cannot be used as a non-const char pointer. Hence the local array.
    char name[] = "stars.csv";
    char* files[] = {name};
    int status = 0;
    tw::test::Printed p = printed_by([&] { status = check_levels(1, files); });
    EXPECT_EQ(p.out,
              "stars.csv:1: warning: a star is allowed, but the game allows none on type 0\n"
              "stars.csv:3: warning: a star is allowed, but the game allows none on type 8\n");
    // The file loads and has nothing but warnings, and still the status is not 0, so a script that
    // calls the check can tell the difference.
    EXPECT_EQ(status, 3);
}

}  // namespace
