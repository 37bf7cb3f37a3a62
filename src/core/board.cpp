// board.cpp -- the board graph: cells, links, adding and removing.
#include "board.hpp"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <new>

#include <unordered_map>
#include <unordered_set>

#include "base.hpp"
#include "memory.hpp"
#include "messages.hpp"
#include "parallel.hpp"

namespace tw {

cell* start = nullptr;              // the start cell, line 1 of every level file
cell* current = nullptr;            // the focused cell; the view is centred on it
int32_t edit_cell_count = 2;        // unique_id of the next appended cell
std::vector<cell*> board_cells;     // every live cell, indexed by cell::owner_slot
uint64_t board_revision = 0;        // bumped by every change of cells and links
uint64_t board_bulk_changes = 0;    // bumped by every change of many cells at once
std::vector<cell_move> board_moves; // cells joining and leaving one at a time
uint64_t board_moves_first = 0;     // the number of board_moves[0]
std::vector<board_change> board_changes;  // the last few changes a view can follow
std::vector<slot_note> board_slot_notes;  // cells' links set and registry slots changing hands
uint64_t board_slot_notes_first = 0;      // the number of board_slot_notes[0]

cell*& next_slot(cell* cl, int k) {
    switch (k) {
        case 1: return cl->next_1;
        case 2: return cl->next_2;
        case 3: return cl->next_3;
        default: return cl->next_4;
    }
}

cell*& prev_slot(cell* cl, int k) {
    switch (k) {
        case 1: return cl->prev_1;
        case 2: return cl->prev_2;
        case 3: return cl->prev_3;
        default: return cl->prev_4;
    }
}

namespace {
// Past this many moves the oldest go: a follower that far behind looks at
// the whole board again.
constexpr size_t max_moves = size_t{1} << 16;

void forget_moves() {
    board_moves_first += board_moves.size();
    board_moves.clear();
}

void note_move(const cell* cl, bool joined) {
    if (board_moves.size() >= max_moves) forget_moves();
    board_moves.push_back({cl, cl->coord_x, cl->coord_y, joined});
}

void note_slot(int32_t slot, slot_change kind) {
    if (board_slot_notes.size() >= max_moves) {
        board_slot_notes_first += board_slot_notes.size();
        board_slot_notes.clear();
    }
    board_slot_notes.push_back({slot, kind});
}

cell* make_cell() {
    board_revision++;
    cell* cl = new cell{};
    cl->owner_slot = static_cast<int32_t>(board_cells.size());
    board_cells.push_back(cl);
    note_move(cl, true);
    note_slot(cl->owner_slot, slot_change::joined);
    return cl;
}
}  // namespace

cell* new_cell() {
    // Its slots will be set by hand.
    board_bulk_changes++;
    return make_cell();
}

cell* new_noted_cell() { return make_cell(); }

// The links only one end knows of: a slot of `holder` that holds a cell
// whose opposite slots do not hold `holder` (a link made while one end was
// full, or half undone). A removal finds every slot that holds its cell
// from the cell's own slots and these, without searching the board. Kept
// exact for the cells on the board, valid while built_at is the count of
// wholesale changes.
namespace {
struct stray_ref {
    cell* holder;
    bool next;  // the slot is one of holder's successors
};
std::unordered_map<const cell*, std::vector<stray_ref>> strays;  // by the cell held
uint64_t strays_built_at = UINT64_MAX;

bool strays_valid() { return strays_built_at == board_bulk_changes; }

bool holds(cell* cl, bool next, const cell* target) { return find_slot(cl, next, target) != 0; }

void add_stray(const cell* target, cell* holder, bool next) {
    std::vector<stray_ref>& refs = strays[target];
    for (const stray_ref& r : refs)
        if (r.holder == holder && r.next == next) return;
    refs.push_back({holder, next});
}

// Makes the registry right for holder's slots that hold `target`.
void restray(cell* holder, cell* target) {
    if (auto it = strays.find(target); it != strays.end()) {
        std::erase_if(it->second, [&](const stray_ref& r) { return r.holder == holder; });
        if (it->second.empty()) strays.erase(it);
    }
    for (bool next : {true, false})
        if (holds(holder, next, target) && !holds(target, !next, holder)) add_stray(target, holder, next);
}

// A cell leaving the board takes its own slots' entries with it; nothing
// on the board may hold it any more.
void forget_strays_of(cell* cl) {
    if (!strays_valid() || strays.empty()) return;
    strays.erase(cl);
    for (int k = 1; k <= 4; k++)
        for (cell* t : {next_slot(cl, k), prev_slot(cl, k)})
            if (t && t != cl)
                if (auto it = strays.find(t); it != strays.end()) {
                    std::erase_if(it->second, [&](const stray_ref& r) { return r.holder == cl; });
                    if (it->second.empty()) strays.erase(it);
                }
}
}  // namespace

void index_one_sided_links() {
    strays.clear();
    // Read by several threads on a big board (it waits on memory); what
    // they find, usually nothing, is entered after.
    struct found {
        cell* target;
        stray_ref ref;
    };
    const size_t n = board_cells.size();
    const size_t parts = thread_parts(n, thread_share);
    std::vector<std::vector<found>> per_part(parts);
    for_parts(parts, [&](size_t part) {
        const auto [from, to] = part_range(n, parts, part);
        for (size_t i = from; i < to; i++) {
            cell* cl = board_cells[i];
            for (int k = 1; k <= 4; k++)
                for (bool next : {true, false}) {
                    cell* t = next ? next_slot(cl, k) : prev_slot(cl, k);
                    if (t && !holds(t, !next, cl)) per_part[part].push_back({t, {cl, next}});
                }
        }
    });
    for (const std::vector<found>& part : per_part)
        for (const found& f : part) add_stray(f.target, f.ref.holder, f.ref.next);
    strays_built_at = board_bulk_changes;
}

bool one_sided_links_known() { return strays_valid(); }

void no_one_sided_links() {
    strays.clear();
    strays_built_at = board_bulk_changes;
}

void note_board_change(uint64_t from, change_kind kind, const cell* a, const cell* b, int32_t slot, int8_t a_slot,
                       int8_t b_slot) {
    constexpr size_t kept = 16;
    if (board_changes.size() >= kept) board_changes.erase(board_changes.begin());
    board_changes.push_back({from, board_revision, kind, a, b, slot, a_slot, b_slot});
}

void links_changed(cell* a, cell* b) {
    if (!a || !b) return;
    note_slot(a->owner_slot, slot_change::links);
    if (a != b) note_slot(b->owner_slot, slot_change::links);
    if (!strays_valid()) return;
    restray(a, b);
    if (a != b) restray(b, a);
}

// Blocks of cells made by new_cells, by address; a block is freed when its
// last cell is released.
namespace {
struct cell_block {
    cell* begin;
    size_t size;
    size_t live;  // cells not yet freed: on the board or parked
    size_t held;  // of those, parked: a wholesale release must keep the block
};
std::vector<cell_block> blocks;

// Big blocks are aligned to huge pages and asked to use them: a walk over a
// big board then misses the TLB far less, and filling the block faults far
// less. They come from map_block, so a block can start with pages a load
// kept from the file it read (never cleared again: new_cells makes every
// cell whole).
void* allocate_block(size_t bytes) {
    if (bytes < huge_page) return ::operator new(bytes);
    void* p = map_block(bytes);
    if (!p) throw std::bad_alloc();
    return p;
}

void release_block(const cell_block& b) {
    if (b.size * sizeof(cell) < huge_page)
        ::operator delete(b.begin);
    else
        unmap_block(b.begin, b.size * sizeof(cell));
}

cell_block* block_of(const cell* cl) {
    auto it = std::upper_bound(blocks.begin(), blocks.end(), cl,
                               [](const cell* c, const cell_block& b) { return std::less<const cell*>()(c, b.begin); });
    if (it == blocks.begin()) return nullptr;
    --it;
    return std::less<const cell*>()(cl, it->begin + it->size) ? &*it : nullptr;
}

// block_of for a run of cells, most of them from the block of the one
// before: that block is tried first.
class block_finder {
  public:
    cell_block* find(const cell* cl) {
        if (last_ && !std::less<const cell*>()(cl, last_->begin) &&
            std::less<const cell*>()(cl, last_->begin + last_->size))
            return last_;
        cell_block* b = block_of(cl);
        if (b) last_ = b;
        return b;
    }
    // The blocks moved (one was freed): nothing found before holds.
    void forget() { last_ = nullptr; }

