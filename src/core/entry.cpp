// entry.cpp -- undoing, redoing and letting go of one command's record.
#include "entry.hpp"

#include <algorithm>
#include <utility>

#include "level.hpp"

namespace tw {

namespace {

// What a load keeps of the board it replaces, or gives back: start's fields
// but its traversal mark and label, which a load leaves alone.
void copy_start_fields(cell* to, const cell& from) {
    // owner_slot and loaded_at are not copied either: the start cell itself stays in place through
    // a swap, and only its contents change.
    to->unique_id = from.unique_id;
    to->coord_x = from.coord_x;
    to->coord_y = from.coord_y;
    to->star_allowed = from.star_allowed;
    to->type = from.type;
    to->prev_1 = from.prev_1;
    to->prev_2 = from.prev_2;
    to->prev_3 = from.prev_3;
    to->prev_4 = from.prev_4;
    to->next_1 = from.next_1;
    to->next_2 = from.next_2;
    to->next_3 = from.next_3;
    to->next_4 = from.next_4;
}

// Cells coming back still carry the traversal mark they left with, which
// may be the very stamp the next frame draws with (one past the focus's
// mark): that frame would take them for visited and stop there. They take
// the mark the board around them carries, the focus's.
void mark_returned(cell* cl, int32_t mark) { cl->id = mark; }

// Exchanges the live board with the held one. The live board must be parked first, because both
// use the same start cell and the same index globals. Afterwards *held has what was live, so the
// same call serves undo and redo.
void swap_board(parked_board* held, int32_t mark) {
    parked_board live;
    park_board(&live);
    unpark_board(*held);
    // start is not in this list; it keeps its own mark, since copy_start_fields leaves `id` out.
    for (cell* cl : held->cells) mark_returned(cl, mark);
    *held = std::move(live);
    index_board();
}

// The designer's edits: a cell moved, a link cut, a type set, a star flag
// flipped, a cell put into a link.
void undo_designer_entry(command_entry& e) {
    cell* cl = e.target;
    switch (e.kind) {
        case command_kind::move: move_cell(cl, e.x_before, e.y_before); break;
        case command_kind::unlink:
            // Slot 0 means that end never recorded the link, so a one-sided link comes back
            // one-sided. Writing to the recorded slot numbers also keeps the order of the
            // successors.
            if (e.parent_slot) next_slot(e.parent, e.parent_slot) = cl;
            if (e.child_slot) prev_slot(cl, e.child_slot) = e.parent;
            links_changed(e.parent, cl);
            break;
        case command_kind::set_type: cl->type = static_cast<CELLTYPE>(e.type_before); break;
        // A flip is its own inverse, so the entry stores no earlier value and redo does the same.
        case command_kind::star: cl->star_allowed = !cl->star_allowed; break;
        case command_kind::insert:
            // The new cell keeps its own two slots while parked: a redo
            // needs them as they were.
            next_slot(e.parent, e.parent_slot) = e.other;
            if (e.child_slot) prev_slot(e.other, e.child_slot) = e.parent;
            links_changed(e.parent, e.other);
            park_cell(cl);
            break;
        default: break;
    }
}

void redo_designer_entry(command_entry& e, int32_t mark) {
    cell* cl = e.target;
    switch (e.kind) {
        case command_kind::move: move_cell(cl, e.x_after, e.y_after); break;
        case command_kind::unlink:
            // Clears the recorded slots instead of searching again, so where two links join the
            // same cells, redo cuts the one the command cut.
            if (e.parent_slot) next_slot(e.parent, e.parent_slot) = nullptr;
            if (e.child_slot) prev_slot(cl, e.child_slot) = nullptr;
            links_changed(e.parent, cl);
            break;
        case command_kind::set_type: cl->type = static_cast<CELLTYPE>(e.type_after); break;
        case command_kind::star: cl->star_allowed = !cl->star_allowed; break;
        case command_kind::insert:
            // The cell's own slots still name the parent and the old successor from before it was
            // parked, so only the two outer ends need setting.
            unpark_cell(cl);
            mark_returned(cl, mark);
            next_slot(e.parent, e.parent_slot) = cl;
            if (e.child_slot) prev_slot(e.other, e.child_slot) = cl;
            links_changed(e.parent, cl);
            links_changed(cl, e.other);
            links_changed(e.parent, e.other);
            break;
        default: break;
    }
}

}  // namespace

// `loaded_at` is only a hint. With loaded_at 7 the answer is 7 only if entry 7 holds this very
// cell; a cell added since the load, or an index that is gone, gives -1.
int32_t load_position(const cell* cl) {
    if (!all_loaded_cells || n_loaded <= 0) return -1;
    const int32_t i = cl->loaded_at;
    return i >= 0 && i < n_loaded && all_loaded_cells[i] == cl ? i : -1;
}

void index_board() {
    if (!one_sided_links_known()) index_one_sided_links();
}

// Must be called before the board changes, as it takes the focus and the cell count as they stand.
// The "after" values start equal to the "before" ones, so a command sets only those it alters.
command_entry entry_of(command_kind kind) {
    command_entry e;
    e.kind = kind;
    e.focus_before = e.focus_after = current;
    e.count_before = e.count_after = edit_cell_count;
    e.cost = sizeof(command_entry);
    return e;
}

// Moves the live board into *out, leaving start alone with empty slots. start's fields are copied
// before those slots are cleared, or its links would be lost.
void park_board(parked_board* out) {
    out->start_fields = *start;
    out->index = all_loaded_cells;
    out->n_loaded = n_loaded;
    park_board_except_start(&out->cells);
    for (int k = 1; k <= 4; k++) next_slot(start, k) = prev_slot(start, k) = nullptr;
    // The index array now belongs to *out, and discard_entry may delete it, so the live pointer
    // must let go. n_loaded keeps its old value; load_position tests the pointer first.
    all_loaded_cells = nullptr;
}

// Overwrites start's fields and the index pointer without keeping them, so the live board has to
// be parked or empty by then. Focus and cell count are left to the caller.
void unpark_board(const parked_board& b) {
    unpark_cells(b.cells);
    copy_start_fields(start, b.start_fields);
    all_loaded_cells = b.index;
    n_loaded = b.n_loaded;
}

// Counts each cell with one pointer to it, plus one pointer per index entry: 3 cells and an index
// of 5 make 3 cells and 8 pointers. A negative index count is taken as 0, since the cast would
// turn it into a huge size.
size_t board_cost(size_t cells, int32_t index) {
    return (sizeof(cell) + sizeof(cell*)) * cells + sizeof(cell*) * static_cast<size_t>(std::max(index, 0));
}

// A type is no part of the walk's order: changing one leaves the view's
// order standing.
bool moves_links(const command_entry& e) { return e.kind != command_kind::change_type; }

void undo_entry(command_entry& e) {
    // The revision before the increment goes to note_board_change as the one the noted change
    // starts from.
    const uint64_t from = board_revision;
    if (moves_links(e)) board_revision++;  // slots are set by hand below
    // Read while `current` is still the focus of the board being changed; it is reassigned at the
    // end.
    const int32_t mark = current->id;
    switch (e.kind) {
        case command_kind::add: {
            if (e.parent_slot) next_slot(e.parent, e.parent_slot) = nullptr;
            // Taken while the cell is still on the board, so the note can name the place it had.
            const int32_t slot = e.target->owner_slot;
            // Only a cell with no other links can be noted as one leaf removed; otherwise the
            // revision has risen without a note.
            bool leaf = true;  // its own links name no one but the parent
            for (int k = 1; k <= 4; k++)
                leaf = leaf && !next_slot(e.target, k) && (!prev_slot(e.target, k) || prev_slot(e.target, k) == e.parent);
            links_changed(e.parent, e.target);
            park_cell(e.target);
            if (leaf) note_board_change(from, change_kind::leaf_removed, e.target, e.parent, slot);
            break;
        }
        case command_kind::link:
            if (e.parent_slot) next_slot(e.parent, e.parent_slot) = nullptr;
            if (e.child_slot) prev_slot(e.target, e.child_slot) = nullptr;
            links_changed(e.parent, e.target);
            note_board_change(from, change_kind::link_cut, e.parent, e.target, -1, e.parent_slot, e.child_slot);
            break;
        case command_kind::remove:
            unpark_cell(e.target);
            mark_returned(e.target, mark);
            for (int k = 1; k <= 4; k++) {
                // `own` holds predecessors in 0..3 and successors in 4..7, so k = 1 reads entries
                // 0 and 4, and k = 4 reads 3 and 7.
                prev_slot(e.target, k) = e.own[static_cast<size_t>(k - 1)];
                next_slot(e.target, k) = e.own[static_cast<size_t>(k + 3)];
            }
            // These are the slots of other cells that named the removed one. Links are reported
            // only after both sides are back, so each pair is seen complete.
            for (const slot_ref& s : e.cleared) slot_of(s) = e.target;
            for (cell* other : e.own) links_changed(e.target, other);
            for (const slot_ref& s : e.cleared) links_changed(s.cl, e.target);
            if (e.loaded_at >= 0) all_loaded_cells[e.loaded_at] = e.target;
            break;
        case command_kind::change_type: e.target->type = static_cast<CELLTYPE>(e.type_before); break;
        case command_kind::load: swap_board(e.board.get(), mark); break;
        case command_kind::move:
        case command_kind::unlink:
        case command_kind::set_type:
        case command_kind::star:
        case command_kind::insert: undo_designer_entry(e); break;
    }
    current = e.focus_before;
    edit_cell_count = e.count_before;
    // discard_entry uses this flag to tell whether the entry's cell is parked or on the board.
    e.done = false;
}

void redo_entry(command_entry& e) {
    const uint64_t from = board_revision;
    if (moves_links(e)) board_revision++;  // slots are set by hand below
    const int32_t mark = current->id;
    switch (e.kind) {
        case command_kind::add:
            unpark_cell(e.target);
            mark_returned(e.target, mark);
            // Undo emptied only the parent's slot and left the cell's own slots alone, so this one
            // write restores the link.
            if (e.parent_slot) next_slot(e.parent, e.parent_slot) = e.target;
            links_changed(e.parent, e.target);
            note_board_change(from, change_kind::leaf_added, e.target, e.parent, e.target->owner_slot);
            break;
        case command_kind::link:
            if (e.parent_slot) next_slot(e.parent, e.parent_slot) = e.target;
            if (e.child_slot) prev_slot(e.target, e.child_slot) = e.parent;
            links_changed(e.parent, e.target);
            note_board_change(from, change_kind::link_made, e.parent, e.target, -1, e.parent_slot, e.child_slot);
            break;
        case command_kind::remove:
            // The entry still has every pair in `cleared` and `own`, so the links can be reported
            // below even though the slots are already empty.
            for (const slot_ref& s : e.cleared) slot_of(s) = nullptr;
            for (int k = 1; k <= 4; k++) next_slot(e.target, k) = prev_slot(e.target, k) = nullptr;
            for (const slot_ref& s : e.cleared) links_changed(s.cl, e.target);
            for (cell* other : e.own) links_changed(e.target, other);
            park_cell(e.target);
            if (e.loaded_at >= 0) all_loaded_cells[e.loaded_at] = nullptr;
            break;
        case command_kind::change_type: e.target->type = static_cast<CELLTYPE>(e.type_after); break;
        case command_kind::load: swap_board(e.board.get(), mark); break;
        case command_kind::move:
        case command_kind::unlink:
        case command_kind::set_type:
        case command_kind::star:
        case command_kind::insert: redo_designer_entry(e, mark); break;
    }
    current = e.focus_after;
    edit_cell_count = e.count_after;
    e.done = true;
}

// Frees only what is off the board. An added or inserted cell is parked once undone, a removed one
// while the removal stands; freeing in the other state would destroy a cell in use.
void discard_entry(command_entry& e) {
    switch (e.kind) {
        case command_kind::add:
            if (!e.done) discard_parked_cell(e.target);
            break;
        case command_kind::remove:
            if (e.done) discard_parked_cell(e.target);
            break;
        case command_kind::insert:
            if (!e.done) discard_parked_cell(e.target);
            break;
        case command_kind::load:
            // The entry holds whichever board is not live, whether done or undone, so `done` is
            // not tested here.
            if (e.board) {
                discard_parked_cells(e.board->cells);
                delete[] e.board->index;
                e.board.reset();
            }
            break;
        default: break;
    }
    e.target = nullptr;
}

const char* entry_name(const command_entry& e) {
    switch (e.kind) {
        case command_kind::add: return "add cell";
        case command_kind::link: return "link cells";
        case command_kind::remove: return "remove cell";
        case command_kind::change_type: return "change type";
        case command_kind::load: return "load level";
        case command_kind::move: return "move cell";
        case command_kind::unlink: return "unlink cells";
        case command_kind::set_type: return "set type";
        case command_kind::star: return "toggle star";
        case command_kind::insert: return "insert cell";
    }
    // Reached only by a value outside the enumeration; the switch has no default.
    return "";
}

}  // namespace tw
