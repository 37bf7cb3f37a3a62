// walkahead.cpp -- the walks made ahead over the view's copy of the links,
// their buffers, and the checks that say when one serves a frame.
#include "walkahead.hpp"

#include <algorithm>

#include "board.hpp"
#include "parallel.hpp"

namespace tw {

size_t walk_ahead_lanes = 0;
size_t walk_ahead_least = 65536;

namespace ahead {

using namespace linkcopy;

namespace {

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
        reached &= places_in_word(i, m);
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

void keep_removal_walk(const ahead_request& asked, int32_t r, const copy_walk& found) {
    std::unique_ptr<ahead_walk> w = walk_just_made(asked, r, found);
    if (!w) return;
    std::memcpy(w->seen.get(), copy.before.get(), (copy.m / 64 + 1) * sizeof(uint64_t));
    aheads.keep(std::move(aheads.removal));
    aheads.removal = std::move(w);
}

void release_walk_ahead(std::unique_ptr<ahead_walk> w) { aheads.keep(std::move(w)); }

}  // namespace ahead

using namespace linkcopy;
using namespace ahead;

void stop_walks_ahead() { aheads.stop_all(); }

size_t walk_ahead(const std::vector<ahead_request>& asked) {
    // Only over a copy true to the board, with the carriers known, and
    // with a core to spare beside this thread.
    const bool usable = copy.have && !copy.foreign && copy.revision == board_revision &&
                        copy.bulk == board_bulk_changes && copy.notes == notes_now() && copy.noted.empty() &&
                        copy.carriers_known;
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

}  // namespace tw