  private:
    cell_block* last_ = nullptr;
};

void free_block(cell_block* b) {
    release_block(*b);
    blocks.erase(blocks.begin() + (b - blocks.data()));
}

void free_cell(cell* cl) {
    cell_block* b = block_of(cl);
    if (!b)
        delete cl;
    else if (--b->live == 0)
        free_block(b);
}

// Releases every registered cell but `keep` without touching the cells of
// blocks: those go wholesale, except a block that holds `keep` or a parked
// cell.
void free_all_except(const cell* keep) {
    for (cell* cl : board_cells)
        if (cl != keep && !block_of(cl)) delete cl;
    cell_block* kept = keep ? block_of(keep) : nullptr;
    // In place: nothing here may allocate, and the capacity a load reserved stays.
    size_t left = 0;
    for (cell_block& b : blocks) {
        if (&b == kept || b.held > 0) {
            b.live = b.held + (&b == kept ? 1 : 0);
            blocks[left++] = b;
        } else {
            release_block(b);
        }
    }
    blocks.resize(left);
}

void unregister(cell* cl) {
    note_move(cl, false);
    note_slot(cl->owner_slot, slot_change::left);
    size_t slot = static_cast<size_t>(cl->owner_slot);
    cell* last = board_cells.back();
    board_cells[slot] = last;
    last->owner_slot = static_cast<int32_t>(slot);
    board_cells.pop_back();
    cl->owner_slot = -1;
}
}  // namespace

// The block reserve_cells made for the next new_cells, and its size.
namespace {
cell* reserved_block = nullptr;
size_t reserved_n = 0;
}  // namespace

void reserve_cells(size_t n) {
    if (reserved_block) release_block({reserved_block, reserved_n, 0, 0});
    reserved_block = nullptr;
    reserved_n = 0;
    if (n == 0) return;
    blocks.reserve(blocks.size() + 1);
    reserved_block = static_cast<cell*>(allocate_block(n * sizeof(cell)));
    reserved_n = n;
}

void new_cells(size_t n, cell** out) { new_cells(n, out, nullptr, nullptr); }

void new_cells(size_t n, cell** out, cell_filler fill, void* context) {
    if (n == 0) return;
    board_revision++;
    board_bulk_changes++;
    cell* block;
    if (reserved_block && reserved_n == n) {
        block = reserved_block;
        reserved_block = nullptr;
        reserved_n = 0;
    } else {
        block = static_cast<cell*>(allocate_block(n * sizeof(cell)));
    }
    cell_block b = {block, n, n, 0};
    blocks.insert(std::upper_bound(blocks.begin(), blocks.end(), b,
                                   [](const cell_block& x, const cell_block& y) {
                                       return std::less<const cell*>()(x.begin, y.begin);
                                   }),
                  b);
    const size_t first = board_cells.size();
    board_cells.resize(first + n);
    cell** const slots = board_cells.data() + first;
    // A big block is filled by several threads: its fresh pages are cleared
    // by the thread that first writes them. Filled a run at a time, while
    // the run's cells are still in the cache.
    constexpr size_t run = 4096;
    in_parallel(n, thread_share, [=](size_t from, size_t to) {
        for (size_t at = from; at < to; at += run) {
            const size_t end = std::min(to, at + run);
            for (size_t i = at; i < end; i++) {
                cell* cl = new (block + i) cell{};
                cl->owner_slot = static_cast<int32_t>(first + i);
                slots[i] = cl;
                out[i] = cl;
            }
            if (fill) fill(context, at, end);
        }
    });
}

void release_cell(cell* cl) {
    board_revision++;
    forget_strays_of(cl);
    unregister(cl);
    free_cell(cl);
}

bool on_board(const cell* cl) {
    return cl && cl->owner_slot >= 0 && static_cast<size_t>(cl->owner_slot) < board_cells.size() &&
           board_cells[static_cast<size_t>(cl->owner_slot)] == cl;
}

void park_cell(cell* cl) {
    board_revision++;
    forget_strays_of(cl);
    unregister(cl);
    if (cell_block* b = block_of(cl)) b->held++;
}

void unpark_cell(cell* cl) {
    board_revision++;
    if (cell_block* b = block_of(cl)) b->held--;
    cl->owner_slot = static_cast<int32_t>(board_cells.size());
    board_cells.push_back(cl);
    note_move(cl, true);
    note_slot(cl->owner_slot, slot_change::joined);
    for (int k = 1; k <= 4; k++) {
        links_changed(cl, next_slot(cl, k));
        links_changed(cl, prev_slot(cl, k));
    }
}

// No revision: a parked cell is no part of the board, so nothing a view
// keeps of the board changes (the history lets go of cells in the middle
// of commands the view follows).
void discard_parked_cell(cell* cl) {
    if (cell_block* b = block_of(cl)) b->held--;
    free_cell(cl);
}

void discard_parked_cells(const std::vector<cell*>& cells) {
    block_finder blocks_of;
    for (cell* cl : cells) {
        cell_block* b = blocks_of.find(cl);
        if (!b) {
            delete cl;
            continue;
        }
        b->held--;
        if (--b->live == 0) {
            free_block(b);
            blocks_of.forget();
        }
    }
}

void park_board_except_start(std::vector<cell*>* out) {
    board_revision++;
    board_bulk_changes++;
    out->clear();
    out->reserve(board_cells.size());
    for (cell* cl : board_cells)
        if (cl != start) out->push_back(cl);
    // The cells' own memory is touched by several threads: on a big board
    // that is most of the time.
    cell* const* const parked = out->data();
    in_parallel(out->size(), thread_share, [parked](size_t from, size_t to) {
        for (size_t i = from; i < to; i++) parked[i]->owner_slot = -1;
    });
    block_finder blocks_of;
    for (cell* cl : *out)
        if (cell_block* b = blocks_of.find(cl)) b->held++;
    board_cells.clear();
    if (start) {
        start->owner_slot = 0;
        board_cells.push_back(start);
    }
}

void unpark_cells(const std::vector<cell*>& cells) {
    board_bulk_changes++;
    board_cells.reserve(board_cells.size() + cells.size());
    for (cell* cl : cells) unpark_cell(cl);
    forget_moves();  // a wholesale change: nobody follows it move by move
}

void release_cells_except_start() {
    board_revision++;
    board_bulk_changes++;
    free_all_except(start);
    board_cells.clear();
    if (start) {
        for (int k = 1; k <= 4; k++) next_slot(start, k) = prev_slot(start, k) = nullptr;
        start->owner_slot = 0;
        board_cells.push_back(start);
    }
    current = start;
}

void release_all_cells() {
    board_revision++;
    board_bulk_changes++;
    free_all_except(nullptr);
    board_cells.clear();
    board_cells.shrink_to_fit();
    start = nullptr;
    current = nullptr;
}

void init_empty_board() {
    start = make_cell();
    start->id = 0;
    start->unique_id = 1;
    start->coord_x = 0;
    start->coord_y = 0;
    start->star_allowed = false;
    start->type = START;
    start->meta = "start";
    current = start;
}

void move_cell(cell* cl, int32_t x, int32_t y) {
    board_revision++;
    note_move(cl, false);
    cl->coord_x = x;
    cl->coord_y = y;
    note_move(cl, true);
}

int find_slot(cell* cl, bool next, const cell* holding) {
    for (int k = 1; k <= 4; k++)
        if ((next ? next_slot(cl, k) : prev_slot(cl, k)) == holding) return k;
    return 0;
}

void link_cells(cell* parent, cell* child) {
    board_revision++;
    if (parent) {
        if (int k = find_slot(parent, true, nullptr))
            next_slot(parent, k) = child;
        else
            console_print(stderr, "Unable to link cell : parent is at full capacity.\n");
    }
    if (child) {
        if (int k = find_slot(child, false, nullptr))
            prev_slot(child, k) = parent;
        else
            console_print(stderr, "Unable to link cell : child is at full capacity.\n");
    }
    links_changed(parent, child);
}

void unlink_cells(cell* parent, cell* child) {
    board_revision++;
    if (parent) {
        if (int k = find_slot(parent, true, child))
            next_slot(parent, k) = nullptr;
        else
            console_print(stderr, "Unable to unlink cell : no link found.\n");
    }
    if (child) {
        if (int k = find_slot(child, false, parent))
            prev_slot(child, k) = nullptr;
        else
            console_print(stderr, "Unable to unlink cell : no link found.\n");
    }
    links_changed(parent, child);
}

cell* redirect_cell(cell* cl) {
    if (!cl) return nullptr;
    for (int k = 1; k <= 4; k++)
        if (prev_slot(cl, k)) return prev_slot(cl, k);
    console_print(stderr, "Unable to redirect cell : no parent.\n");
    return nullptr;
}

void append_cell(int32_t cell_type, int32_t X, int32_t Y, cell* parent) {
    const uint64_t from = board_revision;
    cell* cl = make_cell();
    cl->id = parent->id;
    cl->unique_id = edit_cell_count;
    cl->coord_x = X;
    cl->coord_y = Y;
    cl->star_allowed = is_star_allowed(cell_type);
    cl->type = static_cast<CELLTYPE>(cell_type);
    cl->meta = "none";
    edit_cell_count++;
    link_cells(parent, cl);
    note_board_change(from, change_kind::leaf_added, cl, parent, cl->owner_slot);
}

// Board coordinates are unbounded 32-bit values: a step past the edge wraps
// instead of being undefined.
static int32_t step(int32_t v, int32_t d) {
    return static_cast<int32_t>(static_cast<uint32_t>(v) + static_cast<uint32_t>(d));
}

void append_cell_orthogonal(int32_t cell_type, char dir, cell* parent) {
    const int32_t d = 2 * tile_size;
    switch (dir) {
        case 'N': case 'n': append_cell(cell_type, parent->coord_x, step(parent->coord_y, d), parent); break;
        case 'E': case 'e': append_cell(cell_type, step(parent->coord_x, d), parent->coord_y, parent); break;
        case 'S': case 's': append_cell(cell_type, parent->coord_x, step(parent->coord_y, -d), parent); break;
        case 'W': case 'w': append_cell(cell_type, step(parent->coord_x, -d), parent->coord_y, parent); break;
        default:
            console_print(stderr, "ERROR : invalid direction (%d)", static_cast<int>(static_cast<signed char>(dir)));
    }
}

cell* focus_after_removal(const cell* victim) {
    cell* const preds[4] = {victim->prev_1, victim->prev_2, victim->prev_3, victim->prev_4};
    if (preds[0] != victim) return preds[0];
    // A self link in the first predecessor slot: the focus must go elsewhere.
    for (cell* p : preds)
        if (p && p != victim) return p;
    return nullptr;
}

cell* take_current(std::vector<slot_ref>* cleared) {
    cell* victim = current;
    if (!victim) return nullptr;
    if (victim == start) {
        (void)redirect_cell(victim);  // says so when start has no predecessor
        console_print(stderr, "Unable to remove cell : the start cell cannot be removed.\n");
        return nullptr;
    }
    if (!victim->prev_1) (void)redirect_cell(victim);  // says it has no parent
    cell* focus = focus_after_removal(victim);
    if (!focus) {
        console_print(stderr, "Unable to remove cell : no other cell can take the focus.\n");
        return nullptr;
    }
    // Every other cell holding the victim is one its own slots name, or
    // holds it through a link only that cell knows of.
    if (!strays_valid()) index_one_sided_links();
    std::vector<cell*> holders;
    auto consider = [&](cell* h) {
        if (h && h != victim && std::find(holders.begin(), holders.end(), h) == holders.end()) holders.push_back(h);
    };
    for (int k = 1; k <= 4; k++) {
        consider(prev_slot(victim, k));
        consider(next_slot(victim, k));
    }
    if (auto it = strays.find(victim); it != strays.end())
        for (const stray_ref& r : it->second) consider(r.holder);
    // The unlinking below clears exactly the slots that hold the victim: its
    // own, and the other cells' ones found here first.
    if (cleared) {
        cleared->clear();
        for (cell* cl : holders) {
            for (int k = 1; k <= 4; k++) {
                if (next_slot(cl, k) == victim) cleared->push_back({cl, static_cast<int8_t>(k), true});
                if (prev_slot(cl, k) == victim) cleared->push_back({cl, static_cast<int8_t>(k), false});
            }
        }
    }
    for (int k = 1; k <= 4; k++) unlink_cells(victim, next_slot(victim, k));
    for (int k = 1; k <= 4; k++) unlink_cells(prev_slot(victim, k), victim);
    // One-sided links are invisible from the victim's own slots.
    board_revision++;
    for (cell* cl : holders) {
        for (int k = 1; k <= 4; k++) {
            if (next_slot(cl, k) == victim) next_slot(cl, k) = nullptr;
            if (prev_slot(cl, k) == victim) prev_slot(cl, k) = nullptr;
        }
        links_changed(cl, victim);
    }
    park_cell(victim);
    current = focus;
    return victim;
}

bool destroy_cell() {
    cell* victim = take_current(nullptr);
    if (!victim) return false;
    discard_parked_cell(victim);
    return true;
}

std::string check_board(const cell* pending) {
    std::unordered_set<const cell*> owned(board_cells.begin(), board_cells.end());
    if (owned.size() != board_cells.size()) return "a cell is registered twice";
    for (size_t i = 0; i < board_cells.size(); i++)
        if (board_cells[i]->owner_slot != static_cast<int32_t>(i)) return "registry slot out of step";
    if (!start || !owned.count(start)) return "start is not a live cell";
    if (!current || !owned.count(current)) return "current is not a live cell";
    if (pending && !owned.count(pending)) return "the linking parent is not a live cell";
    // Checking every owned cell's slots covers everything reachable from
    // start and current, since a walk only ever follows slots.
    for (const cell* cl : board_cells) {
        for (int k = 1; k <= 4; k++) {
            const cell* n = next_slot(const_cast<cell*>(cl), k);
            const cell* p = prev_slot(const_cast<cell*>(cl), k);
            if (n && !owned.count(n)) return "a successor slot points at a released cell";
            if (p && !owned.count(p)) return "a predecessor slot points at a released cell";
        }
    }
    return "";
}

}  // namespace tw
