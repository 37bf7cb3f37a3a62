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

#include "parallel.hpp"
#include "board.hpp"
#include "level.hpp"
#include "memory.hpp"

namespace tw {

std::vector<int32_t> generation_stamp;
size_t walk_ahead_lanes = 0;
size_t walk_ahead_least = 65536;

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
    // The cells that carry that generation's mark are known without
    // reading them: those the copy of the links notes (see walk_links).
    bool carriers_known = false;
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

// Brings the places up to date with the cells that joined or left the
// board one at a time since they were made; false when they cannot be
// (a wholesale change, or too many moves). Only the first and the last
// move of a cell count: a first leave takes out the place it had, a last
// join puts in the place it has now (the cell is on the board, so it can
// be read); what came between cancels out.
bool follow_moves() {
    if (!index.have_places || index.places_bulk != board_bulk_changes || index.places_moves < board_moves_first)
        return false;
    const size_t from = static_cast<size_t>(index.places_moves - board_moves_first);
    if (from == board_moves.size()) return true;
    if (board_moves.size() - from > max_followed_moves) return false;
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

// True when follow_moves can bring the places up to date, as far as the
// counts tell.
bool places_followable() {
    return index.have_places && index.places_bulk == board_bulk_changes && index.places_moves >= board_moves_first &&
           moves_now() - index.places_moves <= max_followed_moves;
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

void forget_older();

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
    index.carriers_known = false;
    forget_older();
}

void stamps_written() { forget_older(); }

// Starts a generation standing for the stamp `draw_id` as the index's own,
// noting the board's changes so far; returns the mark its cells carry.
static int32_t new_generation(int draw_id) {
    const uint32_t g = static_cast<uint32_t>(generation_stamp.size());
    generation_stamp.push_back(draw_id);
    index.generation = g;
    index.carriers_known = false;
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
// The walk the order needs reads each cell's links, the marks of the cells
// they lead to, and writes each cell's mark and times: spread over the
// cells, that waits on memory at every step. This one reads the links from
// a copy, eight a cell, kept in an order of its own: after a walk, the
// order that walk arrived in, so the walks after it (from a focus nearby,
// or after a one-cell change) mostly read the copy front to back. It keeps
// what it knows of each cell in a byte; the cells' marks are written
// afterwards, in a pass shared among threads, or not at all when the cells
// that carry the generation's mark are exactly the ones it reached (a focus
// move on an unchanged board): that generation then stands for the new
// stamp.

namespace {

// The links of every cell on the board, a row of eight at the cell's place
// in the copy (`place_of`, by registry slot; `slot_at` back, -1 for a place
// no cell holds any more), in the walk's order (predecessors 1..4, then
// successors 1..4) with the empty slots left out, as places, -1 after the
// last. The places run 0..m-1; true to the board at `revision`, and kept
// true through the one-cell changes the board notes (board_slot_notes, up
// to note number `notes`) while no wholesale change moved
// board_bulk_changes from `bulk`. `foreign`: a link leads to a cell
// outside the registry, which only a walk over the cells can follow.
struct link_copy {
    bool have = false;
    bool foreign = false;
    bool walk_ordered = false;  // the places are in a walk's order
    uint64_t unordered_walks = 0;  // walks since the copy was made in the registry's order
    uint64_t revision = 0;
    uint64_t bulk = 0;
    uint64_t notes = 0;
    size_t m = 0;      // places in use
    size_t holes = 0;  // of those, held by no cell
    uint64_t builds = 0;  // passes over the cells that made it
    // Goes up whenever the rows, the places, the carriers' bits or the
    // buffers change: a walk ahead holds for the version it began on.
    uint64_t version = 0;
    size_t capacity = 0;  // places there is room for
    std::unique_ptr<int32_t[]> rows;
    std::vector<int32_t> place_of, slot_at;
    std::unique_ptr<uint8_t[]> state;  // what a survey found, a byte a place
    std::unique_ptr<uint64_t[]> seen;  // the places the walk arrived at, a bit each
    // The walk's arrivals (places) and departures (places negated less
    // one) in its order, two a place at most: the times are filled in from it.
    std::unique_ptr<int32_t[]> log;
    // The cells that carry the order's generation mark, a bit a place, while
    // index.carriers_known: those the last walk arrived at, but for the
    // cells the board's notes named since (`noted`, places: joined, moved
    // or with links set), whose marks are read when the next walk starts.
    std::unique_ptr<uint64_t[]> before;
    std::vector<int32_t> noted;
    // The cells known to carry the mark of an earlier generation, one of
    // `older_generations` (never the order's), a bit a place, while
    // `older_known` (and so the carriers): carriers an earlier walk
    // reached that the walks since did not (the far part of a chain a
    // removal cut off). A walk passes them as unstamped without reading
    // them, unless one of those generations stands for its stamp.
    std::unique_ptr<uint64_t[]> older;
    bool older_known = false;
    // Each with the board's wholesale changes and moves when it was made,
    // as index.generation_bulk and generation_moves are for the order's.
    struct generation_made {
        uint32_t g;
        uint64_t bulk, moves;
    };
    std::vector<generation_made> older_generations;
};
link_copy copy;

// Forgets the cells known to carry earlier generations' marks: something
// wrote marks the copy does not follow.
void forget_older() {
    if (!copy.older_known) return;
    copy.older_known = false;
    copy.older_generations.clear();
    copy.version++;
}

// True when cl carries the mark of one of the older generations.
bool carries_older(const cell* cl) {
    const uint32_t g = static_cast<uint32_t>(cl->id) - static_cast<uint32_t>(INT32_MIN);
    for (const auto& o : copy.older_generations)
        if (o.g == g) return true;
    return false;
}

// What a survey found of a place's cell.
enum : uint8_t {
    stamped = 1,   // it carried the frame's stamp before the walk
    carrying = 2,  // it carried the index's generation mark
    give_up = 4,   // a walk ahead cannot tell: it ends there
};

// The walk's stack (see walk_links), kept so a big board allocates once.
std::vector<int32_t> copy_stack;

uint64_t notes_now() { return board_slot_notes_first + board_slot_notes.size(); }

inline bool bit_of(const uint64_t* bits, size_t i) { return (bits[i / 64] >> (i % 64)) & 1; }
inline void set_bit_of(uint64_t* bits, size_t i, bool on) {
    bits[i / 64] = (bits[i / 64] & ~(uint64_t{1} << (i % 64))) | (uint64_t{on} << (i % 64));
}

// Makes room for m places, keeping the rows and carriers' bits of the first
// `keep` (the rest of what was kept is lost).
void room_for(size_t m, size_t keep = 0) {
    if (copy.capacity >= m) return;
    // An eighth more than asked, so the cells added after a load find room
    // without a copy (pages not used yet cost nothing).
    const size_t cap = std::max(m + m / 8, copy.capacity + copy.capacity / 2);
    keep = std::min(keep, copy.capacity);
    std::unique_ptr<int32_t[]> rows(new int32_t[cap * 8]);
    std::unique_ptr<uint64_t[]> before(new uint64_t[cap / 64 + 1]), older(new uint64_t[cap / 64 + 1]);
    if (keep > 0) {
        std::memcpy(rows.get(), copy.rows.get(), keep * 8 * sizeof(int32_t));
        std::memcpy(before.get(), copy.before.get(), (keep / 64 + 1) * sizeof(uint64_t));
        std::memcpy(older.get(), copy.older.get(), (keep / 64 + 1) * sizeof(uint64_t));
    } else {
        forget_older();
    }
    copy.rows = std::move(rows);
    copy.before = std::move(before);
    copy.older = std::move(older);
    copy.state.reset(new uint8_t[cap]);
    copy.seen.reset(new uint64_t[cap / 64 + 1]);  // and a bit past the last place
    copy.log.reset(new int32_t[cap * 2]);
    copy.capacity = cap;
}

// Makes v hold n entries, growing it with an eighth to spare when it must,
// as room_for does.
template <class V>
void resize_with_room(V& v, size_t n) {
    if (v.capacity() < n) v.reserve(n + n / 8);
    v.resize(n);
}

// The registry slot of `t`, the link target of a row, or -1 when `t` is
// not in the board's registry.
inline int32_t slot_named(cell* const* cells, size_t n, const cell* t) {
    const int32_t slot = t->owner_slot;
    return slot >= 0 && static_cast<size_t>(slot) < n && cells[slot] == t ? slot : -1;
}

// Makes the row of the cell in registry slot i again; false when a link
// leads outside the registry.
// `cl`'s links in the walk's order (predecessors 1..4, then successors
// 1..4), null for an empty slot.
void links_of(const cell* cl, const cell* links[8]) {
    cell* const c = const_cast<cell*>(cl);
    for (int k = 0; k < 4; k++) {
        links[k] = prev_slot(c, k + 1);
        links[k + 4] = next_slot(c, k + 1);
    }
}

// The row of a cell whose links are `links` (walk order, null for none),
// into out[0..8): each as its place, `back` (which may be off the board)
// as `back_place`, one outside the registry as -1, the empty ones left out.
// False when a link leads outside the registry.
bool row_for(const cell* const links[8], const cell* back, int32_t back_place, int32_t* out) {
    bool inside = true;
    int j = 0;
    for (int k = 0; k < 8; k++) {
        const cell* t = links[k];
        if (!t) continue;
        int32_t place = back_place;
        if (t != back) {
            const int32_t slot = slot_named(board_cells.data(), board_cells.size(), t);
            inside = inside && slot >= 0;
            place = slot >= 0 ? copy.place_of[static_cast<size_t>(slot)] : -1;
        }
        out[j++] = place;
    }
    for (; j < 8; j++) out[j] = -1;
    return inside;
}

bool copy_row(size_t i) {
    const cell* links[8];
    links_of(board_cells[i], links);
    return row_for(links, nullptr, -1, copy.rows.get() + static_cast<size_t>(copy.place_of[i]) * 8);
}

// Past this many notes, making the copy again costs less than following.
constexpr size_t max_followed_notes = 4096;

// The slots the notes name, kept so following allocates once.
std::vector<int32_t> touched_slots;

// Brings the copy up to date with the one-cell changes the board noted
// since it was true: a cell whose links were set gets its row made again;
// a cell joining takes a new place at the end; a cell leaving leaves its
// place empty (nothing on the board holds it, and whatever held it was
// noted), and the registry's last cell, taking its slot, keeps its place,
// so no row names another place. Costs the changes, not the board. False
// when it cannot (a wholesale change, too many notes, a link outside the
// registry): the copy is made again.
bool follow_slot_notes() {
    if (!copy.have || copy.foreign || copy.bulk != board_bulk_changes || copy.notes < board_slot_notes_first)
        return false;
    const size_t from = static_cast<size_t>(copy.notes - board_slot_notes_first);
    if (board_slot_notes.size() - from > max_followed_notes) return false;
    touched_slots.clear();
    const bool carriers = index.carriers_known;
    // The registry replayed note by note: a slot named early may have
    // changed hands since, so every slot kept is renamed as its cell moves.
    for (size_t i = from; i < board_slot_notes.size(); i++) {
        const slot_note& note = board_slot_notes[i];
        const int32_t slot = note.slot;
        const size_t n = copy.place_of.size();
        if (slot < 0) return false;
        switch (note.kind) {
            case slot_change::links:
                if (static_cast<size_t>(slot) >= n) return false;
                touched_slots.push_back(slot);
                break;
            case slot_change::joined: {
                if (static_cast<size_t>(slot) != n) return false;
                room_for(copy.m + 1, copy.m);
                const int32_t place = static_cast<int32_t>(copy.m++);
                copy.place_of.push_back(place);
                copy.slot_at.push_back(slot);
                set_bit_of(copy.before.get(), static_cast<size_t>(place), false);
                set_bit_of(copy.older.get(), static_cast<size_t>(place), false);
                touched_slots.push_back(slot);
                break;
            }
            case slot_change::left: {
                if (static_cast<size_t>(slot) >= n) return false;
                const int32_t last = static_cast<int32_t>(n - 1);
                const size_t place = static_cast<size_t>(copy.place_of[static_cast<size_t>(slot)]);
                copy.slot_at[place] = -1;
                std::fill(copy.rows.get() + place * 8, copy.rows.get() + place * 8 + 8, -1);
                set_bit_of(copy.before.get(), place, false);
                set_bit_of(copy.older.get(), place, false);
                copy.holes++;
                for (int32_t& v : touched_slots) {
                    if (v == slot)
                        v = -1;
                    else if (v == last)
                        v = slot;
                }
                if (slot != last) {
                    const int32_t moved = copy.place_of[static_cast<size_t>(last)];
                    copy.place_of[static_cast<size_t>(slot)] = moved;
                    copy.slot_at[static_cast<size_t>(moved)] = slot;
                }
                copy.place_of.pop_back();
                break;
            }
        }
    }
    if (copy.place_of.size() != board_cells.size()) return false;
    std::sort(touched_slots.begin(), touched_slots.end());
    touched_slots.erase(std::unique(touched_slots.begin(), touched_slots.end()), touched_slots.end());
    bool inside = true;
    for (int32_t slot : touched_slots) {
        if (slot < 0) continue;
        inside = copy_row(static_cast<size_t>(slot)) && inside;
        if (carriers) copy.noted.push_back(copy.place_of[static_cast<size_t>(slot)]);
    }
    copy.notes = notes_now();
    copy.revision = board_revision;
    copy.foreign = !inside;
    return true;
}

// True when the copy is true to the board, following its notes if need be.
bool copy_current() {
    if (!copy.have) return false;
    if (copy.revision == board_revision && copy.bulk == board_bulk_changes && copy.notes == notes_now()) return true;
    copy.version++;
    if (follow_slot_notes()) return true;
    copy.have = false;
    index.carriers_known = false;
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

// True when no cell is off the board that left it since a generation made
// at `bulk` wholesale changes and `moves` moves: only the cells on it can
// then carry its mark (the
// history's parked cells keep the stamps they left with). A cell that came
// back since (moved by hand, or a removal undone) is on the board again.
bool none_left_since(uint64_t bulk, uint64_t moves) {
    if (bulk != board_bulk_changes || moves < board_moves_first) return false;
    const size_t from = static_cast<size_t>(moves - board_moves_first);
    if (board_moves.size() - from > 256) return false;
    for (size_t i = from; i < board_moves.size(); i++) {
        if (board_moves[i].joined) continue;
        bool back = false;
        for (size_t j = i + 1; j < board_moves.size() && !back; j++)
            back = board_moves[j].joined && board_moves[j].cl == board_moves[i].cl;
        if (!back) return false;
    }
    return true;
}

// How many of the bits of places 0..m-1 are set.
size_t count_bits(const uint64_t* bits, size_t m) {
    size_t c = 0;
    for (size_t w = 0; w < m / 64; w++) c += static_cast<size_t>(__builtin_popcountll(bits[w]));
    if (m % 64) c += static_cast<size_t>(__builtin_popcountll(bits[m / 64] & ((uint64_t{1} << (m % 64)) - 1)));
    return c;
}

// Past this many, the older generations are let go of and their cells
// read again: the check of each against a walk's stamp stays short.
constexpr size_t max_older_generations = 64;

// After a walk that marked the cells it reached (copy.seen) with a new
// generation: the carriers of the generation before, `was`, that it did
// not reach (from the carriers' bits when `from_order`, else from the
// survey) still carry its mark, and the older cells it did not reach
// theirs. One pass over the bits, shared among threads.
void note_older(const link_copy::generation_made& was, bool from_order) {
    const size_t m = copy.m, words = m / 64 + 1;
    const bool keep = copy.older_known && copy.older_generations.size() < max_older_generations;
    uint64_t* const older = copy.older.get();
    const uint64_t* const before = copy.before.get();
    const uint64_t* const seen = copy.seen.get();
    const uint8_t* const state = copy.state.get();
    const int32_t* const slot_at = copy.slot_at.data();
    std::atomic<bool> any_was{false}, any{false};
    in_parallel(words, std::max<size_t>(1, thread_share / 64), [&](size_t from, size_t to) {
        bool mine_was = false, mine = false;
        for (size_t w = from; w < to; w++) {
            uint64_t carried = 0;
            if (from_order) {
                carried = before[w];
            } else {
                for (size_t b = 0, p = w * 64; b < 64 && p < m; b++, p++)
                    if (state[p] == carrying && slot_at[p] >= 0) carried |= uint64_t{1} << b;
            }
            const uint64_t low = w + 1 < words ? ~uint64_t{0} : (uint64_t{1} << (m % 64)) - 1;
            carried &= ~seen[w] & low;
            const uint64_t bits = ((keep ? older[w] : 0) | carried) & ~seen[w] & low;
            older[w] = bits;
            mine_was = mine_was || carried != 0;
            mine = mine || bits != 0;
        }
        if (mine_was) any_was.store(true, std::memory_order_relaxed);
        if (mine) any.store(true, std::memory_order_relaxed);
    });
    if (!keep || !any.load()) copy.older_generations.clear();
    if (any_was.load()) copy.older_generations.push_back(was);
    copy.older_known = true;
    copy.version++;
}

// True when the walk that arrived at copy.seen reached every cell known to
// carry an older generation's mark, all of one generation, with *reached
// how many.
bool older_reached_whole(size_t* reached) {
    *reached = 0;
    if (!copy.older_known || copy.older_generations.size() != 1) return false;
    const link_copy::generation_made& o = copy.older_generations.front();
    if (!none_left_since(o.bulk, o.moves)) return false;
    const size_t m = copy.m, words = m / 64 + 1;
    const uint64_t* const older = copy.older.get();
    const uint64_t* const seen = copy.seen.get();
    for (size_t w = 0; w < words; w++) {
        const uint64_t low = w + 1 < words ? ~uint64_t{0} : (uint64_t{1} << (m % 64)) - 1;
        if (older[w] & ~seen[w] & low) return false;
        *reached += static_cast<size_t>(__builtin_popcountll(older[w] & low));
    }
    return true;
}

// Puts the places in the order of the walk whose log holds `events`
// entries: the places it arrived at first, in that order, then the others
// as they were; empty places are dropped. The cells it arrived at become
// the carriers' bits. One pass over the copy, shared among threads.
void order_places_by_walk(size_t events) {
    const size_t m = copy.m;
    std::vector<int32_t> renamed(m, -1);
    const int32_t* const log = copy.log.get();
    // Each place's new number is its rank, among the arrivals in the log and
    // then among the places left: counted by parts, each part then numbering
    // its own from the parts' sum before it.
    auto rank = [](size_t count, auto counts, auto number, size_t first) {
        const size_t parts = thread_parts(count, thread_share);
        std::vector<size_t> base(parts + 1, 0);
        for_parts(parts, [&](size_t j) {
            const auto [from, to] = part_range(count, parts, j);
            base[j + 1] = counts(from, to);
        });
        base[0] = first;
        for (size_t j = 0; j < parts; j++) base[j + 1] += base[j];
        for_parts(parts, [&](size_t j) {
            const auto [from, to] = part_range(count, parts, j);
            number(from, to, base[j]);
        });
        return base[parts];
    };
    const size_t arrivals = rank(
        events,
        [log](size_t from, size_t to) {
            size_t c = 0;
            for (size_t e = from; e < to; e++) c += log[e] >= 0;
            return c;
        },
        [log, &renamed](size_t from, size_t to, size_t k) {
            for (size_t e = from; e < to; e++)
                if (log[e] >= 0) renamed[static_cast<size_t>(log[e])] = static_cast<int32_t>(k++);
        },
        0);
    const int32_t* const slot_of_place = copy.slot_at.data();
    const size_t k = rank(
        m,
        [&renamed, slot_of_place](size_t from, size_t to) {
            size_t c = 0;
            for (size_t p = from; p < to; p++) c += renamed[p] < 0 && slot_of_place[p] >= 0;
            return c;
        },
        [&renamed, slot_of_place](size_t from, size_t to, size_t next) {
            for (size_t p = from; p < to; p++)
                if (renamed[p] < 0 && slot_of_place[p] >= 0) renamed[p] = static_cast<int32_t>(next++);
        },
        arrivals);
    std::unique_ptr<int32_t[]> rows(new int32_t[copy.capacity * 8]);
    prefer_huge_pages(rows.get(), copy.capacity * 8 * sizeof(int32_t));
    std::vector<int32_t> slot_at(k);
    const int32_t* const old = copy.rows.get();
    int32_t* const out = rows.get();
    in_parallel(m, thread_share, [&](size_t from, size_t to) {
        for (size_t p = from; p < to; p++) {
            const int32_t slot = copy.slot_at[p];
            if (slot < 0) continue;
            const size_t q = static_cast<size_t>(renamed[p]);
            for (size_t j = 0; j < 8; j++) {
                const int32_t e = old[p * 8 + j];
                out[q * 8 + j] = e >= 0 ? renamed[static_cast<size_t>(e)] : -1;
            }
            slot_at[q] = slot;
            copy.place_of[static_cast<size_t>(slot)] = static_cast<int32_t>(q);
        }
    });
    copy.rows = std::move(rows);
    copy.slot_at = std::move(slot_at);
    copy.m = k;
    copy.holes = 0;
    copy.walk_ordered = true;
    uint64_t* const bits = copy.before.get();
    std::memset(bits, 0, (k / 64 + 1) * sizeof(uint64_t));
    for (size_t p = 0; p < arrivals; p++) bits[p / 64] |= uint64_t{1} << (p % 64);
    // The older cells move with their places (none was arrived at).
    if (copy.older_known) {
        std::unique_ptr<uint64_t[]> moved(new uint64_t[copy.capacity / 64 + 1]);
        std::memset(moved.get(), 0, (k / 64 + 1) * sizeof(uint64_t));
        const uint64_t* const was = copy.older.get();
        for (size_t w = 0; w <= m / 64; w++)
            for (uint64_t b = was[w]; b; b &= b - 1) {
                const size_t p = w * 64 + static_cast<size_t>(__builtin_ctzll(b));
                if (p < m && renamed[p] >= 0) set_bit_of(moved.get(), static_cast<size_t>(renamed[p]), true);
            }
        copy.older = std::move(moved);
    }
}

// What a walk over the copy found.
struct copy_walk {
    uint32_t clock = 0;  // entries in its log
    size_t reached = 0, reached_carrying = 0;
    bool whole = true;  // no cell it came to was stamped before it
    bool ended = true;  // false: it gave up or was stopped, its log unfinished
};

// The walk from place `root` over the rows of eight `row_of(place)` gives
// (m places; `links`, the copy's rows, are fetched ahead): its
// arrivals (places) and departures (places negated less one) into `log`,
// the places it arrived at into `seen` (cleared here; the bit past the last
// place, which stands for "no link", set, and the bit of `excluded`, a
// place the walk must pass by as if no link led there, unless -1),
// learn(place) telling what is known of each cell it comes to (stamped
// ones are passed by). Returns what it found; stops early, not ended, when
// learn gives up or *stop is set (looked at every 4096 steps).
template <class Row, class Learn>
copy_walk walk_copy(int32_t root, const int32_t* links, Row row_of, size_t m, int32_t excluded, uint64_t* seen,
                    int32_t* log, std::vector<int32_t>& stack, Learn learn, const std::atomic<bool>* stop) {
    // Cleared on this thread, so the walk finds the bits in its own cache.
    std::memset(seen, 0, (m / 64 + 1) * sizeof(uint64_t));
    seen[m / 64] |= uint64_t{1} << (m % 64);
    if (excluded >= 0) set_bit_of(seen, static_cast<size_t>(excluded), true);
    auto arrived = [seen](uint32_t u) { return (seen[u / 64] >> (u % 64)) & 1; };
    copy_walk w;
    // The path as a stack of places to try, each cell's links pushed last
    // first above the cell's own departure: a link comes off when the
    // links before it are done, as a recursive walk would test it, and
    // coming back to a cell reads the stack, in order, not the cell's links
    // again. A link to a cell arrived at already is never pushed: it would
    // be passed by.
    size_t depth = 0;
    auto arrive = [&](int32_t place, uint8_t s) {
        seen[static_cast<uint32_t>(place) / 64] |= uint64_t{1} << (static_cast<uint32_t>(place) % 64);
        log[w.clock++] = place;
        w.reached++;
        w.reached_carrying += s == carrying;
        if (depth + 9 > stack.size()) stack.resize(std::max<size_t>(1024, stack.size() * 2));
        int32_t* top = stack.data() + depth;
        *top++ = -1 - place;
        const int32_t* row = row_of(place);
        for (int k = 7; k >= 0; k--) {
            const int32_t t = row[k];
            const uint32_t u = t >= 0 ? static_cast<uint32_t>(t) : static_cast<uint32_t>(m);
            __builtin_prefetch(links + static_cast<size_t>(t >= 0 ? t : 0) * 8);
            *top = t;
            top += !arrived(u);
        }
        depth = static_cast<size_t>(top - stack.data());
    };
    const uint8_t s = learn(root);
    if (s == give_up) {
        w.ended = false;
        return w;
    }
    arrive(root, s);
    uint32_t steps = 0;
    while (depth > 0) {
        if (stop && (++steps & 4095) == 0 && stop->load(std::memory_order_relaxed)) {
            w.ended = false;
            return w;
        }
        // Coming back down a long path reads the stack backwards, which
        // the hardware does not fetch ahead.
        __builtin_prefetch(stack.data() + (depth > 128 ? depth - 128 : 0));
        const int32_t t = stack[--depth];
        if (t < 0) {
            log[w.clock++] = t;
            continue;
        }
        if (arrived(static_cast<uint32_t>(t))) continue;
        const uint8_t c = learn(t);
        if (c == give_up) {
            w.ended = false;
            return w;
        }
        if (c == stamped) {
            w.whole = false;  // stamped before the walk got there
            continue;
        }
        arrive(t, c);
    }
    return w;
}

// ---- walks ahead ---------------------------------------------------------------
//
// While the editor waits for a key, the walks the next frame may need run
// on threads of their own over the copy as it stands: from a cell a focus
// key moves to; from the cell that takes the focus when a removal takes
// the focused one off (the removed cell's place passed by, as if no link
// led there: the removal clears every slot that holds it and moves no
// other place); or from a removed cell its undo brings back (at a new
// place at the end, with its row and the rows of the cells that held it
// as the undo makes them, read from rows kept aside). They read nothing
// but the copy's rows and carriers' bits,
// and give up at a cell that is not a known carrier (only its mark could
// tell, and the cells are the main thread's); on a board unchanged since
// the last walk every cell they reach is one. Whatever changes the copy
// stops them first, and a walk takes one only when the copy is as the walk
// ahead took it to be.

struct ahead_walk {
    ahead_request request{};  // what it was asked for
    const cell* root_cell = nullptr;
    int32_t root = -1;      // its place
    int32_t excluded = -1;  // the place of the cell a removal takes off, or -1
    bool returning = false;  // the root comes back, at place m
    uint64_t version = 0;   // the copy's when it began
    size_t m = 0, holes = 0;  // the copy's places and empty ones then
    // Each place whose row the change makes again, and the row it leaves,
    // nine entries each: for a removal, the places whose rows name the
    // removed cell's; for a return, the returning cell's own and those of
    // the cells it links to or that held it. What the walk of a return
    // reads instead of the copy's rows (`mask`: the places' low six bits).
    std::vector<int32_t> expected;
    std::vector<uint8_t> expected_known;  // what was known of each such place's mark (known_at)
    uint64_t mask = 0;
    size_t capacity_of = 0;  // the copy's capacity its buffers fit
    std::unique_ptr<int32_t[]> log;
    std::unique_ptr<uint64_t[]> seen;
    std::vector<int32_t> stack;
    copy_walk found;
    bool kept = false;  // an earlier frame's own walk
    bool rebased = false;  // the walk after a removal, made good again for its redo
    bool unremoved = false;  // the walk from a removed cell before its removal, made good for its return
    std::atomic<bool> stop{false};
    std::thread thread;
};

struct walks_ahead {
    std::vector<std::unique_ptr<ahead_walk>> running;  // or ended, not yet taken
    // The last frames' own walks, kept (no thread): they cost no core and
    // stay until the copy changes, the newest last.
    std::vector<std::unique_ptr<ahead_walk>> kept;
    std::vector<std::unique_ptr<ahead_walk>> spare;  // their buffers, for the next ones
    uint64_t version = 0;  // the copy's version the running and kept ones began on
    // The last frame's walk after a removal it took from a walk ahead, over
    // the copy at `version` of its own: what the redo of that removal
    // needs again once its undo has brought the cell back (see rebase).
    std::unique_ptr<ahead_walk> removal;
    // The last frame's walk from the cell that frame's removal (taken from
    // a walk ahead) took off, made before it on the copy that removal
    // began on: what the undo of that removal needs, once the cell's place
    // is renamed to the one it returns to. Good while the copy stays at
    // `before_removal_at`, the version that removal's frame left.
    std::unique_ptr<ahead_walk> before_removal;
    uint64_t before_removal_at = 0;
    // The last frame's walk, when it was taken from a walk ahead of the
    // return of `cl`: the copy's version before and after it.
    struct {
        const cell* cl = nullptr;
        uint64_t before = 0, after = 0;
    } returned;
    ahead_use used;
    void stop_all() {
        for (auto& w : running) w->stop.store(true, std::memory_order_relaxed);
        for (auto& w : running) keep(std::move(w));
        for (auto& w : kept) keep(std::move(w));
        keep(std::move(removal));
        keep(std::move(before_removal));
        running.clear();
        kept.clear();
    }
    // Joins w and keeps its buffers for the next walks.
    void keep(std::unique_ptr<ahead_walk> w) {
        if (!w) return;
        if (w->thread.joinable()) w->thread.join();
        if (w->log && w->seen) spare.push_back(std::move(w));
    }
    ~walks_ahead() { stop_all(); }
};
// After `copy`, so it is destroyed first: its threads read the copy.
walks_ahead aheads;

// Waits for the walks ahead from `root` that began on the copy as it was
// when this walk was asked for, and returns them; stops the others.
std::vector<std::unique_ptr<ahead_walk>> settle_walks_ahead(const cell* root) {
    std::vector<std::unique_ptr<ahead_walk>> mine;
    const bool same_copy = copy.have && copy.version == aheads.version;
    // With the board unchanged only a walk over the copy as it stands can
    // serve, and a kept one needs no waiting; after a change, only one made
    // for a change. The others are not waited for.
    const bool unchanged = copy.revision == board_revision && copy.bulk == board_bulk_changes && copy.notes == notes_now();
    bool have_kept = false;
    for (const auto& w : aheads.kept) have_kept = have_kept || (same_copy && unchanged && w->root_cell == root);
    for (auto& w : aheads.running) {
        const bool plain = w->excluded < 0 && !w->returning;
        if (same_copy && w->root_cell == root && plain == unchanged && !have_kept)
            mine.push_back(std::move(w));
        else
            w->stop.store(true, std::memory_order_relaxed);
    }
    for (auto& w : mine)
        if (w->thread.joinable()) w->thread.join();
    for (auto& w : aheads.running) aheads.keep(std::move(w));
    aheads.running.clear();
    // The kept walks stay for the frames after, unless the copy changed.
    std::vector<std::unique_ptr<ahead_walk>> still;
    for (auto& w : aheads.kept)
        if (!same_copy)
            aheads.keep(std::move(w));
        else if (w->root_cell == root)
            mine.push_back(std::move(w));
        else
            still.push_back(std::move(w));
    aheads.kept = std::move(still);
    return mine;
}

// What is known of the mark of the cell at place q without reading it:
// `carrying` the order's, 1 an older generation's, 0 nothing.
uint8_t known_at(size_t q) {
    if (bit_of(copy.before.get(), q)) return carrying;
    return copy.older_known && bit_of(copy.older.get(), q) ? 1 : 0;
}

// Notes what is known of the marks at the places of w.expected, as the
// walk ahead takes them to be (a returning cell carries the order's mark).
void note_expected_known(ahead_walk& w) {
    w.expected_known.clear();
    for (size_t i = 0; i < w.expected.size(); i += 9) {
        const int32_t q = w.expected[i];
        w.expected_known.push_back(w.returning && q == w.root ? uint8_t{carrying} : known_at(static_cast<size_t>(q)));
    }
}

// True when the walk ahead `w` is the walk from place `r` over the copy as
// it is now, the carriers known (`from_order`); `version_before` is the
// copy's version before this walk brought it up to date, `noted` the places
// whose rows that changed. For a removal or a return: the only change
// since it began is the one it stood for.
bool ahead_holds(const ahead_walk& w, int32_t r, bool from_order, uint64_t version_before,
                 const std::vector<int32_t>& noted) {
    if (!from_order || !w.found.ended || w.root != r || w.capacity_of != copy.capacity) return false;
    if (w.excluded < 0 && !w.returning) return copy.version == w.version;
    if (version_before != w.version) return false;
    if (w.returning ? copy.m != w.m + 1 || copy.holes != w.holes
                    : copy.m != w.m || copy.holes != w.holes + 1 || copy.slot_at[static_cast<size_t>(w.excluded)] >= 0)
        return false;
    auto expected_at = [&w](int32_t q) -> const int32_t* {
        for (size_t i = 0; i < w.expected.size(); i += 9)
            if (w.expected[i] == q) return w.expected.data() + i + 1;
        return nullptr;
    };
    for (const int32_t q : noted)
        if (!expected_at(q)) return false;
    if (w.expected_known.size() * 9 != w.expected.size()) return false;
    for (size_t i = 0; i < w.expected.size(); i += 9) {
        const size_t q = static_cast<size_t>(w.expected[i]);
        if (!std::equal(w.expected.begin() + static_cast<std::ptrdiff_t>(i + 1),
                        w.expected.begin() + static_cast<std::ptrdiff_t>(i + 9), copy.rows.get() + q * 8) ||
            known_at(q) != w.expected_known[i / 9])
            return false;
    }
    return true;
}

// True when the bits of places 0..m-1 are the same in a and b.
bool same_places(const uint64_t* a, const uint64_t* b, size_t m) {
    if (std::memcmp(a, b, m / 64 * sizeof(uint64_t)) != 0) return false;
    const uint64_t low = (uint64_t{1} << (m % 64)) - 1;
    return ((a[m / 64] ^ b[m / 64]) & low) == 0;
}

// A spare walk whose buffers fit the copy, or a new one; throws bad_alloc.
std::unique_ptr<ahead_walk> spare_walk() {
    std::unique_ptr<ahead_walk> w;
    while (!aheads.spare.empty() && !w) {
        w = std::move(aheads.spare.back());
        aheads.spare.pop_back();
        if (w->capacity_of != copy.capacity) w.reset();
    }
    if (!w) {
        w = std::make_unique<ahead_walk>();
        w->log.reset(new int32_t[copy.capacity * 2]);
        w->seen.reset(new uint64_t[copy.capacity / 64 + 1]);
        w->capacity_of = copy.capacity;
    }
    return w;
}

// Makes w stand for `asked`, from place `place` (with `excluded` passed
// by, or -1) over the copy as it is now, nothing found yet.
void stand_for(ahead_walk& w, const ahead_request& asked, int32_t place, int32_t excluded) {
    w.request = asked;
    w.root_cell = asked.root;
    w.root = place;
    w.excluded = excluded;
    w.returning = asked.back != nullptr;
    w.version = copy.version;
    w.m = copy.m;
    w.holes = copy.holes;
    w.expected.clear();
    w.expected_known.clear();
    w.mask = 0;
    w.found = {};
    w.kept = w.rebased = w.unremoved = false;
}

// The walk just made from place r (its log in copy.log, taken over) as an
// ended walk standing for `asked` over the copy as it is; its bits are the
// caller's to fill. Null without the memory: only a guess is lost.
std::unique_ptr<ahead_walk> walk_just_made(const ahead_request& asked, int32_t r, const copy_walk& found) {
    std::unique_ptr<ahead_walk> w;
    try {
        w = spare_walk();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    std::swap(w->log, copy.log);
    stand_for(*w, asked, r, -1);
    w->found = found;
    return w;
}

// Keeps the walk just made from `root` (place r), its log in copy.log and
// its bits in copy.seen, as an ended walk ahead over the copy as it is.
void keep_walk_as_ahead(const cell* root, int32_t r, const copy_walk& found) {
    std::unique_ptr<ahead_walk> w = walk_just_made({root}, r, found);
    if (!w) return;
    std::swap(w->seen, copy.seen);
    w->kept = true;
    if (aheads.version != copy.version) {
        for (auto& k : aheads.kept) aheads.keep(std::move(k));
        aheads.kept.clear();
    }
    aheads.version = copy.version;
    // Two: enough for going back and forth between two cells.
    if (aheads.kept.size() >= 2) {
        aheads.keep(std::move(aheads.kept.front()));
        aheads.kept.erase(aheads.kept.begin());
    }
    aheads.kept.push_back(std::move(w));
}

// Keeps the walk just made after the removal `asked` stood for (from place
// r; its log in copy.log, its places in copy.before) as aheads.removal.
void keep_removal_walk(const ahead_request& asked, int32_t r, const copy_walk& found) {
    std::unique_ptr<ahead_walk> w = walk_just_made(asked, r, found);
    if (!w) return;
    std::memcpy(w->seen.get(), copy.before.get(), (copy.m / 64 + 1) * sizeof(uint64_t));
    aheads.keep(std::move(aheads.removal));
    aheads.removal = std::move(w);
}

// Gives back a walk ahead's buffers for the next ones.
void release_walk_ahead(std::unique_ptr<ahead_walk> w) { aheads.keep(std::move(w)); }

// The place of `cl` in the copy when it is on the board and carries the
// order's mark; -1 otherwise.
int32_t carrier_place(const cell* cl) {
    if (!on_board(cl)) return -1;
    const size_t slot = static_cast<size_t>(cl->owner_slot);
    if (slot >= copy.place_of.size()) return -1;
    const int32_t place = copy.place_of[slot];
    return place >= 0 && bit_of(copy.before.get(), static_cast<size_t>(place)) ? place : -1;
}

// For the return of the cell `e` removed, as place `at`: its row and the
// rows of the cells it links to or that held it, as the undo makes them,
// into w.expected. False when one cannot be told (a link off the board).
bool rows_of_return(const command_entry& e, int32_t at, ahead_walk& w) {
    const cell* const x = e.target;
    std::vector<const cell*> cells = {x};
    for (const cell* c : e.own)
        if (c && c != x && std::find(cells.begin(), cells.end(), c) == cells.end()) cells.push_back(c);
    for (const slot_ref& h : e.cleared)
        if (h.cl != x && std::find(cells.begin(), cells.end(), h.cl) == cells.end()) cells.push_back(h.cl);
    int32_t row[8];
    for (const cell* c : cells) {
        const cell* links[8];
        if (c == x) {
            for (int k = 0; k < 8; k++) links[k] = e.own[static_cast<size_t>(k)];
        } else {
            links_of(c, links);
            for (const slot_ref& h : e.cleared)
                if (h.cl == c) links[(h.next ? 4 : 0) + h.k - 1] = x;
        }
        int32_t place = at;
        if (c != x) {
            const int32_t slot = slot_named(board_cells.data(), board_cells.size(), c);
            if (slot < 0) return false;
            place = copy.place_of[static_cast<size_t>(slot)];
        }
        if (!row_for(links, x, at, row)) return false;
        w.expected.push_back(place);
        w.expected.insert(w.expected.end(), row, row + 8);
        w.mask |= uint64_t{1} << (static_cast<uint32_t>(place) & 63);
    }
    return true;
}

// For the removal of the cell at place `excluded`: the rows that name it,
// as the removal leaves them (that place left out), into w.expected.
void rows_of_removal(int32_t excluded, ahead_walk& w) {
    const int32_t* const row = copy.rows.get() + static_cast<size_t>(excluded) * 8;
    for (int j = 0; j < 8 && row[j] >= 0; j++) {
        const int32_t q = row[j];
        bool listed = q == excluded;
        for (size_t i = 0; i < w.expected.size() && !listed; i += 9) listed = w.expected[i] == q;
        if (listed) continue;
        w.expected.push_back(q);
        const int32_t* const had = copy.rows.get() + static_cast<size_t>(q) * 8;
        size_t kept = 0;
        for (int i = 0; i < 8; i++)
            if (had[i] != excluded) {
                w.expected.push_back(had[i]);
                kept++;
            }
        w.expected.insert(w.expected.end(), 8 - kept, -1);
    }
}

// For the return of `a.root` at place `at`, `w` standing for it with its
// rows expected: the walk from that cell before its removal
// (aheads.before_removal), its place renamed to `at`, ended, when the copy
// is still the one that removal's frame left and every cell the walk
// reached is known to carry the order's mark or an older one (none is
// then passed by as stamped, so the walk over the copy as the undo leaves
// it takes the same path: that copy is the one the walk was made on, the
// cell at its new place). True when it does: w then holds that walk's log,
// bits and findings; false, w unchanged, when it cannot serve. The kept
// walk is used up either way.
bool return_from_walk_before(const ahead_request& a, int32_t at, ahead_walk& w) {
    std::unique_ptr<ahead_walk> b = std::move(aheads.before_removal);
    if (!b || b->root_cell != a.root || aheads.before_removal_at != copy.version || b->capacity_of != copy.capacity ||
        !b->found.ended || b->m != copy.m || static_cast<size_t>(at) != copy.m) {
        aheads.keep(std::move(b));
        return false;
    }
    const int32_t was = b->root;
    const size_t m = copy.m + 1;
    uint64_t* const seen = b->seen.get();
    set_bit_of(seen, static_cast<size_t>(was), false);
    set_bit_of(seen, static_cast<size_t>(at), true);
    set_bit_of(seen, m, true);
    // Every cell reached known, the returning one a carrier.
    const uint64_t* const before = copy.before.get();
    const uint64_t* const older = copy.older_known ? copy.older.get() : nullptr;
    size_t carrying_reached = 1;
    for (size_t i = 0; i <= (m - 1) / 64; i++) {
        uint64_t reached = seen[i];
        if (i == static_cast<size_t>(at) / 64) reached &= ~(uint64_t{1} << (static_cast<uint32_t>(at) % 64));
        if (i == m / 64) reached &= (uint64_t{1} << (m % 64)) - 1;
        if (reached & ~before[i] & ~(older ? older[i] : 0)) {
            aheads.keep(std::move(b));
            return false;
        }
        carrying_reached += static_cast<size_t>(__builtin_popcountll(reached & before[i]));
    }
    int32_t* const log = b->log.get();
    in_parallel(b->found.clock, thread_share, [log, was, at](size_t from, size_t to) {
        for (size_t e = from; e < to; e++) {
            if (log[e] == was)
                log[e] = at;
            else if (log[e] == -1 - was)
                log[e] = -1 - at;
        }
    });
    copy_walk found = b->found;
    found.reached_carrying = carrying_reached;
    std::swap(b->log, w.log);
    std::swap(b->seen, w.seen);
    aheads.keep(std::move(b));
    w.found = found;
    w.unremoved = true;
    return true;
}

// When the last frame took the return of the cell aheads.removal's removal
// took off, and nothing else changed since that removal's frame: makes
// that walk serve the redo of the removal, as a walk ahead over the copy as
// it is now. The removed cell is passed by, so its return and its place
// change nothing else the walk reads; the check before it is taken is that
// of any walk ahead of a removal. Returns it, or null (leaving it in
// aheads.removal while the copy is still the one it was made on).
std::unique_ptr<ahead_walk> rebase_removal_walk() {
    std::unique_ptr<ahead_walk> w = std::move(aheads.removal);
    if (!w) return nullptr;
    if (aheads.returned.cl != w->request.without || aheads.returned.before != w->version ||
        aheads.returned.after != copy.version || w->capacity_of != copy.capacity) {
        // Still the copy it was made on: the undo may yet come.
        if (w->version == copy.version)
            aheads.removal = std::move(w);
        else
            aheads.keep(std::move(w));
        return nullptr;
    }
    const int32_t excluded = carrier_place(w->request.without);
    if (excluded < 0 || carrier_place(w->request.root) != w->root) {
        aheads.keep(std::move(w));
        return nullptr;
    }
    w->excluded = excluded;
    w->rebased = true;
    w->version = copy.version;
    w->m = copy.m;
    w->holes = copy.holes;
    w->expected.clear();
    rows_of_removal(excluded, *w);
    note_expected_known(*w);
    return w;
}

}  // namespace

void stop_walks_ahead() { aheads.stop_all(); }

size_t walk_ahead(const std::vector<ahead_request>& asked) {
    // Only over a copy true to the board, with the carriers known, and
    // with a core to spare beside this thread.
    const bool usable = copy.have && !copy.foreign && copy.revision == board_revision &&
                        copy.bulk == board_bulk_changes && copy.notes == notes_now() && copy.noted.empty() &&
                        index.carriers_known;
    std::unique_ptr<ahead_walk> redo = usable ? rebase_removal_walk() : nullptr;
    std::unique_ptr<ahead_walk> awaiting = std::move(aheads.removal), unremoving = std::move(aheads.before_removal);
    if (!usable || aheads.version != copy.version) stop_walks_ahead();
    aheads.removal = std::move(awaiting);
    aheads.before_removal = std::move(unremoving);
    if (!usable || copy.m < walk_ahead_least) {
        aheads.keep(std::move(redo));
        return 0;
    }
    aheads.version = copy.version;
    // Those still asked for run on (or stay ended); the others stop.
    {
        std::vector<std::unique_ptr<ahead_walk>> still, gone;
        for (auto& w : aheads.running) {
            if (std::find(asked.begin(), asked.end(), w->request) != asked.end()) {
                still.push_back(std::move(w));
            } else {
                w->stop.store(true, std::memory_order_relaxed);
                gone.push_back(std::move(w));
            }
        }
        for (auto& w : gone) aheads.keep(std::move(w));
        aheads.running = std::move(still);
    }
    // The walk after a removal, made again good for its redo.
    if (redo) {
        bool wanted = std::find(asked.begin(), asked.end(), redo->request) != asked.end();
        for (const auto& w : aheads.running) wanted = wanted && !(w->request == redo->request);
        if (wanted)
            aheads.running.push_back(std::move(redo));
        else
            aheads.keep(std::move(redo));
    }
    // Four at most: the keys after one are a focus key, a removal or an
    // undo; more would only hold more memory.
    const size_t lanes =
        std::min(asked.size(), walk_ahead_lanes > 0 ? walk_ahead_lanes : std::min<size_t>(4, usable_cores() - 1));
    for (size_t k = 0; k < asked.size(); k++) {
        const ahead_request& a = asked[k];
        // A return the walk kept from before its removal serves takes no thread.
        if (aheads.running.size() >= lanes && !(a.back && aheads.before_removal)) continue;
        bool running = false;
        for (const auto& w : aheads.running) running = running || w->request == a;
        for (const auto& w : aheads.kept) running = running || w->request == a;
        if (running) continue;
        int32_t place = -1, excluded = -1;
        if (a.back) {
            // The returning cell joins at the end, where there must be room.
            if (a.back->kind != command_kind::remove || a.back->target != a.root || on_board(a.root) ||
                copy.m + 1 > copy.capacity)
                continue;
            place = static_cast<int32_t>(copy.m);
        } else {
            place = carrier_place(a.root);
            if (place < 0) continue;
            if (a.without) {
                excluded = carrier_place(a.without);
                if (excluded < 0 || excluded == place || a.without == start) continue;
            }
        }
        // A walk ahead is only a guess: without the memory or a thread for
        // it, the frame walks as it would have.
        try {
            std::unique_ptr<ahead_walk> w = spare_walk();
            stand_for(*w, a, place, excluded);
            if (excluded >= 0) rows_of_removal(excluded, *w);
            if (a.back && !rows_of_return(*a.back, place, *w)) {
                aheads.keep(std::move(w));
                continue;
            }
            note_expected_known(*w);
            if (a.back && return_from_walk_before(a, place, *w)) {
                aheads.running.push_back(std::move(w));
                continue;
            }
            w->stop.store(false, std::memory_order_relaxed);
            ahead_walk* const p = w.get();
            const int32_t* const links = copy.rows.get();
            const uint64_t* const before = copy.before.get();
            const uint64_t* const older = copy.older_known ? copy.older.get() : nullptr;
            const size_t m = copy.m + (p->returning ? 1 : 0);
            p->thread = std::thread([p, links, before, older, m] {
                const int32_t back = p->returning ? p->root : -1;
                // The returning cell carries the mark of the focus it
                // returns from, a carrier's.
                auto learn = [before, older, back](int32_t t) -> uint8_t {
                    if (t == back || bit_of(before, static_cast<size_t>(t))) return carrying;
                    return older && bit_of(older, static_cast<size_t>(t)) ? 0 : give_up;
                };
                const int32_t* const kept = p->expected.data();
                const size_t kept_n = p->returning ? p->expected.size() : 0;
                const uint64_t mask = p->mask;
                auto row = [links, kept, kept_n, mask](int32_t q) -> const int32_t* {
                    if ((mask >> (static_cast<uint32_t>(q) & 63)) & 1)
                        for (size_t i = 0; i < kept_n; i += 9)
                            if (kept[i] == q) return kept + i + 1;
                    return links + static_cast<size_t>(q) * 8;
                };
                try {
                    p->found = walk_copy(p->root, links, row, m, p->excluded, p->seen.get(), p->log.get(), p->stack,
                                         learn, &p->stop);
                } catch (const std::bad_alloc&) {
                    p->found.ended = false;  // its stack could not grow
                }
            });
            aheads.running.push_back(std::move(w));
        } catch (const std::exception&) {
            aheads.spare.clear();
            break;
        }
    }
    return aheads.running.size();
}

ahead_use walks_ahead_used() { return aheads.used; }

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
    bool from_order = links_current && index.carriers_known && index.start_reached && index.start_cell == start &&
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

    // The marks, as the walk that stamps would leave them.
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
        const int32_t mark = generation_mark(o.g);
        const uint64_t* const was_older = copy.older.get();
        in_parallel(n, thread_share, [&](size_t from, size_t to) {
            for (size_t i = from; i < to; i++) {
                const uint32_t p = static_cast<uint32_t>(place_of[i]);
                if (arrived(p) && !bit_of(was_older, p)) cells[i]->id = mark;
            }
        });
        generation_stamp[o.g] = draw_id;
        index.generation = o.g;
        index.generation_bulk = o.bulk;
        index.generation_moves = o.moves;
        copy.older_generations.clear();
        note_older(generation_was, true);
    } else {
        const int32_t mark = new_generation(draw_id);
        in_parallel(n, thread_share, [&](size_t from, size_t to) {
            for (size_t i = from; i < to; i++)
                if (arrived(static_cast<uint32_t>(place_of[i]))) cells[i]->id = mark;
        });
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
    index.carriers_known = true;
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
    if (!index.carriers_known || !index.start_reached || index.start_cell != start ||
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
