// linkcopy.cpp -- the copy of the links: its room, its rows, following the
// board's notes, the cells known to carry older marks, and the order of a
// walk given to its places.
#include "linkcopy.hpp"

#include <algorithm>

#include "board.hpp"
#include "memory.hpp"
#include "parallel.hpp"

namespace tw::linkcopy {

std::vector<int32_t> copy_stack;

// Note numbers run on across the whole sequence: note number x sits at index x -
// board_slot_notes_first, as follow_slot_notes works it out.
uint64_t notes_now() { return board_slot_notes_first + board_slot_notes.size(); }

void forget_older() {
    // With nothing known there is nothing to forget, so the version stays put and a walk ahead
    // that began on it still holds.
    if (!copy.older_known) return;
    copy.older_known = false;
    copy.older_generations.clear();
    copy.version++;
}

bool carries_older(const cell* cl) {
    // The mark is stored in the id, counted up from INT32_MIN: an id of INT32_MIN + 5 gives
    // generation 5. The subtraction is unsigned, so it cannot overflow.
    const uint32_t g = static_cast<uint32_t>(cl->id) - static_cast<uint32_t>(INT32_MIN);
    for (const auto& o : copy.older_generations)
        if (o.g == g) return true;
    return false;
}

// The new buffers are not zeroed: past the kept places, the rows and bits hold nothing until
// someone writes them. At a capacity of 1000, asking for 1001 gives max(1126, 1500) = 1500 places.
void room_for(size_t m, size_t keep) {
    if (copy.capacity >= m) return;
    // An eighth more than asked, so the cells added after a load find room
    // without a copy (pages not used yet cost nothing).
    const size_t cap = std::max(m + m / 8, copy.capacity + copy.capacity / 2);
    // The old buffers hold only this many places. On first use the capacity is 0, so keep becomes
    // 0 and the null buffers are never read.
    keep = std::min(keep, copy.capacity);
    std::unique_ptr<int32_t[]> rows(new int32_t[cap * 8]);
    prefer_huge_pages(rows.get(), cap * 8 * sizeof(int32_t));  // walks read them at random, as order_places_by_walk's
    std::unique_ptr<uint64_t[]> before(new uint64_t[cap / 64 + 1]), older(new uint64_t[cap / 64 + 1]);
    if (keep > 0) {
        std::memcpy(rows.get(), copy.rows.get(), keep * 8 * sizeof(int32_t));
        std::memcpy(before.get(), copy.before.get(), (keep / 64 + 1) * sizeof(uint64_t));
        std::memcpy(older.get(), copy.older.get(), (keep / 64 + 1) * sizeof(uint64_t));
    } else {
        // The new older bits are uninitialised here, so older_known must not stay true over them.
        forget_older();
    }
    copy.rows = std::move(rows);
    copy.before = std::move(before);
    copy.older = std::move(older);
    // State, seen and log are replaced without copying, even when rows are kept: what the last
    // survey and walk left in them is lost.
    copy.state.reset(new uint8_t[cap]);
    copy.seen.reset(new uint64_t[cap / 64 + 1]);  // and a bit past the last place
    copy.log.reset(new int32_t[cap * 2]);
    copy.capacity = cap;
}

void links_of(const cell* cl, const cell* links[8]) {
    // The cast only lets prev_slot and next_slot be called; nothing is written through it. Their
    // slots count from 1, so links[0] is predecessor 1 and links[4] successor 1.
    cell* const c = const_cast<cell*>(cl);
    for (int k = 0; k < 4; k++) {
        links[k] = prev_slot(c, k + 1);
        links[k + 4] = next_slot(c, k + 1);
    }
}

// The target `back` is matched by pointer before its owner_slot is looked at, which is why it may
// be off the board. Links to place 7, to a cell outside the registry and to place 3 give 7, -1, 3,
// then -1 to the end: a reader must try all eight entries, not stop at the first -1.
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
    // Rows are indexed by place, not by registry slot, hence the step through place_of. Every
    // linked cell must already have its place.
    return row_for(links, nullptr, -1, copy.rows.get() + static_cast<size_t>(copy.place_of[i]) * 8);
}

// Past this many notes, making the copy again costs less than following.
constexpr size_t max_followed_notes = 4096;

// The slots the notes name, kept so following allocates once.
std::vector<int32_t> touched_slots;

