// Board graph: links, adding and removing, and the board's ownership of cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "board.hpp"
#include "support.hpp"

using namespace tw;
using tw::test::fresh_board;
using tw::test::owned;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

namespace {

// Hands back a cell that new_cell has already entered in board_cells, so the board owns it and the
// tests do not free it. It has no links yet, which lets a test fill slots in the exact order it
// needs.
cell* make(int x = 0, int y = 0) {
    cell* c = new_cell();
    c->coord_x = x;
    c->coord_y = y;
    return c;
}


// No slot of any live cell refers to a cell the board no longer owns.
void expect_no_dangling() {
    for (cell* c : board_cells)
        for (int k = 1; k <= 4; k++) {
            // An empty slot is legal between full ones, since unlinking leaves a hole. That is why
            // all four slots are visited instead of stopping at the first null.
            if (next_slot(c, k)) {
                EXPECT_TRUE(owned(next_slot(c, k)));
            }
            if (prev_slot(c, k)) {
                EXPECT_TRUE(owned(prev_slot(c, k)));
            }
        }
    // The two global pointers refer to cells from outside the slots, so the loop above cannot
    // vouch for them.
    EXPECT_TRUE(owned(start));
    EXPECT_TRUE(owned(current));
    EXPECT_EQ(check_board(nullptr), "");
}

class Board : public ::testing::Test {
  protected:
    // board_cells, start, current and edit_cell_count are globals shared by the tests. Rebuilding
    // them here is what makes exact numbers, such as unique_id 2 for the first appended cell, hold
    // in any test order.
    void SetUp() override { fresh_board(); }
};

}  // namespace

TEST_F(Board, FreshBoard) {
    EXPECT_EQ(board_cells.size(), 1u);
    EXPECT_EQ(current, start);
    EXPECT_EQ(start->id, 0);
    EXPECT_EQ(start->unique_id, 1);
    EXPECT_EQ(start->type, START);
    EXPECT_FALSE(start->star_allowed);
    EXPECT_STREQ(start->meta, "start");
    for (int k = 1; k <= 4; k++) EXPECT_EQ(next_slot(start, k), nullptr);
    // The counter holds the number the next cell will get: start took 1, so 2 is next.
    EXPECT_EQ(edit_cell_count, 2);
}

// link_cells fills the parent's next slot and the child's prev slot independently. With start's
// four slots taken, the fifth link fails at the parent's end but still records start in
// kids[4]->prev_1, which leaves a one-sided link.
TEST_F(Board, FullParentStillGivesChildItsPredecessor) {
    cell* kids[5];
    for (auto& k : kids) k = make();
    for (int i = 0; i < 4; i++) link_cells(start, kids[i]);
    CaptureStderr();
    link_cells(start, kids[4]);
    EXPECT_EQ(GetCapturedStderr(), "Unable to link cell : parent is at full capacity.\n");
    for (int k = 1; k <= 4; k++) EXPECT_EQ(next_slot(start, k), kids[k - 1]);
    EXPECT_EQ(kids[4]->prev_1, start);
}

// The mirror case: the child's prev slots are full, so the fifth parent lists the child without
// being listed by it. Code that walks links must therefore not assume that both ends agree.
TEST_F(Board, FullChildStillListedByParent) {
    cell* child = make();
    cell* parents[5];
    for (auto& p : parents) p = make();
    for (int i = 0; i < 4; i++) link_cells(parents[i], child);
    CaptureStderr();
    link_cells(parents[4], child);
    EXPECT_EQ(GetCapturedStderr(), "Unable to link cell : child is at full capacity.\n");
    EXPECT_EQ(parents[4]->next_1, child);
    for (int k = 1; k <= 4; k++) EXPECT_EQ(prev_slot(child, k), parents[k - 1]);
}

