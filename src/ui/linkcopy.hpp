// linkcopy.hpp -- the copy of the board's links the view's walks run over
// instead of the cells (a row of eight places a cell, kept in the order of
// the last walk and brought up to date with the board's one-cell changes),
// what is known of the cells' marks without reading them, and the walk
// over it. Shared by the view's index (viewindex.cpp), which owns the copy,
// and the walks made ahead over it (walkahead.cpp).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "consts.hpp"

namespace tw::linkcopy {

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
    // carriers_known: those the last walk arrived at, but for the
    // cells the board's notes named since (`noted`, places: joined, moved
    // or with links set), whose marks are read when the next walk starts.
    std::unique_ptr<uint64_t[]> before;
    std::vector<int32_t> noted;
    // The order's carriers are known (see `before`): none of the marks
    // were written since by anything the copy does not follow.
    bool carriers_known = false;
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
extern link_copy copy;

// What a survey found of a place's cell.
enum : uint8_t {
    stamped = 1,   // it carried the frame's stamp before the walk
    carrying = 2,  // it carried the index's generation mark
    give_up = 4,   // a walk ahead cannot tell: it ends there
};

// The walk's stack (see walk_links), kept so a big board allocates once.
extern std::vector<int32_t> copy_stack;

// Returns the number the board's next slot note will have.
uint64_t notes_now();

// Place i's bit in a set of bits, one a place: read, and set or cleared.
inline bool bit_of(const uint64_t* bits, size_t i) { return (bits[i / 64] >> (i % 64)) & 1; }
inline void set_bit_of(uint64_t* bits, size_t i, bool on) {
    bits[i / 64] = (bits[i / 64] & ~(uint64_t{1} << (i % 64))) | (uint64_t{on} << (i % 64));
}

// The bits of word w of a set of bits that stand for places 0..m-1.
inline uint64_t places_in_word(size_t w, size_t m) {
    return w < m / 64 ? ~uint64_t{0} : w == m / 64 ? (uint64_t{1} << (m % 64)) - 1 : 0;
}

// True when the bits of places 0..m-1 are the same in a and b.
inline bool same_places(const uint64_t* a, const uint64_t* b, size_t m) {
    if (std::memcmp(a, b, m / 64 * sizeof(uint64_t)) != 0) return false;
    return ((a[m / 64] ^ b[m / 64]) & places_in_word(m / 64, m)) == 0;
}

// Forgets the cells known to carry earlier generations' marks: something
// wrote marks the copy does not follow.
void forget_older();

// True when cl carries the mark of one of the older generations.
bool carries_older(const cell* cl);

// Makes room for m places, keeping the rows and carriers' bits of the first
// `keep` (the rest of what was kept is lost).
void room_for(size_t m, size_t keep = 0);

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

// `cl`'s links in the walk's order (predecessors 1..4, then successors
// 1..4), null for an empty slot.
void links_of(const cell* cl, const cell* links[8]);

// The row of a cell whose links are `links` (walk order, null for none),
// into out[0..8): each as its place, `back` (which may be off the board)
// as `back_place`, one outside the registry as -1, the empty ones left out.
// False when a link leads outside the registry.
bool row_for(const cell* const links[8], const cell* back, int32_t back_place, int32_t* out);

// Makes the row of the cell in registry slot i again; false when a link
// leads outside the registry.
bool copy_row(size_t i);

// Brings the copy up to date with the one-cell changes the board noted
// since it was true: a cell whose links were set gets its row made again;
// a cell joining takes a new place at the end; a cell leaving leaves its
// place empty (nothing on the board holds it, and whatever held it was
// noted), and the registry's last cell, taking its slot, keeps its place,
// so no row names another place. Costs the changes, not the board. False
// when it cannot (a wholesale change, too many notes, a link outside the
// registry): the copy is made again.
bool follow_slot_notes();

// True when no cell is off the board that left it since a generation made
// at `bulk` wholesale changes and `moves` moves: only the cells on it can
// then carry its mark (the history's parked cells keep the stamps they
// left with). A cell that came back since (moved by hand, or a removal
// undone) is on the board again.
bool none_left_since(uint64_t bulk, uint64_t moves);

// How many of the bits of places 0..m-1 are set.
size_t count_bits(const uint64_t* bits, size_t m);

// After a walk that marked the cells it reached (copy.seen) with a new
// generation: the carriers of the generation before, `was`, that it did
// not reach (from the carriers' bits when `from_order`, else from the
// survey) still carry its mark, and the older cells it did not reach
// theirs. One pass over the bits, shared among threads.
void note_older(const link_copy::generation_made& was, bool from_order);

// True when the walk that arrived at copy.seen reached every cell known to
// carry an older generation's mark, all of one generation, with *reached
// how many.
bool older_reached_whole(size_t* reached);

// Puts the places in the order of the walk whose log holds `events`
// entries: the places it arrived at first, in that order, then the others
// as they were; empty places are dropped. The cells it arrived at become
// the carriers' bits. One pass over the copy, shared among threads.
void order_places_by_walk(size_t events);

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

}  // namespace tw::linkcopy
