// mouse.hpp -- the pointer over the board's picture: which cell is drawn on
// top at a pixel of the last frame, and what a mouse event asks of the
// editor. The editor applies the answers; nothing here changes the board.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <vector>

#include "consts.hpp"
#include "boardview.hpp"

namespace tw {

// What a picture was drawn from: a click means a cell of that picture only
// while the board, the focus and the zoom are still the same.
struct picture_key {
    uint64_t revision;
    const cell* focus;
    int32_t zoom;
    bool operator==(const picture_key&) const = default;
};

// The frame about to be drawn records its squares, in drawing order, for
// `key` (begin), until its board view is done (end).
void begin_picture(const picture_key& key);
void end_picture();
// The cell whose square (or focus frame) is drawn on top at picture pixel
// (x, y) of the last recorded frame; null when none is, when (x, y) is off
// the board's 1200x800 picture, or when that frame was not drawn for `now`.
const cell* cell_at(int x, int y, const picture_key& now);

// The pointer's place in picture pixels; `inside` is false once it left the window.
struct pointer_place {
    bool inside;
    int x, y;
};
pointer_place pointer();

enum class pointer_ask { nothing, focus, zoom_in, zoom_out, wait, link, unlink, move };
struct pointer_action {
    pointer_ask ask;
    cell* target;  // focus: the cell clicked; link, unlink: the parent; move: the cell dragged
    cell* other;   // link, unlink: the child
    int32_t x, y;  // move: where the cell lands
    bool first;    // move: the drag's first move, the start of its undo entry
};

// What `event` asks for the board as it is (`now`): a left press on a
// drawn cell focuses it, and dragging it on moves it to the 100-unit grid
// point nearest the pointer's offset from the press (the 10-unit grid with
// Shift held); a right-button drag from one cell to another links the
// first to the second, unlinks them with Shift held (a right drag that
// starts or ends on no cell, or on the same cell, asks nothing); the wheel
// zooms, motion moves the pointer. A press made before the first picture,
// or on one that no longer shows the board as it is, waits (the event is
// kept; see take_waiting_event) for the next frame, once.
pointer_action pointer_event(const SDL_Event& event, const picture_key& now);
// The event a wait kept, for the next drain to take first.
bool take_waiting_event(SDL_Event* event);

}  // namespace tw
