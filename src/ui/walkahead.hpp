// walkahead.hpp -- the walks made ahead: while the editor waits for a key,
// the walks the next frame may need run on threads of their own over the
// view's copy of the links (linkcopy.hpp), and the frame's walk takes one
// instead of walking when the copy is as that walk took it to be. The
// board view asks for them (walk_ahead_of); the view's index takes them
// (walk_links).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "consts.hpp"
#include "entry.hpp"
#include "linkcopy.hpp"

namespace tw {

// A walk the next frame may need: from `root` over the board as it
// stands, or as the removal of `without` (not null) would leave it, or as
// the undo of the removal `back` (not null; root is its cell) would.
struct ahead_request {
    const cell* root;
    const cell* without = nullptr;
    const command_entry* back = nullptr;
    bool operator==(const ahead_request&) const = default;
};
// Starts the walks walk_links would make for each of `asked` (the
// likeliest first), on threads of their own over the copy of the links as
// it stands, as many as walk_ahead_lanes allows: a frame from such a root,
// the board as the walk took it to be, then takes its walk instead of
// walking. Only while the copy is true to the board and the cells that
// carry the order's mark are known; a walk gives up at a cell not known
// to carry that mark or an older one. Walks asked for again over the same copy run on (or stay
// ended); the others stop. Whatever changes the copy stops them first.
// Returns how many run (or have ended).
size_t walk_ahead(const std::vector<ahead_request>& asked);
// Stops the walks ahead and forgets them, the ended and kept ones too.
void stop_walks_ahead();
// How many walks ahead may run at once; 0, the default, stands for one
// fewer than the usable cores, four at most. Tests set it, so that what
// they see does not hang on the machine's cores.
extern size_t walk_ahead_lanes;
// Places the copy must have for walks ahead to run (65536): on a smaller
// board a walk costs less than starting a thread. Tests lower it.
extern size_t walk_ahead_least;
// How many walks walk_links took from walks ahead so far: from a focus
// key's cell over the board as it stood (of those, how many were an
// earlier frame's own walk, kept), after a removal (of those, how many
// were the walk after that removal, kept through its undo for its redo),
// and after the undo of one (of those, how many were the walk from the
// removed cell before its removal, kept through it).
struct ahead_use {
    uint64_t plain = 0, kept = 0, removals = 0, redone = 0, returns = 0, undone = 0;
};
ahead_use walks_ahead_used();

}  // namespace tw

namespace tw::ahead {

// While the editor waits for a key, the walks the next frame may need run
// on threads of their own over the copy as it stands: from a cell a focus
// key moves to; from the cell that takes the focus when a removal takes
// the focused one off (the removed cell's place passed by, as if no link
// led there: the removal clears every slot that holds it and moves no
// other place); or from a removed cell its undo brings back (at a new
// place at the end, with its row and the rows of the cells that held it
// as the undo makes them, read from rows kept aside). They read nothing
// but the copy's rows and its bits of the carriers and the older cells,
// and give up at a cell known to carry neither mark (only the cell could
// tell, and the cells are the main thread's); on a board unchanged since
// the last walk every cell they reach is a carrier. Whatever changes the copy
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
    linkcopy::copy_walk found;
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
extern walks_ahead aheads;

// Waits for the walks ahead from `root` that began on the copy as it was
// when this walk was asked for, and returns them; stops the others.
std::vector<std::unique_ptr<ahead_walk>> settle_walks_ahead(const cell* root);
// True when the walk ahead `w` is the walk from place `r` over the copy as
// it is now, the carriers known (`from_order`); `version_before` is the
// copy's version before this walk brought it up to date, `noted` the places
// whose rows that changed. For a removal or a return: the only change
// since it began is the one it stood for.
bool ahead_holds(const ahead_walk& w, int32_t r, bool from_order, uint64_t version_before,
                 const std::vector<int32_t>& noted);
// Keeps the walk just made from `root` (place r), its log in copy.log and
// its bits in copy.seen, as an ended walk ahead over the copy as it is.
void keep_walk_as_ahead(const cell* root, int32_t r, const linkcopy::copy_walk& found);
// Keeps the walk just made after the removal `asked` stood for (from place
// r; its log in copy.log, its places in copy.before) as aheads.removal.
void keep_removal_walk(const ahead_request& asked, int32_t r, const linkcopy::copy_walk& found);
// Gives back a walk ahead's buffers for the next ones.
void release_walk_ahead(std::unique_ptr<ahead_walk> w);

}  // namespace tw::ahead