// Works in two passes: the notes are replayed to settle slots and places, then the touched rows
// are made. A false from inside the replay leaves places partly changed with copy.notes not
// advanced, so the call cannot be repeated; the copy has to be rebuilt.
bool follow_slot_notes() {
    if (!copy.have || copy.foreign || copy.bulk != board_bulk_changes || copy.notes < board_slot_notes_first)
        return false;
    // With copy.notes at 120 and the first note kept numbered 100, the replay starts at index 20.
    const size_t from = static_cast<size_t>(copy.notes - board_slot_notes_first);
    if (board_slot_notes.size() - from > max_followed_notes) return false;
    touched_slots.clear();
    const bool carriers = copy.carriers_known;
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
                // The row is not made yet: a cell it links to may get its place only from a later
                // note.
                touched_slots.push_back(slot);
                break;
            case slot_change::joined: {
                // A joining cell takes the slot at the registry's end; any other number means the
                // copy and the notes disagree.
                if (static_cast<size_t>(slot) != n) return false;
                room_for(copy.m + 1, copy.m);
                const int32_t place = static_cast<int32_t>(copy.m++);
                copy.place_of.push_back(place);
                copy.slot_at.push_back(slot);
                // The place may lie in memory never written, so both bits are cleared. The cell's
                // real mark is read later, through `noted`.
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
                // The last cell moves into the freed slot, and the list must follow. With 5 slots
                // and slot 1 leaving, a listed 1 becomes -1 and a listed 4 becomes 1. The test for
                // the leaving slot comes first, so that when it is itself the last one it is
                // dropped, not renamed.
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
    // A slot noted several times gets its row made once; the -1 entries sort to the front and are
    // skipped below.
    std::sort(touched_slots.begin(), touched_slots.end());
    touched_slots.erase(std::unique(touched_slots.begin(), touched_slots.end()), touched_slots.end());
    bool inside = true;
    for (int32_t slot : touched_slots) {
        if (slot < 0) continue;
        // copy_row stands before the && so that the row is made even after an earlier one led
        // outside.
        inside = copy_row(static_cast<size_t>(slot)) && inside;
        if (carriers) copy.noted.push_back(copy.place_of[static_cast<size_t>(slot)]);
    }
    copy.notes = notes_now();
    copy.revision = board_revision;
    // A link out of the registry is reported here, not by the return value; the next call then
    // refuses at its first test.
    copy.foreign = !inside;
    return true;
}

bool none_left_since(uint64_t bulk, uint64_t moves) {
    if (bulk != board_bulk_changes || moves < board_moves_first) return false;
    const size_t from = static_cast<size_t>(moves - board_moves_first);
    // The search below compares pairs of moves, so its length is capped; past 256 the answer is a
    // cautious false.
    if (board_moves.size() - from > 256) return false;
    for (size_t i = from; i < board_moves.size(); i++) {
        if (board_moves[i].joined) continue;
        bool back = false;
        // Only a later joining cancels a leaving. For one cell, left then joined passes, but left,
        // joined, left fails on the last move.
        for (size_t j = i + 1; j < board_moves.size() && !back; j++)
            back = board_moves[j].joined && board_moves[j].cl == board_moves[i].cl;
        if (!back) return false;
    }
    return true;
}

size_t count_bits(const uint64_t* bits, size_t m) {
    size_t c = 0;
    for (size_t w = 0; w < m / 64; w++) c += static_cast<size_t>(__builtin_popcountll(bits[w]));
    // For m = 130, words 0 and 1 count whole and word 2 only its two low bits. For m = 128 word 2
    // is still read, with an empty mask, so the array needs m / 64 + 1 words.
    c += static_cast<size_t>(__builtin_popcountll(bits[m / 64] & places_in_word(m / 64, m)));
    return c;
}

// Past this many, the older generations are let go of and their cells
// read again: the check of each against a walk's stamp stays short.
constexpr size_t max_older_generations = 64;

void note_older(const link_copy::generation_made& was, bool from_order) {
    const size_t m = copy.m, words = m / 64 + 1;
    const bool keep = copy.older_known && copy.older_generations.size() < max_older_generations;
    uint64_t* const older = copy.older.get();
    const uint64_t* const before = copy.before.get();
    const uint64_t* const seen = copy.seen.get();
    const uint8_t* const state = copy.state.get();
    const int32_t* const slot_at = copy.slot_at.data();
    std::atomic<bool> any_was{false}, any{false};
    // The work is split by whole words, so no two threads write the same word of `older`, and only
    // the two flags are shared.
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
            const uint64_t low = places_in_word(w, m);
            carried &= ~seen[w] & low;
            // With before 1110, seen 0010 and older 0001, carried is 1100 and the result 1101. The
            // mask also drops the bit walk_copy sets past the last place.
            const uint64_t bits = ((keep ? older[w] : 0) | carried) & ~seen[w] & low;
            older[w] = bits;
            mine_was = mine_was || carried != 0;
            mine = mine || bits != 0;
        }
        if (mine_was) any_was.store(true, std::memory_order_relaxed);
        if (mine) any.store(true, std::memory_order_relaxed);
    });
    // No bit left means no older generation is carried. Otherwise the list is kept whole, even if
    // one of its generations has no carrier left.
    if (!keep || !any.load()) copy.older_generations.clear();
    if (any_was.load()) copy.older_generations.push_back(was);
    copy.older_known = true;
    copy.version++;
}

