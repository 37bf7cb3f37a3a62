// board.hpp -- the board graph: cells and their ownership, the link
// discipline (up to four successor and four predecessor slots a cell), the
// start cell and the focus, adding and removing cells, and the cells the
// history keeps parked off the board. The board's invariants are
// check_board's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "consts.hpp"

namespace tw {

// The start cell: made by init_empty_board, never released before shutdown.
extern cell* start;
// The focused cell.
extern cell* current;
// The unique_id the next appended cell gets.
extern int32_t edit_cell_count;
// Every live cell, each at its `owner_slot`; the board owns and releases them.
extern std::vector<cell*> board_cells;
// Goes up whenever a cell is made or released or a link is made or cut by
// the functions below, so a view can tell that what it cached is stale.
// Code that sets a slot or a cell's position by hand bumps it itself.
extern uint64_t board_revision;
// Goes up whenever many cells change at once (made by new_cells, parked or
// brought back as a board, released wholesale) or a cell is made by
// new_cell, whose slots are then set by hand: what is kept cell by cell
// beside the board must be found again after it moves.
extern uint64_t board_bulk_changes;
// A cell that joined the board or left it, one at a time (made, released,
// parked or brought back, or moved: it leaves where it stood and joins
// where it goes), and where it stood when it left.
struct cell_move {
    const cell* cl;  // when it left, maybe freed since: compare, never read
    int32_t x, y;
    bool joined;
};
// Those moves since the start, oldest first, board_moves[0] being move
// number board_moves_first: what lets a view that keeps the cells by place
// follow one-cell changes without looking at the whole board. The oldest
// are dropped past a bound; wholesale changes are not listed (see
// board_bulk_changes). A cell on the board goes to another place through
// move_cell.
extern std::vector<cell_move> board_moves;
extern uint64_t board_moves_first;

// The registry slots whose cell's links were set, or that changed hands,
// one at a time, oldest first, board_slot_notes[0] being note number
// board_slot_notes_first: what lets a copy of the links follow one-cell
// changes instead of reading every cell again.
// Wholesale changes are not listed (see board_bulk_changes); the oldest
// notes are dropped past a bound.
//   links: the slots of the cell in `slot` were set (the link functions
//     and links_changed note it);
//   joined: a cell joined the board in `slot`, the registry's new end;
//   left: the cell in `slot` left the board, the registry's last cell
//     taking its slot.
enum class slot_change : uint8_t { links, joined, left };
struct slot_note {
    int32_t slot;
    slot_change kind;
};
extern std::vector<slot_note> board_slot_notes;
extern uint64_t board_slot_notes_first;

// A change a view can follow without walking the board again, with
// board_revision before (`from`) and after (`to`) it:
//   leaf_added, leaf_removed: `a` put on the board whose only links are
//     predecessor slots naming `b`, or such a cell taken off again (the
//     undo of its add; `a` may be let go of afterwards, so only compared);
//     `slot` is its registry slot on the board, or the one it left;
//   link_made, link_cut: `a`'s successor slot `a_slot` set to `b`, or
//     cleared, and `b`'s predecessor slot `b_slot` set to `a`, or cleared
//     (0: that end was not touched).
enum class change_kind : uint8_t { leaf_added, leaf_removed, link_made, link_cut };
struct board_change {
    uint64_t from, to;
    change_kind kind;
    const cell* a;
    const cell* b;
    int32_t slot;
    int8_t a_slot, b_slot;
};
// The last few such changes, oldest first: a view trusts one only when the
// changes it knows of account for every revision since it looked.
extern std::vector<board_change> board_changes;
// Notes a change that began at revision `from` and ends now.
void note_board_change(uint64_t from, change_kind kind, const cell* a, const cell* b, int32_t slot = -1,
                       int8_t a_slot = 0, int8_t b_slot = 0);

// Puts `cl`, on the board, at (x, y), noting the move in board_moves.
void move_cell(cell* cl, int32_t x, int32_t y);

// Successor or predecessor slot k (1..4) of a cell, by reference.
cell*& next_slot(cell* cl, int k);
cell*& prev_slot(cell* cl, int k);
// The first of `cl`'s successor (`next`) or predecessor slots, 1..4, that
// holds `holding` (null: the first free one); 0 when none does.
int find_slot(cell* cl, bool next, const cell* holding);

// Makes `start` (type START at 0,0) and focuses it.
void init_empty_board();
// Puts `child` in the parent's first free successor slot and `parent` in the
// child's first free predecessor slot; a full side says so on standard error
// ("Unable to link cell : parent/child is at full capacity.") and is skipped,
// the other side still linked. Either may be null.
void link_cells(cell* parent, cell* child);
// Clears the first slot of each side that holds the other; a side without
// one says "Unable to unlink cell : no link found." on standard error.
void unlink_cells(cell* parent, cell* child);
// The cell's first predecessor, or null after "Unable to redirect cell : no
// parent." on standard error.
cell* redirect_cell(cell* cl);

// Code that sets a slot of `a` to or from `b` by hand, with both on the
// board, says so here after, so a removal can still find every slot that
// holds its cell (see take_current) and a copy of the links can follow
// (board_slot_notes). Null ends do nothing.
void links_changed(cell* a, cell* b);
// Finds the links only one end knows of, one pass over the board: a
// removal does it itself the first time after a wholesale change; a load
// does it at once so no removal pays for it.
void index_one_sided_links();
// True while that index stands for the board: no wholesale change since
// it was made.
bool one_sided_links_known();
// Says the board has no link only one end knows of (a load that linked
// every line both ways), so the index of them is empty without the pass.
void no_one_sided_links();

// A new cell of `cell_type` at (X, Y), numbered from edit_cell_count, its
// star flag from its type, linked from `parent` as link_cells links.
void append_cell(int32_t cell_type, int32_t X, int32_t Y, cell* parent);
// The same one grid step (2 * tile_size) from `parent` in direction `dir`
// ('n' up in board y, 'e', 's', 'w', either case), wrapping at the 32-bit
// edge; any other direction prints "ERROR : invalid direction (N)" on
// standard error and adds nothing.
void append_cell_orthogonal(int32_t cell_type, char dir, cell* parent);
// Removes `current`; returns false (and changes nothing) when it refuses.
bool destroy_cell();

// One slot of a cell: next_k when `next`, else prev_k.
struct slot_ref {
    cell* cl;
    int8_t k;
    bool next;
};
inline cell*& slot_of(const slot_ref& s) { return s.next ? next_slot(s.cl, s.k) : prev_slot(s.cl, s.k); }

// Returns the cell that takes the focus when `victim` is removed: its first
// predecessor, or when that is itself its first other predecessor; null
// when none can (no first predecessor, or only itself): the removal is
// refused. Prints nothing.
cell* focus_after_removal(const cell* victim);

// destroy_cell without the release: the removed cell is parked and returned
// (null, nothing changed, when refused). `cleared`, if given, receives every
// slot of another cell that held it; the cell's own slots end up empty.
// Costs the cell's links, not the board's size.
cell* take_current(std::vector<slot_ref>* cleared);

// Ownership. Every cell comes from new_cell and goes back through one of the
// release functions, which is what keeps the board free of dangling links.
cell* new_cell();
// The same without the wholesale change, for a caller that tells of every
// slot it then sets through links_changed (as a command does).
cell* new_noted_cell();
// n new cells at once, as new_cell would make them, carved from one block:
// a loaded board costs one allocation and lies in memory in file order. Each
// is still released on its own through the functions below.
void new_cells(size_t n, cell** out);
// The same, with `fill(context, from, to)` called on each run of cells
// out[from..to) right after they are made, by the thread that made them:
// a caller that gives them their contents from a table of its own can
// drop that table's pages as it goes, so the two are never whole together.
using cell_filler = void (*)(void* context, size_t from, size_t to);
void new_cells(size_t n, cell** out, cell_filler fill, void* context);
// Allocates now the block the next new_cells(n) will carve, so a caller can
// fail (std::bad_alloc) before it changes anything.
void reserve_cells(size_t n);
void release_cell(cell* cl);       // caller has already cleared every reference
void release_cells_except_start();  // for loading: keeps `start`, unlinked, drops the rest
void release_all_cells();          // shutdown: `start` and `current` become null; the history goes first (clear_history)

// Parking. A parked cell is off the board (in no registry slot, and no cell
// on the board may refer to it) but stays allocated until it comes back or
// is discarded; wholesale releases keep it.
// Takes a live cell off the board (its links are the caller's business).
void park_cell(cell* cl);
// Puts a parked cell back on the board.
void unpark_cell(cell* cl);
// Releases a parked cell for good.
void discard_parked_cell(cell* cl);
// Releases parked cells for good, as discard_parked_cell one by one would,
// without looking each one's block up afresh.
void discard_parked_cells(const std::vector<cell*>& cells);
// Parks every cell but `start` into *out (start's slots are left as they are).
void park_board_except_start(std::vector<cell*>* out);
// Puts parked cells back on the board, in order.
void unpark_cells(const std::vector<cell*>& cells);
// Whether `cl`, live or parked but never freed, is on the board now.
bool on_board(const cell* cl);

// Checks that every cell reachable from `start` and `current` (either way)
// is owned, that every slot of every owned cell points at an owned cell, and
// that `start`, `current` and `pending` (a linking parent, may be null) are
// owned. Returns "" when all hold, else what failed.
std::string check_board(const cell* pending);

}  // namespace tw
