// viewindex.hpp -- what lets a frame of the board view skip the walk: the
// marks of indexed frames (a generation's mark standing for a stamp), the
// arrival and departure times of the last full walk, and the cells found
// by place. Only the board view (boardview.cpp) uses it.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "consts.hpp"
#include "entry.hpp"
#include "viewmetrics.hpp"

namespace tw {

// A view window in board units.
struct view_window {
    int64_t xmin, xmax, ymin, ymax;
    bool operator==(const view_window&) const = default;
};

// True when the window shows `cl`: strictly inside, the horizontal test
// shifted by a tile, the vertical one not.
inline bool shows(const view_window& w, const cell* cl) {
    int64_t shifted_x = int64_t{cl->coord_x} - tile_size;
    return w.xmin < shifted_x && shifted_x < w.xmax && w.ymin < cl->coord_y && cl->coord_y < w.ymax;
}

// ---- traversal marks --------------------------------------------------------
//
// A stamping walk marks every cell it reaches with the frame's stamp. The
// indexed frames reach every cell without touching it, so their stamps are
// kept per generation: a cell whose mark is generation_mark(g) carries
// generation_stamp[g] as far as the board view can tell. Such marks lie
// below -2^31 + 2^30, where no stamp, writer's mark or copy of them ever
// falls; the level writer only tests for its own marks and the adding
// copies a mark as it is, so neither can tell a generation's mark from the
// stamp it stands for.

constexpr size_t max_generations = size_t{1} << 30;
extern std::vector<int32_t> generation_stamp;

// Returns the mark that stands for generation g's stamp.
inline int32_t generation_mark(uint32_t g) { return static_cast<int32_t>(static_cast<uint32_t>(INT32_MIN) + g); }

// Returns the stamp `cl` carries: its `id`, or the stamp its generation's
// mark stands for.
inline int32_t mark_of(const cell* cl) {
    uint32_t g = static_cast<uint32_t>(cl->id) - static_cast<uint32_t>(INT32_MIN);
    return g < generation_stamp.size() ? generation_stamp[g] : cl->id;
}

// Returns the stamp of the frame drawn from `root`: its mark plus one,
// modulo stamp_modulus with the dividend's sign, in 64 bits so the largest
// mark still wraps like a remainder, not an overflow.
inline int stamp_after(const cell* root) {
    return static_cast<int>((int64_t{mark_of(root)} + 1) % stamp_modulus);
}

// ---- the walk's order ---------------------------------------------------------

// When a walk arrived at a cell and left it; `unreached` for both when it
// never came.
struct visit_times {
    uint32_t in, out;
};
constexpr uint32_t unreached = UINT32_MAX;

// True when the order of the last full walk serves a frame from `root`: the
// same root, the board at the same revision, that walk reached the start
// cell, and the root and the start still carry the marks it left (a save
// rewrites start's first) -- then the walk, finding no cell with the
// coming stamp, would take the same path again.
bool index_serves(const cell* root);
// True when no order could serve frames from `root` before the board's next
// change: the last walk from it at this revision missed the start. Such
// frames stamp, and take no generation.
bool index_cannot_serve(const cell* root);
// True, with *mark set to the index's generation mark, while an order is
// kept: a stamping walk that overwrites that mark must drop_index.
bool index_guarded(int32_t* mark);
// After the board's revision moved by one change alone that the board
// noted (see board_changes: a cell added as a leaf or such an add undone, a
// link made or cut), the order from `root` brought up to date without the
// walk where the change allows: true when it then serves. False when it
// does not; the next frame walks.
bool follow_board_change(const cell* root);
// After a save, whose marks made index_serves(root) false: when the order
// still holds for `root` at this revision and no cell it reached carries
// the stamp `draw_id` of the coming frame, so a walk would take the same
// path, gives the generation's mark back to the cells it reached that the
// writer marked, and returns true: the order serves again. Costs a pass
// over the cells (shared among threads), not a walk. False, nothing
// changed that a walk would not change again, when it cannot: a cell the
// order reached carries some other mark.
bool adopt_written_marks(const cell* root, int draw_id);
// Forgets the order: the next frame walks.
void drop_index();
// Tells the index a walk stamped cells it does not follow (a stamping
// walk): what it knew of the marks of cells outside its order is lost.
void stamps_written();
// Starts a walk that makes an order for a frame with stamp `draw_id`:
// returns the times to fill, by owner slot, all `unreached`, with *mark the
// new generation's mark to stamp with; null when the generations are used
// up (the frame then stamps as the reference does).
visit_times* begin_index(int draw_id, int32_t* mark);
// Ends that walk from `root`: the order serves the frames after it when the
// walk was `whole` (it reached every linked cell, each one owned) and
// reached the start.
void end_index(const cell* root, bool whole);

// Makes the order for a frame from `root` with stamp `draw_id` as a walk
// from it would, without reading the cells on the way: over a copy of the
// links kept while the board's revision stays, made again (in one pass
// shared among threads) when it moved. Leaves every cell's mark as that
// walk would have stamped it. False, nothing changed, when it cannot (the
// root or a link is outside the board's registry, or the generations are
// used up): the caller walks the cells.
bool walk_links(const cell* root, int draw_id);

// Returns the copy of the links walk_links runs over as the next walk
// would find it (brought up to date with the board's one-cell changes, or
// made again): for each registry slot, its cell's links in the walk's
// order (predecessors 1..4, then successors 1..4) as owner slots, the
// empty ones left out, -1 after the last; a link outside the registry -1
// too.
std::vector<int32_t> kept_link_rows();
// Returns the same rows made afresh from the cells, keeping nothing.
std::vector<int32_t> fresh_link_rows();
// Returns the registry slot of the first cell whose mark is not what the
// next walk takes it to be without reading it (the order's mark for the
// carriers, an older generation's for the cells known to carry one), or
// -1 when all are as taken or nothing is known (the copy behind the board).
int64_t first_mark_known_wrongly();
// Returns how many times the copy of the links was made in a pass over
// the cells so far (the other walks followed the board's notes).
uint64_t link_copy_builds();

// Returns how many walks have ended so far with end_index: a frame walked
// when it moved (such a walk may leave every mark as it was).
uint64_t index_walks();

// ---- frames from the index ----------------------------------------------------

// A visible cell's arrival (its links are drawn) or departure (its square).
struct frame_event {
    uint32_t time;
    bool leaving;
    const cell* cl;
};
// Returns the arrivals and departures of the cells `w` shows, in the walk's
// order, for a frame whose stamp is `draw_id` (the index's generation now
// stands for it). Valid until the next call.
const std::vector<frame_event>& indexed_events(const view_window& w, int draw_id);

}  // namespace tw
