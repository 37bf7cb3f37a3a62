// commands.cpp -- every change of the board: do it, then record it.
#include "commands.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_set>
#include <utility>

#include "entry.hpp"
#include "history.hpp"
#include "level.hpp"
#include "base.hpp"
#include "messages.hpp"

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
        console_print(stderr, "Unable to link cell : parent is at full capacity.\n");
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

// ---- the designer's edits --------------------------------------------------

bool command_move(cell* cl, int32_t x, int32_t y, bool join) {
    if (!cl || (cl->coord_x == x && cl->coord_y == y)) return false;
    command_entry* last = join ? history_joinable() : nullptr;
    if (last && last->kind == command_kind::move && last->target == cl) {
        last->x_after = x;
        last->y_after = y;
    } else {
        command_entry e = entry_of(command_kind::move);
        e.target = cl;
        e.x_before = cl->coord_x;
        e.y_before = cl->coord_y;
        e.x_after = x;
        e.y_after = y;
        history_record(std::move(e));
    }
    move_cell(cl, x, y);
    return true;
}

bool command_unlink(cell* parent, cell* child) {
    if (!parent || !child) return false;
    command_entry e = entry_of(command_kind::unlink);
    e.parent = parent;
    e.target = child;
    e.parent_slot = static_cast<int8_t>(find_slot(parent, true, child));
    e.child_slot = static_cast<int8_t>(find_slot(child, false, parent));
    if (!e.parent_slot && !e.child_slot) return false;
    unlink_cells(parent, child);  // says so of the end that does not record it
    history_record(std::move(e));
    return true;
}

bool command_set_type(cell* cl, int32_t cell_type) {
    if (!cl || cl->type == cell_type) return false;
    command_entry e = entry_of(command_kind::set_type);
    e.target = cl;
    e.type_before = cl->type;
    e.type_after = cell_type;
    cl->type = static_cast<CELLTYPE>(cell_type);
    history_record(std::move(e));
    return true;
}

bool command_toggle_star(cell* cl) {
    if (!cl) return false;
    command_entry e = entry_of(command_kind::star);
    e.target = cl;
    cl->star_allowed = !cl->star_allowed;
    history_record(std::move(e));
    return true;
}

namespace {

uint64_t place_key(int64_t x, int64_t y) {
    return uint64_t{static_cast<uint32_t>(x)} << 32 | static_cast<uint32_t>(y);
}

// The grid point nearest to (mx, my), on whole hundreds of board units, that
// is in range and no cell takes; ties go to the first found, ring by ring
// round the nearest point, rows from the top. In the unlikely case of a
// 2,000-ring neighbourhood all taken, (mx, my) itself.
void nearest_free_grid_point(int64_t mx, int64_t my, const std::unordered_set<uint64_t>& taken, int32_t* x,
                             int32_t* y) {
    constexpr int64_t d = 2 * tile_size;
    auto round_to_grid = [](int64_t v) { return (v >= 0 ? (v + d / 2) / d : -((-v + d / 2) / d)) * d; };
    const int64_t gx = round_to_grid(mx), gy = round_to_grid(my);
    bool found = false;
    int64_t best = 0, bx = mx, by = my;
    for (int64_t r = 0; r <= 2000; r++) {
        for (int64_t j = -r; j <= r; j++) {
            const int64_t step = (j == -r || j == r || r == 0) ? 1 : 2 * r;  // the ring's edge only
            for (int64_t i = -r; i <= r; i += step) {
                const int64_t px = gx + i * d, py = gy + j * d;
                if (px < INT32_MIN || px > INT32_MAX || py < INT32_MIN || py > INT32_MAX) continue;
                if (taken.count(place_key(px, py))) continue;
                const int64_t dist = (px - mx) * (px - mx) + (py - my) * (py - my);
                if (!found || dist < best) {
                    found = true;
                    best = dist;
                    bx = px;
                    by = py;
                }
            }
        }
        // Every point of the next ring is at least r + 1/2 steps away.
        const int64_t reach = (2 * r + 1) * d / 2;
        if (found && best <= reach * reach) break;
    }
    *x = static_cast<int32_t>(bx);
    *y = static_cast<int32_t>(by);
}

}  // namespace

void insertion_point(const cell* a, const cell* b, int32_t* x, int32_t* y) {
    const int64_t mx = (int64_t{a->coord_x} + b->coord_x) / 2, my = (int64_t{a->coord_y} + b->coord_y) / 2;
    std::unordered_set<uint64_t> taken;
    taken.reserve(board_cells.size());
    for (const cell* c : board_cells) taken.insert(place_key(c->coord_x, c->coord_y));
    if (!taken.count(place_key(mx, my))) {
        *x = static_cast<int32_t>(mx);
        *y = static_cast<int32_t>(my);
        return;
    }
    nearest_free_grid_point(mx, my, taken, x, y);
}

bool command_insert(cell* parent, int slot, int32_t cell_type) {
    if (!parent || slot < 1 || slot > 4) return false;
    cell* child = next_slot(parent, slot);
    if (!child) return false;
    command_entry e = entry_of(command_kind::insert);
    int32_t x = 0, y = 0;
    insertion_point(parent, child, &x, &y);
    cell* cl = new_noted_cell();
    cl->id = parent->id;
    cl->unique_id = edit_cell_count++;
    cl->coord_x = x;
    cl->coord_y = y;
    cl->star_allowed = is_star_allowed(cell_type);
    cl->type = static_cast<CELLTYPE>(cell_type);
    cl->meta = "none";
    e.parent = parent;
    e.parent_slot = static_cast<int8_t>(slot);
    e.other = child;
    e.child_slot = static_cast<int8_t>(find_slot(child, false, parent));
    next_slot(parent, slot) = cl;
    if (e.child_slot) prev_slot(child, e.child_slot) = cl;
    cl->prev_1 = parent;
    cl->next_1 = child;
    links_changed(parent, cl);
    links_changed(cl, child);
    links_changed(parent, child);
    e.target = cl;
    e.count_after = edit_cell_count;
    e.cost += sizeof(cell);
    history_record(std::move(e));
    return true;
}

}  // namespace tw
