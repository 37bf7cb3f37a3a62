// viewindex.cpp -- the board view's index. A frame draws only its visible
// cells, in the order the walk would: a visible cell's links when the walk
// would arrive at it, its square when the walk would leave it. The walk's
// arrival and departure times come from the last full walk from the same
// root (index_serves says when they hold). Cells are found by their place,
// sorted by (row, column) of 256-unit buckets.
#include "viewindex.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include "board.hpp"
#include "level.hpp"
#include "linkcopy.hpp"
#include "parallel.hpp"
#include "walkahead.hpp"

namespace tw {

std::vector<int32_t> generation_stamp;

// The copy of the links and the walks ahead over it, in this order: the
// walks' threads, read the copy, so they are stopped before it goes.
namespace linkcopy {
link_copy copy;
}
namespace ahead {
walks_ahead aheads;
}
using namespace linkcopy;
using namespace ahead;

namespace {

constexpr int bucket_shift = 8;
constexpr int64_t bucket_bias = int64_t{1} << 30;

struct place {
    uint64_t key;
    cell* cl;
};

struct row_start {
    int64_t row;
    size_t begin;
};

inline int64_t column_of(int64_t shifted_x) { return shifted_x >> bucket_shift; }
inline int64_t row_of(int64_t y) { return y >> bucket_shift; }
inline uint64_t key_of(int64_t row, int64_t column) {
    return (static_cast<uint64_t>(row + bucket_bias) << 32) | static_cast<uint64_t>(column + bucket_bias);
}

struct board_index {
    // The order: valid for `root` at `revision` while the marks of the root
    // and of `start` are as they were (a save rewrites start's first) and no
    // stamping walk overwrote the generation.
    bool valid = false;
    const cell* root = nullptr;
    uint64_t revision = 0;
    uint32_t generation = 0;
    // The board's wholesale changes and moves when that generation was
    // made: a cell that left the board since may carry its mark.
    uint64_t generation_bulk = 0;
    uint64_t generation_moves = 0;
    // The last walk reached the start: a save (which marks what it reaches
    // from the start, the start first) then changes the start's mark.
    bool start_reached = false;
    uint64_t build = 0;  // counts the walks that made an order
    const cell* start_cell = nullptr;
    int32_t start_mark = 0;
    std::vector<visit_times> times;  // by owner slot
    // The last walk that made no order because it missed the start: from
    // this root at this revision every walk would miss it again.
    const cell* missed_root = nullptr;
    uint64_t missed_revision = 0;
    // The places: made at `places_bulk` wholesale changes of the board,
    // with the cells' moves up to number `places_moves` followed since.
    bool have_places = false;
    uint64_t places_bulk = 0;
    uint64_t places_moves = 0;
    std::vector<place> places;
    std::vector<row_start> rows;
    // The counting sort's buffers, kept so a big board's sort neither
    // allocates nor clears more than its counts.
    std::vector<place> sort_buffer;
    std::vector<uint32_t> counts;
};
board_index index;

// One stable pass of the counting sort, by the half `d` of the key, from
// `in` to `out`, whose keys' halves lie in [lo, lo + span). A big one is
// shared among threads when their counts stay small beside the places:
// each counts its run of `in`, then puts it where the runs before it end.
void counting_pass(const std::vector<place>& in, std::vector<place>& out, int d, uint32_t lo, size_t span,
                   std::vector<uint32_t>& count) {
    auto bin = [d, lo](const place& p) { return static_cast<uint32_t>(p.key >> (32 * d)) - lo; };
    size_t parts = thread_parts(in.size(), thread_share);
    if (parts > 1 && span * parts > in.size()) parts = 1;
    if (parts == 1) {
        count.assign(span + 1, 0);
        for (const place& p : in) count[bin(p) + 1]++;
        for (size_t i = 1; i < count.size(); i++) count[i] += count[i - 1];
        for (const place& p : in) out[count[bin(p)]++] = p;
        return;
    }
    count.assign(span * parts, 0);  // part k's count of bin v at k * span + v
    for_parts(parts, [&](size_t k) {
        uint32_t* const mine = count.data() + k * span;
        const auto [from, to] = part_range(in.size(), parts, k);
        for (size_t i = from; i < to; i++) mine[bin(in[i])]++;
    });
    uint32_t at = 0;
    for (size_t v = 0; v < span; v++)
        for (size_t k = 0; k < parts; k++) {
            uint32_t& c = count[k * span + v];
            const uint32_t n = c;
            c = at;
            at += n;
        }
    for_parts(parts, [&](size_t k) {
        uint32_t* const mine = count.data() + k * span;
        const auto [from, to] = part_range(in.size(), parts, k);
        for (size_t i = from; i < to; i++) out[mine[bin(in[i])]++] = in[i];
    });
}

// Sorts the places by key: by column, then stably by row, counting, when
// the board spans few enough buckets; by comparison otherwise.
void sort_places(std::vector<place>& places, std::vector<place>& other, std::vector<uint32_t>& count) {
    if (places.empty()) return;
    uint32_t lo[2] = {UINT32_MAX, UINT32_MAX}, hi[2] = {0, 0};
    for (const place& p : places)
        for (int d = 0; d < 2; d++) {
            uint32_t v = static_cast<uint32_t>(p.key >> (32 * d));
            lo[d] = std::min(lo[d], v);
            hi[d] = std::max(hi[d], v);
        }
    constexpr uint32_t max_span = 1u << 22;
    if (hi[0] - lo[0] >= max_span || hi[1] - lo[1] >= max_span) {
        std::sort(places.begin(), places.end(), [](const place& a, const place& b) { return a.key < b.key; });
        return;
    }
    // Every entry of `other` is written before it is read.
    other.resize(places.size());
    for (int d = 0; d < 2; d++) {  // column (low half) first, then row
        counting_pass(places, other, d, lo[d], size_t{hi[d] - lo[d]} + 1, count);
        places.swap(other);
    }
}

uint64_t moves_now() { return board_moves_first + board_moves.size(); }

place place_of(const cell* cl, int32_t x, int32_t y) {
    return {key_of(row_of(y), column_of(int64_t{x} - tile_size)), const_cast<cell*>(cl)};
}

// Where each row of the places begins. A row's end is found by galloping
// from its start, so the cost is the rows' (and their lengths' logarithms),
// not the places': every frame after an add or a removal does this.
void find_rows() {
    index.rows.clear();
    const std::vector<place>& places = index.places;
    const size_t n = places.size();
    size_t i = 0;
    while (i < n) {
        const uint64_t hi = places[i].key >> 32;
        index.rows.push_back({static_cast<int64_t>(hi) - bucket_bias, i});
        auto same = [&places, hi](size_t j) { return (places[j].key >> 32) == hi; };
        size_t lo = i, step = 1;  // same(lo); the row ends before i + step or past n
        while (i + step < n && same(i + step)) {
            lo = i + step;
            step *= 2;
        }
        size_t hi_end = std::min(i + step, n);  // the first not of the row lies in (lo, hi_end]
        while (hi_end - lo > 1) {
            const size_t mid = lo + (hi_end - lo) / 2;
            if (same(mid))
                lo = mid;
            else
                hi_end = mid;
        }
        i = lo + 1;
    }
}

void build_places() {
    // An eighth to spare, so the cells added after a load join without
    // moving the places to a new block.
    const size_t n = board_cells.size();
    if (index.places.capacity() < n) index.places.reserve(n + n / 8);
    index.places.resize(n);
    in_parallel(board_cells.size(), thread_share, [](size_t from, size_t to) {
        for (size_t i = from; i < to; i++) index.places[i] = place_of(board_cells[i], board_cells[i]->coord_x, board_cells[i]->coord_y);
    });
    sort_places(index.places, index.sort_buffer, index.counts);
    find_rows();
    index.have_places = true;
    index.places_bulk = board_bulk_changes;
    index.places_moves = moves_now();
}

// Past this many cells joining or leaving, sorting all the places again
// costs less than moving them up and down one cell at a time.
constexpr size_t max_followed_moves = 16;

// True when follow_moves can bring the places up to date, as far as the
// counts tell.
bool places_followable() {
    return index.have_places && index.places_bulk == board_bulk_changes && index.places_moves >= board_moves_first &&
           moves_now() - index.places_moves <= max_followed_moves;
}

// Brings the places up to date with the cells that joined or left the
// board one at a time since they were made; false when they cannot be
// (a wholesale change, or too many moves). Only the first and the last
// move of a cell count: a first leave takes out the place it had, a last
// join puts in the place it has now (the cell is on the board, so it can
// be read); what came between cancels out.
bool follow_moves() {
    if (!places_followable()) return false;
    const size_t from = static_cast<size_t>(index.places_moves - board_moves_first);
    if (from == board_moves.size()) return true;
    std::vector<place>& places = index.places;
    auto by_key = [](const place& a, const place& b) { return a.key < b.key; };
    for (size_t i = from; i < board_moves.size(); i++) {
        const cell_move& m = board_moves[i];
        bool first = true, last = true;
        for (size_t j = from; j < board_moves.size(); j++) {
            if (board_moves[j].cl != m.cl) continue;
            if (j < i) first = false;
            if (j > i) last = false;
        }
        if (first && !m.joined) {
            const place p = place_of(m.cl, m.x, m.y);
            auto it = std::lower_bound(places.begin(), places.end(), p, by_key);
            while (it != places.end() && it->key == p.key && it->cl != m.cl) ++it;
            if (it == places.end() || it->cl != m.cl) return false;  // not where it was said to stand
            places.erase(it);
        }
        if (last && m.joined) {
            const place p = place_of(m.cl, m.cl->coord_x, m.cl->coord_y);
            places.insert(std::upper_bound(places.begin(), places.end(), p, by_key), p);
        }
    }
    find_rows();
    index.places_moves = moves_now();
    return true;
}

// The places made again on a thread of their own, beside a walk over the
// copy of the links after a wholesale change: they read the cells'
// coordinates and nothing the walk writes. Joined before end_index, which
// makes them again itself if this failed (lacking memory or a thread).
struct places_aside {
    std::thread thread;
    void start() {
        try {
            thread = std::thread([] {
                try {
                    build_places();
                } catch (const std::bad_alloc&) {
                    index.have_places = false;
                }
            });
        } catch (const std::system_error&) {
        }
    }
    void join() {
        if (thread.joinable()) thread.join();
    }
    ~places_aside() { join(); }
};

// The last indexed frame's events, for its window and index build: the
// next frame through the same window draws them again without a search.
std::vector<frame_event> events;
struct events_for {
    view_window window;
    uint64_t build;
    bool operator==(const events_for&) const = default;
};
events_for events_key = {{0, 0, 0, 0}, 0};

}  // namespace

bool index_serves(const cell* root) {
    return index.valid && index.root == root && index.revision == board_revision &&
           root->id == generation_mark(index.generation) && index.start_cell == start &&
           (!start || start->id == index.start_mark);
}

bool index_cannot_serve(const cell* root) {
    return index.missed_root == root && index.missed_revision == board_revision;
}

bool index_guarded(int32_t* mark) {
    *mark = generation_mark(index.generation);
    return index.valid;
}

namespace {

const visit_times& times_of(const cell* cl) { return index.times[static_cast<size_t>(cl->owner_slot)]; }

// The time the walk from the order's root tries slot k of `cl` (a
// successor slot when `next`): after its arrival and after everything it
// reached through the slots before in the walk's link order (predecessors
// 1..4, then successors 1..4), of which a cell reached after `cl`'s
// arrival is finished by then.
uint32_t time_before_slot(const cell* cl, bool next, int k) {
    uint32_t t = times_of(cl).in;
    const uint32_t arrived = t;
    auto consider = [&](const cell* x) {
        if (!x) return;
        const visit_times& v = times_of(x);
        if (v.in != unreached && v.in > arrived) t = std::max(t, v.out);
    };
    cell* c = const_cast<cell*>(cl);
    for (int j = 1; j <= (next ? 4 : k - 1); j++) consider(prev_slot(c, j));
    if (next)
        for (int j = 1; j < k; j++) consider(next_slot(c, j));
    return t;
}

// A leaf whose own links are predecessor slots naming `parent`. No other
// cell can hold a cell the change itself put on the board (new, or back
// from off the board, where nothing held it), but the parent.
bool only_linked_back_to(cell* leaf, const cell* parent) {
    for (int j = 1; j <= 4; j++)
        if (next_slot(leaf, j) || (prev_slot(leaf, j) && prev_slot(leaf, j) != parent)) return false;
    return true;
}

// A leaf added: the walk meets it when its parent tries the slot that
// holds it, and goes on as before; two times are made room for there.
bool follow_added_leaf(const board_change& c) {
    std::vector<visit_times>& times = index.times;
    cell* leaf = const_cast<cell*>(c.a);
    cell* parent = const_cast<cell*>(c.b);
    const size_t slot = static_cast<size_t>(c.slot);
    if (slot != times.size() || board_cells.size() != slot + 1 || board_cells[slot] != leaf) return false;
    if (leaf == parent || !on_board(parent) || leaf->id != generation_mark(index.generation)) return false;
    if (!only_linked_back_to(leaf, parent)) return false;
    int k = 0;
    for (int j = 1; j <= 4; j++) {
        if (prev_slot(parent, j) == leaf) return false;
        if (next_slot(parent, j) == leaf) {
            if (k) return false;
            k = j;
        }
    }
    // A leaf carrying the generation's mark that the walk would not reach
    // would stand for the coming stamps instead of the one it copied.
    const visit_times& p = times[static_cast<size_t>(parent->owner_slot)];
    if (!k || p.in == unreached) return false;
    const uint32_t t = time_before_slot(parent, true, k);
    visit_times* const all = times.data();
    in_parallel(times.size(), thread_share, [all, t](size_t from, size_t to) {
        for (size_t i = from; i < to; i++) {
            visit_times& v = all[i];
            if (v.in != unreached && v.in > t) v.in += 2;
            if (v.out != unreached && v.out > t) v.out += 2;
        }
    });
    times.push_back({t + 1, t + 2});
    return true;
}

// The undo of an add (noted only when the leaf's own links named no one
// but its parent): the walk met the leaf and nothing through it, and only
// its parent's slot that held it changed, so the rest keeps its times; the
// cell that took over its registry slot takes its times along. The leaf
// itself is never read: the history may have let go of it since.
bool follow_removed_leaf(const board_change& c) {
    std::vector<visit_times>& times = index.times;
    const cell* leaf = c.a;
    const cell* parent = c.b;
    const size_t slot = static_cast<size_t>(c.slot);
    if (slot >= times.size() || board_cells.size() + 1 != times.size()) return false;
    if (slot < board_cells.size() && board_cells[slot] == leaf) return false;
    const visit_times v = times[slot];
    if (v.in != unreached && v.out != v.in + 1) return false;
    if (parent && on_board(parent))
        for (int j = 1; j <= 4; j++)
            if (next_slot(const_cast<cell*>(parent), j) == leaf || prev_slot(const_cast<cell*>(parent), j) == leaf)
                return false;
    times[slot] = times.back();
    times.pop_back();
    return true;
}

// A link made or cut between two cells the order's walk reached: the walk
// takes the same path when each slot set or cleared is one it tries after
// it has reached the cell on its other end, so that the slot leads nowhere
// new. Between two cells it never reached, nothing changes either.
bool follow_link(const board_change& c) {
    const cell* parent = c.a;
    const cell* child = c.b;
    if (!on_board(parent) || !on_board(child)) return false;
    if (board_cells.size() != index.times.size()) return false;
    cell* p = const_cast<cell*>(parent);
    cell* ch = const_cast<cell*>(child);
    const cell* want = c.kind == change_kind::link_made ? child : nullptr;
    if (c.a_slot && next_slot(p, c.a_slot) != want) return false;
    if (c.b_slot && prev_slot(ch, c.b_slot) != (want ? parent : nullptr)) return false;
    const visit_times &tp = times_of(parent), &tc = times_of(child);
    if (tp.in == unreached && tc.in == unreached) return true;
    if (tp.in == unreached || tc.in == unreached) return false;
    if (c.a_slot && tc.in > time_before_slot(parent, true, c.a_slot)) return false;
    if (c.b_slot && tp.in > time_before_slot(child, false, c.b_slot)) return false;
    return true;
}

}  // namespace

bool follow_board_change(const cell* root) {
    if (!index.valid || index.root != root || root->id != generation_mark(index.generation) ||
        index.start_cell != start || (start && start->id != index.start_mark) || index.revision == board_revision)
        return false;
    // One change, and it accounts for every revision since the order.
    if (board_changes.empty()) return false;
    const board_change& c = board_changes.back();
    if (c.from != index.revision || c.to != board_revision) return false;
    // The walks ahead were made for other changes: they would only take
    // the memory this pass waits on.
    stop_walks_ahead();
    bool followed = false;
    switch (c.kind) {
        case change_kind::leaf_added: followed = follow_added_leaf(c); break;
        case change_kind::leaf_removed: followed = follow_removed_leaf(c); break;
        case change_kind::link_made:
        case change_kind::link_cut: followed = follow_link(c); break;
    }
    if (!followed) {
        index.valid = false;
        return false;
    }
    if (!follow_moves()) build_places();
    index.revision = board_revision;
    index.build++;
    return true;
}

bool adopt_written_marks(const cell* root, int draw_id) {
    if (!index.valid || index.root != root || index.revision != board_revision || index.start_cell != start)
        return false;
    // A cell still carrying the generation's stamp would stop the walk.
    if (draw_id == generation_stamp[index.generation]) return false;
    const int32_t mark = generation_mark(index.generation);
    std::atomic<bool> foreign{false};
    cell* const* const cells = board_cells.data();
    const visit_times* const times = index.times.data();
    in_parallel(board_cells.size(), thread_share, [&](size_t from, size_t to) {
        for (size_t i = from; i < to; i++) {
            if (times[i].in == unreached) continue;
            cell* cl = cells[i];
            if (cl->id == mark_written)
                cl->id = mark;
            else if (cl->id != mark)
                foreign.store(true, std::memory_order_relaxed);
        }
    });
    if (foreign.load()) return false;
    index.start_mark = start ? start->id : 0;
    // The save marked cells outside the order too.
    forget_older();
    return true;
}

void drop_index() {
    index.valid = false;
    copy.carriers_known = false;
    forget_older();
}

void stamps_written() { forget_older(); }

// Starts a generation standing for the stamp `draw_id` as the index's own,
// noting the board's changes so far; returns the mark its cells carry.
static int32_t new_generation(int draw_id) {
    const uint32_t g = static_cast<uint32_t>(generation_stamp.size());
    generation_stamp.push_back(draw_id);
    index.generation = g;
    copy.carriers_known = false;
    index.generation_bulk = board_bulk_changes;
    index.generation_moves = moves_now();
    return generation_mark(g);
}

visit_times* begin_index(int draw_id, int32_t* mark) {
    index.valid = false;
    if (generation_stamp.size() >= max_generations) return nullptr;
    forget_older();
    *mark = new_generation(draw_id);
    index.times.assign(board_cells.size(), {unreached, unreached});
    return index.times.data();
}

// A save marks every cell it reaches forwards from the start, the start
// first, and moves no revision: the order sees a save only by the start's
// mark. So it serves only when its walk reached the start, whose mark it
// then knows; a one-sided link can let a save reach cells of the walk from
// a start outside it.
static bool reached_start() {
    if (!start) return true;
    const size_t slot = static_cast<size_t>(start->owner_slot);
    return slot < index.times.size() && board_cells[slot] == start && index.times[slot].in != unreached;
}

namespace {
uint64_t walks_ended = 0;
}

uint64_t index_walks() { return walks_ended; }

void end_index(const cell* root, bool whole) {
    walks_ended++;
    if (!follow_moves()) build_places();
    const bool reached = reached_start();
    index.valid = whole && reached;
    index.start_reached = reached;
    index.missed_root = reached ? nullptr : root;
    index.missed_revision = board_revision;
    index.root = root;
    index.revision = board_revision;
    index.build++;
    index.start_cell = start;
    index.start_mark = start ? start->id : 0;
}

// ---- the walk over a copy of the links ---------------------------------------
//
// The walk runs over the copy of the links (linkcopy.hpp), not the cells;
// what follows keeps the copy true to the board and learns the cells'
// marks when they are not known.

namespace {

// True when the copy is true to the board, following its notes if need be.
bool copy_current() {
    if (!copy.have) return false;
    if (copy.revision == board_revision && copy.bulk == board_bulk_changes && copy.notes == notes_now()) return true;
    copy.version++;
    if (follow_slot_notes()) return true;
    copy.have = false;
    copy.carriers_known = false;
    forget_older();
    return false;
}

// The order's generation mark, or a value no cell carries when none was
// made yet.
int32_t index_mark() { return generation_stamp.empty() ? 0 : generation_mark(index.generation); }

// One pass over every cell, shared among threads: the state of each place
// from its cell's mark, and the links copied when `links` (each cell then
// at the place of its registry slot). Returns how many cells carry the
// index's generation mark.
size_t survey_cells(bool links, int draw_id) {
    const size_t n = board_cells.size();
    copy.version++;
    // A stale copy in the registry's order still names the slot of most
    // links: a look in the registry, much smaller than the cells, tells
    // whether it still does.
    size_t hints = 0;  // the rows that may serve as hints
    if (links) {
        hints = copy.capacity >= n && copy.builds > 0 && !copy.walk_ordered ? std::min(copy.m, n) : 0;
        copy.have = false;
        room_for(n);
        resize_with_room(copy.place_of, n);
        resize_with_room(copy.slot_at, n);
        copy.m = n;
        copy.holes = 0;
        copy.walk_ordered = false;
        copy.unordered_walks = 0;
        copy.noted.clear();
    }
    cell* const* const cells = board_cells.data();
    int32_t* const out = copy.rows.get();
    uint8_t* const state = copy.state.get();
    int32_t* const place_of = copy.place_of.data();
    int32_t* const slot_at = copy.slot_at.data();
    const int32_t gmark = index_mark();
    const bool have_generation = !generation_stamp.empty();
    std::atomic<size_t> carried{0};
    std::atomic<bool> foreign{false};
    in_parallel(n, thread_share, [&](size_t from, size_t to) {
        size_t mine = 0;
        bool off = false;
        for (size_t i = from; i < to; i++) {
            cell* cl = cells[i];
            uint8_t s = 0;
            if (mark_of(cl) == draw_id)
                s = stamped;
            else if (have_generation && cl->id == gmark)
                s = carrying;
            mine += s == carrying;
            if (!links) {
                state[place_of[i]] = s;
                continue;
            }
            state[i] = s;
            place_of[i] = slot_at[i] = static_cast<int32_t>(i);
            int32_t* row = out + i * 8;
            int32_t was[8];
            for (int k = 0; k < 8; k++) was[k] = i < hints ? row[k] : -1;
            int m = 0;
            for (int k = 0; k < 8; k++) {
                cell* t = k < 4 ? prev_slot(cl, k + 1) : next_slot(cl, k - 3);
                if (!t) continue;
                int32_t slot = was[m];
                if (slot < 0 || static_cast<size_t>(slot) >= n || cells[slot] != t) {
                    slot = t->owner_slot;
                    if (slot < 0 || static_cast<size_t>(slot) >= n || cells[slot] != t) {
                        off = true;
                        slot = -1;
                    }
                }
                row[m++] = slot;
            }
            for (; m < 8; m++) row[m] = -1;
        }
        carried.fetch_add(mine, std::memory_order_relaxed);
        if (off) foreign.store(true, std::memory_order_relaxed);
    });
    if (links) {
        copy.have = true;
        copy.foreign = foreign.load();
        copy.revision = board_revision;
        copy.bulk = board_bulk_changes;
        copy.notes = notes_now();
        copy.builds++;
    }
    return carried.load();
}

// Past this many cells the walk might read one at a time, a pass over the
// cells learns their marks instead.
constexpr size_t max_cells_read_alone = 16384;

}  // namespace

bool walk_links(const cell* root, int draw_id) {
    // What follows may change the copy: the walks ahead stop, but one from
    // this root over the copy as it stands, which is waited for.
    std::vector<std::unique_ptr<ahead_walk>> aheads_here = settle_walks_ahead(root);
    // Cells of an older generation that stands for this stamp are stamped.
    if (copy.older_known)
        for (const auto& o : copy.older_generations)
            if (generation_stamp[o.g] == draw_id) {
                forget_older();
                break;
            }
    const uint64_t version_before = copy.version;
    if (generation_stamp.size() >= max_generations || !on_board(root) || mark_of(root) == draw_id) return false;
    const size_t n = board_cells.size();
    const bool links_current = copy_current();
    if (links_current && copy.foreign) return false;
    // While the cells that carry the order's mark are known (the last
    // walk's, followed through the board's one-cell changes since, unless
    // a save or a stamping walk wrote marks), no pass over the cells is
    // needed to learn them, unless that mark stands for the coming stamp.
    bool from_order = links_current && copy.carriers_known && index.start_reached && index.start_cell == start &&
                      (!start || start->id == index.start_mark) && !generation_stamp.empty() &&
                      generation_stamp[index.generation] != draw_id;
    // The walk reads the other cells it comes to one by one, a cache miss
    // each: past a few thousand, one pass shared among threads costs less
    // (the other half of a chain brought back, for one).
    if (from_order) {
        const size_t known = count_bits(copy.before.get(), copy.m) +
                             (copy.older_known ? count_bits(copy.older.get(), copy.m) : 0);
        from_order = n <= known + max_cells_read_alone;
    }
    const int32_t gmark = index_mark();
    index.valid = false;
    resize_with_room(index.times, n);
    size_t carried = 0;
    places_aside places;
    if (!places_followable() && board_cells.size() >= thread_share) places.start();
    if (!from_order) {
        forget_older();
        carried = survey_cells(!links_current, draw_id);
        if (copy.foreign) return false;
    } else {
        // A cell a change named carries the mark the change left it.
        if (!copy.noted.empty()) copy.version++;
        for (const int32_t place : copy.noted) {
            const int32_t slot = copy.slot_at[static_cast<size_t>(place)];
            if (slot < 0) continue;
            const cell* cl = board_cells[static_cast<size_t>(slot)];
            set_bit_of(copy.before.get(), static_cast<size_t>(place), cl->id == gmark);
            if (copy.older_known) set_bit_of(copy.older.get(), static_cast<size_t>(place), carries_older(cl));
        }
    }
    const link_copy::generation_made generation_was = {index.generation, index.generation_bulk,
                                                       index.generation_moves};
    const bool had_generation = !generation_stamp.empty();
    ahead_walk* ahead = nullptr;
    const int32_t r = copy.place_of[static_cast<size_t>(root->owner_slot)];
    for (auto& w : aheads_here)
        if (!ahead && ahead_holds(*w, r, from_order, version_before, copy.noted)) ahead = w.get();
    copy.noted.clear();

    const size_t m = copy.m;
    cell* const* const cells = board_cells.data();
    const int32_t* const slot_at = copy.slot_at.data();
    const int32_t* const place_of = copy.place_of.data();
    const uint8_t* const state = copy.state.get();
    visit_times* const times = index.times.data();
    // What is known of a cell the walk comes to and has not arrived at:
    // from the survey, or from the carriers' bits and else its own mark.
    const uint64_t* const before = copy.before.get();
    const uint64_t* const older = copy.older_known ? copy.older.get() : nullptr;
    auto carries = [before](size_t i) { return bit_of(before, i); };
    bool strange = false, read_cells = false;
    auto learn = [&](int32_t t) -> uint8_t {
        if (!from_order) return state[t];
        if (carries(static_cast<uint32_t>(t))) return carrying;
        if (older && bit_of(older, static_cast<uint32_t>(t))) return 0;
        read_cells = true;
        const cell* cl = cells[slot_at[t]];
        // Only the cells the order reached should carry its mark, and only
        // the older cells an older one.
        if (cl->id == gmark || (older && carries_older(cl))) strange = true;
        return mark_of(cl) == draw_id ? stamped : 0;
    };
    copy_walk found;
    if (ahead) {
        // Walked ahead over this very copy from this root, every cell it
        // came to a carrier: what this walk would find.
        found = ahead->found;
        std::swap(copy.log, ahead->log);
        std::swap(copy.seen, ahead->seen);
        if (ahead->excluded >= 0) set_bit_of(copy.seen.get(), static_cast<size_t>(ahead->excluded), false);
        (ahead->returning ? aheads.used.returns : ahead->excluded >= 0 ? aheads.used.removals : aheads.used.plain)++;
        if (ahead->kept) aheads.used.kept++;
        if (ahead->rebased) aheads.used.redone++;
        if (ahead->unremoved) aheads.used.undone++;
    } else {
        const int32_t* const links = copy.rows.get();
        auto row = [links](int32_t q) { return links + static_cast<size_t>(q) * 8; };
        found = walk_copy(r, links, row, m, -1, copy.seen.get(), copy.log.get(), copy_stack, learn, nullptr);
    }
    const ahead_request taken = ahead ? ahead->request : ahead_request{nullptr};
    const bool took_removal = ahead && ahead->excluded >= 0, took_return = ahead && ahead->returning;
    // The kept walk from the cell this removal takes off, over the copy the
    // removal's walk began on: its undo gives that copy back.
    std::unique_ptr<ahead_walk> before_removal;
    aheads.keep(std::move(aheads.before_removal));
    if (took_removal)
        for (auto& w : aheads.kept)
            if (w && !before_removal && w->root_cell == taken.without && w->version == ahead->version &&
                w->root == ahead->excluded)
                before_removal = std::move(w);
    std::erase(aheads.kept, nullptr);
    for (auto& w : aheads_here) release_walk_ahead(std::move(w));
    const uint32_t clock = found.clock;
    const size_t reached = found.reached, reached_carrying = found.reached_carrying;
    const bool whole = found.whole;
    int32_t* const log = copy.log.get();
    const uint64_t* const seen = copy.seen.get();
    auto arrived = [seen](uint32_t u) { return (seen[u / 64] >> (u % 64)) & 1; };

    // The times from the log, shared among threads: a time written into
    // each cell the walk arrived at is one cache miss after another, which
    // the walk need not wait for.
    in_parallel(clock, thread_share, [&](size_t from, size_t to) {
        for (size_t k = from; k < to; k++) {
            const int32_t e = log[k];
            if (e >= 0)
                times[slot_at[e]].in = static_cast<uint32_t>(k);
            else
                times[slot_at[-1 - e]].out = static_cast<uint32_t>(k);
        }
    });
    // The cells it never reached have no times; a carrier of the order's
    // mark among them keeps the old stamp.
    std::atomic<bool> left_behind{false};
    in_parallel(n, thread_share, [&](size_t from, size_t to) {
        bool behind = false;
        for (size_t i = from; i < to; i++) {
            const uint32_t p = static_cast<uint32_t>(place_of[i]);
            if (arrived(p)) continue;
            if (from_order && carries(p)) behind = true;
            times[i] = {unreached, unreached};
        }
        if (behind) left_behind.store(true, std::memory_order_relaxed);
    });
    if (from_order) carried = left_behind.load() ? reached + 1 : reached_carrying;

    // The marks, as the walk that stamps would leave them: `mark` onto the
    // cells the walk arrived at, but those whose bit `except` sets.
    auto mark_arrived = [&](int32_t mark, const uint64_t* except) {
        in_parallel(n, thread_share, [&](size_t from, size_t to) {
            for (size_t i = from; i < to; i++) {
                const uint32_t p = static_cast<uint32_t>(place_of[i]);
                if (arrived(p) && !(except && bit_of(except, p))) cells[i]->id = mark;
            }
        });
    };
    size_t reached_older = 0;
    if (!strange && reached == reached_carrying && reached == carried &&
        none_left_since(index.generation_bulk, index.generation_moves)) {
        generation_stamp[index.generation] = draw_id;
    } else if (!strange && from_order && older_reached_whole(&reached_older) && reached_older * 2 > reached) {
        // The walk reached every cell of the one older generation, most of
        // what it reached (the far part of a cut chain brought back): that
        // generation stands for the new stamp, and only the other cells it
        // reached take its mark. The order's carriers it left behind keep
        // theirs, now an older generation's.
        const link_copy::generation_made o = copy.older_generations.front();
        mark_arrived(generation_mark(o.g), copy.older.get());
        generation_stamp[o.g] = draw_id;
        index.generation = o.g;
        index.generation_bulk = o.bulk;
        index.generation_moves = o.moves;
        copy.older_generations.clear();
        note_older(generation_was, true);
    } else {
        mark_arrived(new_generation(draw_id), nullptr);
        if (strange)
            forget_older();
        else if (had_generation)
            note_older(generation_was, from_order);
    }
    places.join();
    end_index(root, whole);
    // The next walks read the copy in this one's order, once it is out of
    // the registry's order or has many empty places. Not after the first
    // walk over a copy just made: that frame (a load's first) paid for the
    // pass over the cells already, and the next walk's order serves as well.
    const bool unordered = !copy.walk_ordered && copy.unordered_walks++ > 0;
    const bool reordered = unordered || copy.holes * 8 > copy.m;
    if (reordered) {
        order_places_by_walk(clock);
    } else {
        std::swap(copy.seen, copy.before);
    }
    copy.carriers_known = true;
    // A walk that found the carriers it started from (a focus move on an
    // unchanged board) leaves the copy as the walks ahead saw it; its own
    // walk, when it came to carriers alone as theirs do, is kept as one of
    // them, for the way back.
    const bool same = from_order && !reordered && same_places(copy.seen.get(), copy.before.get(), m);
    if (!same) copy.version++;
    aheads.returned = {took_return ? root : nullptr, version_before, copy.version};
    if (before_removal && !reordered) {
        aheads.before_removal = std::move(before_removal);
        aheads.before_removal_at = copy.version;
    } else {
        aheads.keep(std::move(before_removal));
    }
    if (took_removal && !reordered)
        keep_removal_walk(taken, r, found);
    else if (same && !read_cells)
        keep_walk_as_ahead(root, r, found);
    return true;
}

std::vector<int32_t> kept_link_rows() {
    stop_walks_ahead();
    if (!copy_current()) (void)survey_cells(true, 0);
    const size_t n = board_cells.size();
    std::vector<int32_t> rows(n * 8, -1);
    for (size_t i = 0; i < n; i++) {
        const int32_t* row = copy.rows.get() + static_cast<size_t>(copy.place_of[i]) * 8;
        for (size_t k = 0; k < 8; k++) rows[i * 8 + k] = row[k] >= 0 ? copy.slot_at[static_cast<size_t>(row[k])] : -1;
    }
    return rows;
}

std::vector<int32_t> fresh_link_rows() {
    const size_t n = board_cells.size();
    std::vector<int32_t> rows(n * 8, -1);
    for (size_t i = 0; i < n; i++) {
        int m = 0;
        for (int k = 0; k < 8; k++) {
            const cell* t = k < 4 ? prev_slot(board_cells[i], k + 1) : next_slot(board_cells[i], k - 3);
            if (t) rows[i * 8 + static_cast<size_t>(m++)] = slot_named(board_cells.data(), n, t);
        }
    }
    return rows;
}

uint64_t link_copy_builds() { return copy.builds; }

int64_t first_mark_known_wrongly() {
    // As a walk over the order would find them (see walk_links).
    if (!copy.carriers_known || !index.start_reached || index.start_cell != start ||
        (start && start->id != index.start_mark) || !copy.have || copy.revision != board_revision ||
        copy.bulk != board_bulk_changes || copy.notes != notes_now() || !copy.noted.empty())
        return -1;
    const int32_t gmark = index_mark();
    for (size_t p = 0; p < copy.m; p++) {
        const int32_t slot = copy.slot_at[p];
        if (slot < 0) continue;
        const cell* cl = board_cells[static_cast<size_t>(slot)];
        const bool carrier = bit_of(copy.before.get(), p);
        const bool older = copy.older_known && bit_of(copy.older.get(), p);
        if (carrier ? cl->id != gmark || older : older && !carries_older(cl)) return slot;
    }
    return -1;
}

const std::vector<frame_event>& indexed_events(const view_window& w, int draw_id) {
    generation_stamp[index.generation] = draw_id;
    const events_for key = {w, index.build};
    if (key == events_key) return events;
    events_key = key;
    events.clear();
    // The visible cells have xmin < x - tile_size < xmax and ymin < y < ymax;
    // the bounds are cut to where a 32-bit coordinate can lie.
    const int64_t xlo = std::max<int64_t>(w.xmin + 1, int64_t{INT32_MIN} - tile_size);
    const int64_t xhi = std::min<int64_t>(w.xmax - 1, int64_t{INT32_MAX} - tile_size);
    const int64_t ylo = std::max<int64_t>(w.ymin + 1, INT32_MIN);
    const int64_t yhi = std::min<int64_t>(w.ymax - 1, INT32_MAX);
    if (xlo > xhi || ylo > yhi) return events;
    const int64_t clo = column_of(xlo), chi = column_of(xhi), rlo = row_of(ylo), rhi = row_of(yhi);
    const std::vector<place>& places = index.places;
    const std::vector<row_start>& rows = index.rows;
    auto r = std::lower_bound(rows.begin(), rows.end(), rlo, [](const row_start& a, int64_t b) { return a.row < b; });
    for (; r != rows.end() && r->row <= rhi; ++r) {
        size_t end = r + 1 == rows.end() ? places.size() : (r + 1)->begin;
        const uint64_t klo = key_of(r->row, clo), khi = key_of(r->row, chi);
        auto p = std::lower_bound(places.begin() + static_cast<std::ptrdiff_t>(r->begin),
                                  places.begin() + static_cast<std::ptrdiff_t>(end), klo,
                                  [](const place& a, uint64_t b) { return a.key < b; });
        for (; p != places.begin() + static_cast<std::ptrdiff_t>(end) && p->key <= khi; ++p) {
            const cell* cl = p->cl;
            if (!shows(w, cl)) continue;
            const visit_times& t = index.times[static_cast<size_t>(cl->owner_slot)];
            if (t.in == unreached) continue;
            events.push_back({t.in, false, cl});
            events.push_back({t.out, true, cl});
        }
    }
    std::sort(events.begin(), events.end(), [](const frame_event& a, const frame_event& b) { return a.time < b.time; });
    return events;
}

}  // namespace tw