// Reads `seen` as the last walk left it, and must run before note_older, which clears the reached
// cells' older bits. *reached is a partial count when the answer is false.
bool older_reached_whole(size_t* reached) {
    *reached = 0;
    if (!copy.older_known || copy.older_generations.size() != 1) return false;
    const link_copy::generation_made& o = copy.older_generations.front();
    if (!none_left_since(o.bulk, o.moves)) return false;
    const size_t m = copy.m, words = m / 64 + 1;
    const uint64_t* const older = copy.older.get();
    const uint64_t* const seen = copy.seen.get();
    for (size_t w = 0; w < words; w++) {
        const uint64_t low = places_in_word(w, m);
        if (older[w] & ~seen[w] & low) return false;
        *reached += static_cast<size_t>(__builtin_popcountll(older[w] & low));
    }
    return true;
}

// The log must come from a finished walk over the present places. With four places, place 1 empty
// and the log 2, 0, -1, -3, place 2 becomes 0, place 0 becomes 1 and the unreached place 3 becomes
// 2; k is 3.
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
        // Parts counting 5, 2 and 4 with first = 10 start numbering at 10, 15 and 17, and 21 is
        // returned. Both passes must cut the range alike.
        base[0] = first;
        for (size_t j = 0; j < parts; j++) base[j + 1] += base[j];
        for_parts(parts, [&](size_t j) {
            const auto [from, to] = part_range(count, parts, j);
            number(from, to, base[j]);
        });
        return base[parts];
    };
    // A walk arrives at a place once at most, so threads never write the same entry of `renamed`.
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
    // Must follow the ranking of the arrivals: a negative `renamed` is what marks a place as not
    // arrived at. Empty places keep -1 and so drop out.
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
    // Sized by capacity, not by k, so copy.capacity stays true for the new buffer.
    std::unique_ptr<int32_t[]> rows(new int32_t[copy.capacity * 8]);
    prefer_huge_pages(rows.get(), copy.capacity * 8 * sizeof(int32_t));
    std::vector<int32_t> slot_at(k);
    const int32_t* const old = copy.rows.get();
    int32_t* const out = rows.get();
    // Each held place has its own new number, so threads write separate rows. The old rows and
    // slot_at are read throughout and are replaced only after the loop.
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
    // Arrivals hold the lowest numbers, so the carriers are one run of bits: 70 arrivals fill word
    // 0 and the six low bits of word 1.
    for (size_t p = 0; p < arrivals; p++) bits[p / 64] |= uint64_t{1} << (p % 64);
    // The older cells move with their places (none was arrived at).
    if (copy.older_known) {
        std::unique_ptr<uint64_t[]> moved(new uint64_t[copy.capacity / 64 + 1]);
        std::memset(moved.get(), 0, (k / 64 + 1) * sizeof(uint64_t));
        const uint64_t* const was = copy.older.get();
        // Runs over the old places, so it uses the old m; copy.m is already k.
        for (size_t w = 0; w <= m / 64; w++)
            for (uint64_t b = was[w]; b; b &= b - 1) {
                // Takes the lowest set bit each time. Bits past the last place may hold anything,
                // hence the test of p against m before `renamed` is read.
                const size_t p = w * 64 + static_cast<size_t>(__builtin_ctzll(b));
                if (p < m && renamed[p] >= 0) set_bit_of(moved.get(), static_cast<size_t>(renamed[p]), true);
            }
        copy.older = std::move(moved);
    }
}

}  // namespace tw::linkcopy
