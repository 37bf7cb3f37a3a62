// commands.cpp -- every change of the board: do it, then record it.
#include "commands.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "entry.hpp"
#include "history.hpp"
#include "level.hpp"

namespace tw {

namespace {

int8_t first_free(cell* cl, bool next) { return static_cast<int8_t>(find_slot(cl, next, nullptr)); }

}  // namespace

bool command_add(int32_t cell_type, char dir) {
    cell* parent = current;
    if (!parent) return false;
    // A full parent is refused before a cell exists: one made all the same
    // would be seen by no one, yet count as a change to keep.
    const bool known_dir = dir != 0 && std::strchr("NESWnesw", dir) != nullptr;
    if (known_dir && !first_free(parent, true)) {
        std::fputs("Unable to link cell : parent is at full capacity.\n", stderr);
        return false;
    }
    command_entry e = entry_of(command_kind::add);
    e.parent = parent;
    e.parent_slot = first_free(parent, true);
    const size_t cells_before = board_cells.size();
    append_cell_orthogonal(cell_type, dir, parent);
    if (board_cells.size() == cells_before) return false;  // an invalid direction
    e.target = board_cells.back();
    e.count_after = edit_cell_count;
    e.cost += sizeof(cell);
    history_record(std::move(e));
    return true;
}

bool command_link(cell* parent, cell* child) {
    command_entry e = entry_of(command_kind::link);
    e.parent = parent;
    e.target = child;
    e.parent_slot = parent ? first_free(parent, true) : 0;
    e.child_slot = child ? first_free(child, false) : 0;
    const uint64_t from = board_revision;
    link_cells(parent, child);
    if (!e.parent_slot && !e.child_slot) return false;  // both ends full
    if (parent && child)
        note_board_change(from, change_kind::link_made, parent, child, -1, e.parent_slot, e.child_slot);
    history_record(std::move(e));
    return true;
}

bool command_remove() {
    command_entry e = entry_of(command_kind::remove);
    cell* victim = current;
    if (!victim) return false;
    for (int k = 1; k <= 4; k++) {
        e.own[static_cast<size_t>(k - 1)] = prev_slot(victim, k);
        e.own[static_cast<size_t>(k + 3)] = next_slot(victim, k);
    }
    if (!take_current(&e.cleared)) return false;
    // The last load's index must not keep the address of a cell off the board.
    e.loaded_at = load_position(victim);
    if (e.loaded_at >= 0) all_loaded_cells[e.loaded_at] = nullptr;
    e.target = victim;
    e.focus_after = current;
    e.cost += sizeof(cell) + e.cleared.size() * sizeof(slot_ref);
    history_record(std::move(e));
    return true;
}

bool command_change_type() {
    cell* cl = current;
    if (!cl) return false;
    command_entry e = entry_of(command_kind::change_type);
    e.target = cl;
    e.type_before = cl->type;
    // Remainder with the dividend's sign: an out-of-range type from a level
    // file comes back into 0..10 from above at once, from below one step per
    // press. Widened so INT32_MAX + 1 cannot overflow. Never the same type.
    e.type_after = static_cast<int32_t>((static_cast<int64_t>(cl->type) + 1) % n_cell_type);
    cl->type = static_cast<CELLTYPE>(e.type_after);
    history_record(std::move(e));
    return true;
}

// The board is taken off before the load, so the load's own release of the
// old board finds nothing to free; a refused load gets it back unchanged.
bool command_load(const char* filename) {
    command_entry e = entry_of(command_kind::load);
    e.board = std::make_unique<parked_board>();
    park_board(e.board.get());
    if (!load(filename)) {
        unpark_board(*e.board);
        current = e.focus_before;
        edit_cell_count = e.count_before;
        return false;
    }
    e.focus_after = current;
    e.count_after = edit_cell_count;
    index_board();
    e.replaced_unsaved = board_changed_since_save();
    e.cost += sizeof(parked_board) + board_cost(std::max(e.board->cells.size(), board_cells.size() - 1),
                                                std::max(e.board->n_loaded, n_loaded));
    history_record(std::move(e));
    history_mark_saved();
    return true;
}

}  // namespace tw
