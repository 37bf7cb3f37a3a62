// boardview.hpp -- the board as seen through a view window: board points
// mapped onto the 1200x800 screen, the cells' colours and sizes, and the
// frame that draws every cell reachable from a root, in the order of the
// depth-first walk that stamps the cells' traversal marks.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <vector>

#include "consts.hpp"
#include "entry.hpp"
#include "viewmetrics.hpp"

namespace tw {

// The links in the walk's visiting order: predecessors 1..4, then
// successors 1..4.
extern cell* cell::* const link_order[8];

// Returns the packed colour 0xBBGGRR of `cl`'s type; a type outside 0..10
// (from a hand-edited file) hands on its bit pattern.
uint32_t cell_colors(const cell* cl);

// A square the board view drew: a cell's own, or the focus frame behind it.
struct drawn_square {
    const cell* cl;
    SDL_Rect rect;
};
// While set, every square the board view draws is appended here in drawing
// order (the mouse's record of what is on top where).
extern std::vector<drawn_square>* drawn_squares;

// While set, a cell whose star is allowed carries a star mark on its square
// (the editor sets it while the information panel is on); while clear,
// frames are exactly as without it.
extern bool star_marks;
// Returns where the star mark goes on the square `square`: at its top-right
// corner, a third of its side and never under 7 pixels, so the mark stays
// legible at every zoom. The mark is gold outlined in black.
SDL_Rect star_mark_rect(const SDL_Rect& square);

// The board view: everything reachable from `root`, seen through the window
// [xmin, xmax] x [ymin, ymax]. `focus` (may be null) gets the white frame,
// `zoom` (the half-extent the window stands for; below 1 counts as 1) sets
// the sizes of squares and lines. What the editor and the tools draw. A
// null root ends the program ("ERROR : cannot draw NULL cell", status 1).
//
// The window's bounds are 64-bit so a window around a cell near the end of
// the 32-bit range needs no clamping.
//
// A frame draws what it shows, in the order of the depth-first walk from
// the root: the walk's order is kept from the last frame that walked (the
// first from a root, or after the board's revision moved), and later frames
// find their visible cells by place. Those frames leave the cells' marks as
// they are and keep the stamp they stand for aside (see view_mark).
void draw_board_view(SDL_Renderer* renderer, int64_t xmin, int64_t xmax, int64_t ymin, int64_t ymax, cell* root,
                     const cell* focus, int32_t zoom);
// While the editor waits for a key: starts the walks the next frame may
// need, on threads of their own, the likeliest first: when `removing` is
// not null (a removal of it is asked for, or the next redo removes it), the
// walk from the cell that then takes the focus over the board without it;
// those from the cells the focus keys lead to (successor 1 and
// predecessor 1); the one a removal of the focus would need; when
// `bringing_back` is not null (the removal the next undo takes back), the
// walk from its cell over the board with it back; then those from
// successors 2..4 and predecessors 2..4. Walks asked for again over an
// unchanged board run on; the others stop. The frame after such a change,
// nothing else changed, takes one instead of walking; what it draws is
// the same. Returns how many walks run or have ended.
size_t walk_ahead_of(const cell* focus, const cell* removing, const command_entry* bringing_back);
// Stops those walks: before a save or a load, which wants every core and
// leaves them nothing to serve.
void stop_walking_ahead();
// The same frame by walking and stamping every reachable cell, as the
// board view is defined: what draw_board_view must match pixel for pixel.
void draw_board_walk(SDL_Renderer* renderer, int64_t xmin, int64_t xmax, int64_t ymin, int64_t ymax, cell* root,
                     const cell* focus, int32_t zoom);
// Returns a cell's traversal mark as the board view reads it: its `id`, or
// the stamp that the mark of an indexed frame's generation stands for.
int32_t view_mark(const cell* cl);
// The walk with the board's focus `current` and the zoom of the window's
// half-width (the editor's window is the focus +- its zoom): draw_cell from
// `one_cell` with the stamp after its mark. A null cell ends the program as
// draw_board_view does.
void draw_board(SDL_Renderer* renderer, int64_t xmin, int64_t xmax, int64_t ymin, int64_t ymax, cell* one_cell);
// The walk's step from `cl` with the frame's stamp `draw_id`: nothing when
// `cl` is null or carries the stamp already; otherwise stamps and draws `cl`
// and everything reachable from it that does not carry the stamp yet, with
// the focus `current` and the zoom of the window's half-width.
void draw_cell(SDL_Renderer* renderer, int64_t xmin, int64_t xmax, int64_t ymin, int64_t ymax, cell* cl, int draw_id);

}  // namespace tw