// After three links start holds a, b, a in slots 1 to 3, and a holds start in prev_1 and prev_2.
// Slots are not compacted on unlinking, so their numbers stay stable for the links that remain.
TEST_F(Board, HolesRefillAtLowestSlotAndDoubleLinks) {
    cell* a = make();
    cell* b = make();
    link_cells(start, a);
    link_cells(start, b);
    link_cells(start, a);  // the same pair again takes another slot at each end
    EXPECT_EQ(start->next_3, a);
    EXPECT_EQ(a->prev_2, start);

    unlink_cells(start, a);  // only the lowest slot at each end
    EXPECT_EQ(start->next_1, nullptr);
    EXPECT_EQ(start->next_2, b);
    EXPECT_EQ(start->next_3, a);
    EXPECT_EQ(a->prev_1, nullptr);
    EXPECT_EQ(a->prev_2, start);

    // Slot 4 is free as well, but the hole at slot 1 is lower, so the new link goes there.
    cell* c = make();
    link_cells(start, c);
    EXPECT_EQ(start->next_1, c);
    EXPECT_EQ(c->prev_1, start);

    CaptureStderr();
    unlink_cells(b, c);  // neither half finds the link
    EXPECT_EQ(GetCapturedStderr(), "Unable to unlink cell : no link found.\nUnable to unlink cell : no link found.\n");
    CaptureStderr();
    // start's slots 1 to 3 now hold c, b and a, so the null that matches is next_4, and nothing is
    // printed.
    unlink_cells(start, nullptr);  // a null child matches the first null slot
    unlink_cells(nullptr, nullptr);
    EXPECT_EQ(GetCapturedStderr(), "");
}

TEST_F(Board, RedirectFindsFirstPredecessor) {
    cell* c = make();
    cell* p = make();
    // Writing prev_3 directly leaves slots 1 and 2 empty, so the search has to pass over holes to
    // reach p.
    c->prev_3 = p;
    EXPECT_EQ(redirect_cell(c), p);
    EXPECT_EQ(redirect_cell(nullptr), nullptr);
    CaptureStderr();
    EXPECT_EQ(redirect_cell(start), nullptr);
    EXPECT_EQ(GetCapturedStderr(), "Unable to redirect cell : no parent.\n");
}

// The mixed case of the letters shows that direction is read without regard to case. One step is
// 100 units, north is larger y, and the four cells fill slots 1 to 4 with unique ids 2 to 5.
TEST_F(Board, AppendInFourDirections) {
    struct {
        char dir;
        int x, y;
    } cases[] = {{'e', 100, 0}, {'N', 0, 100}, {'w', -100, 0}, {'S', 0, -100}};
    // A value other than the fresh board's 0 makes the inheritance of id visible.
    start->id = 42;
    for (int i = 0; i < 4; i++) {
        append_cell_orthogonal(i == 0 ? BLUE : RED, cases[i].dir, start);
        cell* c = next_slot(start, i + 1);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->coord_x, cases[i].x);
        EXPECT_EQ(c->coord_y, cases[i].y);
        EXPECT_EQ(c->unique_id, i + 2);
        EXPECT_EQ(c->id, 42);  // inherits the parent's mark
        EXPECT_EQ(c->prev_1, start);
        EXPECT_STREQ(c->meta, "none");
        EXPECT_EQ(c->star_allowed, i == 0);
    }
    EXPECT_EQ(current, start);

    CaptureStderr();
    // The new cell is made before the link is tried, so a full parent does not stop it: the
    // counter goes from 6 to 7 and the board from five cells to six.
    append_cell_orthogonal(BLUE, 'e', start);
    EXPECT_EQ(GetCapturedStderr(), "Unable to link cell : parent is at full capacity.\n");
    EXPECT_EQ(edit_cell_count, 7);
    EXPECT_EQ(board_cells.size(), 6u);  // created, numbered, owned, but listed by nobody

    CaptureStderr();
    // A bad direction is refused before a cell is made, so both counts stay put. The character is
    // printed as a signed number, 0xE9 giving -23, and without a newline, so the two messages run
    // together.
    append_cell_orthogonal(BLUE, 'x', start);
    append_cell_orthogonal(BLUE, static_cast<char>(0xE9), start);
    EXPECT_EQ(GetCapturedStderr(), "ERROR : invalid direction (120)ERROR : invalid direction (-23)");
    EXPECT_EQ(edit_cell_count, 7);
    EXPECT_EQ(board_cells.size(), 6u);
}

TEST_F(Board, RemoveMovesFocusToLowestPredecessorAndClearsLinks) {
    cell* a = make();
    cell* b = make();
    cell* victim = make();
    cell* after = make();
    link_cells(start, a);
    link_cells(start, b);
    link_cells(b, victim);  // prev_1 = b
    link_cells(a, victim);  // prev_2 = a
    link_cells(victim, after);
    link_cells(a, after);
    // destroy_cell takes no argument and removes the focused cell, so the focus has to be set
    // first.
    current = victim;
    CaptureStderr();
    EXPECT_TRUE(destroy_cell());
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(current, b);
    EXPECT_FALSE(owned(victim));
    EXPECT_EQ(b->next_1, nullptr);
    EXPECT_EQ(a->next_1, nullptr);
    // The link stays in slot 2 although slot 1 has just been emptied.
    EXPECT_EQ(a->next_2, after);  // the successor keeps its other predecessor
    EXPECT_EQ(after->prev_1, nullptr);
    EXPECT_EQ(after->prev_2, a);
    expect_no_dangling();
}

TEST_F(Board, RemovalRefusals) {
    // The start cell, even with a predecessor.
    cell* a = make();
    link_cells(start, a);
    // This gives start a predecessor to move the focus to, so the refusal can come only from its
    // being the start cell.
    link_cells(a, start);
    CaptureStderr();
    EXPECT_FALSE(destroy_cell());
    EXPECT_NE(GetCapturedStderr(), "");
    EXPECT_EQ(current, start);
    EXPECT_EQ(board_cells.size(), 2u);

    // A cell with no predecessor.
    cell* orphan = make();
    link_cells(orphan, a);
    current = orphan;
    CaptureStderr();
    EXPECT_FALSE(destroy_cell());
    std::string err = GetCapturedStderr();
    // Tests for a prefix: the redirect's complaint must come first, and more text may follow it.
    EXPECT_EQ(err.rfind("Unable to redirect cell : no parent.\n", 0), 0u) << err;
    EXPECT_EQ(current, orphan);
    EXPECT_EQ(orphan->next_1, a);

    // A cell whose only predecessor is itself.
    cell* self = make();
    // The only predecessor would go away together with the cell, leaving nowhere for the focus to
    // move.
    link_cells(self, self);
    current = self;
    CaptureStderr();
    EXPECT_FALSE(destroy_cell());
    EXPECT_NE(GetCapturedStderr(), "");
    EXPECT_EQ(current, self);
    expect_no_dangling();
}

// The lowest predecessor is the cell being removed, so the search must go past prev_1 to start in
// prev_2. Otherwise current would refer to a removed cell.
TEST_F(Board, SelfLinkInFirstSlotMovesFocusToAnotherPredecessor) {
    cell* self = make();
    link_cells(self, self);   // prev_1 = self
    link_cells(start, self);  // prev_2 = start
    current = self;
    EXPECT_TRUE(destroy_cell());
    EXPECT_EQ(current, start);
    EXPECT_EQ(start->next_1, nullptr);
    expect_no_dangling();
}

TEST_F(Board, OneSidedLinksAreClearedOnRemoval) {
    // victim's predecessor slots are full, so start's link to it is one-sided.
    cell* victim = make();
    cell* ps[4];
    for (auto& p : ps) {
        p = make();
        link_cells(p, victim);
    }
    // victim does not list start, so following victim's own slots would miss start->next_1 and
    // leave it pointing at a removed cell.
    link_cells(start, victim);
    ASSERT_EQ(start->next_1, victim);
    // And a one-sided link the other way: a successor whose prev slots are full.
    cell* full = make();
    for (int i = 0; i < 4; i++) link_cells(make(), full);
    link_cells(victim, full);
    ASSERT_EQ(victim->next_1, full);

    current = victim;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(destroy_cell());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(current, ps[0]);
    EXPECT_EQ(start->next_1, nullptr);
    expect_no_dangling();
}

TEST_F(Board, ReleaseKeepsRegistryConsistent) {
    // The first four cells fill start's slots. From then on each cell hangs from the newest one,
    // so no parent runs out of slots, and the board ends with eleven cells.
    for (int i = 0; i < 10; i++) append_cell_orthogonal(BLUE, 'e', i < 4 ? start : board_cells.back());
    for (size_t i = 0; i < board_cells.size(); i++) EXPECT_EQ(board_cells[i]->owner_slot, static_cast<int32_t>(i));
    release_cells_except_start();
    ASSERT_EQ(board_cells.size(), 1u);
    EXPECT_EQ(board_cells[0], start);
    EXPECT_EQ(start->owner_slot, 0);
    EXPECT_EQ(current, start);
    release_all_cells();
    EXPECT_TRUE(board_cells.empty());
    EXPECT_EQ(start, nullptr);
    EXPECT_EQ(current, nullptr);
}

TEST_F(Board, CheckBoardReportsBrokenBoards) {
    EXPECT_EQ(check_board(nullptr), "");
    cell* a = make();
    link_cells(start, a);
    // A cell on the stack that the board does not own. It is put in one place at a time and taken
    // out again, so each report has a single cause.
    cell stray{};
    start->next_2 = &stray;
    EXPECT_NE(check_board(nullptr), "");
    start->next_2 = nullptr;
    a->prev_2 = &stray;
    EXPECT_NE(check_board(nullptr), "");
    a->prev_2 = nullptr;
    // The argument is a further cell to check besides the board's own pointers, such as one that
    // an editing mode still holds.
    EXPECT_NE(check_board(&stray), "");
    current = &stray;
    EXPECT_NE(check_board(nullptr), "");
    current = a;
    EXPECT_EQ(check_board(a), "");
}

// Parked cells, alone or in a loaded block, stay allocated through the
// wholesale release a load makes, and are freed once discarded; the
// sanitizer build sees any use after free or leak.
TEST_F(Board, ParkedCellsSurviveWholesaleReleases) {
    cell* block[3];
    // The three cells come from one call, and block[1] is parked while the other two are released.
    // Releasing its neighbours must not take its memory away.
    new_cells(3, block);
    cell* single = make(5, 5);
    for (cell* c : block) link_cells(start, c);
    link_cells(block[0], single);
    park_cell(block[1]);
    park_cell(single);
    EXPECT_FALSE(on_board(block[1]));
    EXPECT_FALSE(on_board(single));
    EXPECT_TRUE(on_board(block[2]));
    EXPECT_FALSE(owned(single));
    // start->next_2 held block[1] and block[0]->next_1 held single. A slot that refers to a cell
    // off the board makes check_board complain.
    start->next_2 = nullptr;
    block[0]->next_1 = nullptr;
    EXPECT_EQ(check_board(nullptr), "");

    release_cells_except_start();
    EXPECT_EQ(board_cells.size(), 1u);
    block[1]->coord_x = 7;  // still allocated
    single->coord_x = 7;
    unpark_cell(single);
    // prev_1 still named block[0], which went in the release, so it is cleared before the board is
    // checked.
    single->prev_1 = nullptr;
    EXPECT_TRUE(on_board(single));
    EXPECT_EQ(check_board(nullptr), "");
    discard_parked_cell(block[1]);

    // A whole board parked and brought back keeps every cell and link.
    append_cell_orthogonal(BLUE, 'e', start);
    // The board holds start, single and the appended cell, so two cells get parked. The links are
    // not rebuilt afterwards: start->next_1 must be valid again simply because its cell is back.
    std::vector<cell*> parked;
    park_board_except_start(&parked);
    EXPECT_EQ(parked.size(), 2u);
    EXPECT_EQ(board_cells.size(), 1u);
    unpark_cells(parked);
    EXPECT_EQ(board_cells.size(), 3u);
    EXPECT_TRUE(on_board(start->next_1));
    expect_no_dangling();
}

// The start cell without a predecessor: the redirect's complaint, then the refusal.
TEST_F(Board, RemovingTheStartCellSaysWhy) {
    CaptureStderr();
    EXPECT_FALSE(destroy_cell());
    EXPECT_EQ(GetCapturedStderr(),
              "Unable to redirect cell : no parent.\nUnable to remove cell : the start cell cannot be removed.\n");
    cell* a = make();
    // With a predecessor the redirect succeeds, so its complaint is absent and the refusal stands
    // alone.
    link_cells(a, start);
    CaptureStderr();
    EXPECT_EQ(take_current(nullptr), nullptr);
    EXPECT_EQ(GetCapturedStderr(), "Unable to remove cell : the start cell cannot be removed.\n");
    EXPECT_EQ(current, start);
}
