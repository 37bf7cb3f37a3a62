// boardview.cpp -- the board view. A frame walks depth first from its root,
// drawing a visible cell's successor lines on arrival and its square on
// leaving; the frames after a walk that made an order (viewindex) draw the
// same events from it without the walk.
#include "boardview.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base.hpp"
#include "board.hpp"
#include "draw.hpp"
#include "glyphs.hpp"
#include "viewindex.hpp"
#include "walkahead.hpp"

namespace tw {

// Board point to screen: W·(v − vmin) is an exact integer in doubles (the
// ends are 64-bit, the product stays far below 2^53), so nothing wraps; for
// a product that fits 32 bits this is the truncated 32-bit mapping.
static double map_unrounded(int64_t v, int64_t vmin, int64_t vmax, int32_t extent) {
    double product = std::trunc(static_cast<double>(extent) * (static_cast<double>(v) - static_cast<double>(vmin)));
    return product / (static_cast<double>(vmax) - static_cast<double>(vmin));
}

static int64_t map_coord(int64_t v, int64_t vmin, int64_t vmax, int32_t extent) {
    return trunc53(map_unrounded(v, vmin, vmax, extent));
}

std::vector<drawn_square>* drawn_squares = nullptr;
bool star_marks = false;

SDL_Rect star_mark_rect(const SDL_Rect& square) {
    const int k = std::max(7, square.w / 3);
    return {square.x + square.w - k, square.y, k, k};
}

uint32_t cell_colors(const cell* cl) {
    static const uint32_t table[n_cell_type] = {
        0x20FF20,  // START
        0xFF2020,  // BLUE
        0x2020FF,  // RED
        0x208020,  // EVENT
        0x2080FF,  // VS
        0x202020,  // BOWSER
        0xFF8020,  // CHANCE_TIME
        0x808080,  // BOO
        0x20FFFF,  // STAR
        0x20FFFF,  // BANK
        0xDCDCDC,  // ITEM_SHOP
    };
    int32_t t = cl->type;
    // A type from a hand-edited level file: its bit pattern is the colour.
    if (t < 0 || t >= n_cell_type) return static_cast<uint32_t>(t);
    return table[t];
}

cell* cell::* const link_order[8] = {&cell::prev_1, &cell::prev_2, &cell::prev_3, &cell::prev_4,
                                     &cell::next_1, &cell::next_2, &cell::next_3, &cell::next_4};

namespace {

// One frame of the board view: its window, stamp, focus, zoom and target.
struct view {
    SDL_Renderer* renderer;
    view_window window;
    int draw_id;
    const cell* focus;
    int32_t zoom;
    int target_w, target_h;
};

inline bool visible(const view& v, const cell* cl) { return shows(v.window, cl); }

// What a visible cell draws on arrival, before anything reached through it:
// its successor lines and their labels.
void draw_links(const view& v, const cell* cl) {
    if (!visible(v, cl)) return;
    const view_window& w = v.window;
    int64_t sx = map_coord(cl->coord_x, w.xmin, w.xmax, __width__);
    int64_t sy = map_coord(cl->coord_y, w.ymin, w.ymax, __height__);
    int start_width = line_start_width(v.zoom);
    for (int k = 1; k <= 4; k++) {
        cell* succ = next_slot(const_cast<cell*>(cl), k);
        if (!succ) continue;
        drawLineWithThiccGradient64(v.renderer, start_width, 3, sx, map_coord(succ->coord_x, w.xmin, w.xmax, __width__),
                                    sy, map_coord(succ->coord_y, w.ymin, w.ymax, __height__), 255, 255, 0, 255);
        int32_t mx = static_cast<int32_t>((int64_t{cl->coord_x} + succ->coord_x) / 2);
        int32_t my = static_cast<int32_t>((int64_t{cl->coord_y} + succ->coord_y) / 2);
        int64_t lx = trunc53(map_unrounded(mx, w.xmin, w.xmax, __width__) - 12.0);
        int64_t ly = trunc53(map_unrounded(my, w.ymin, w.ymax, __height__) - 17.0);
        // A label wholly off the target would leave no pixel; far ones would
        // not even fit the renderer's coordinates.
        if (lx + 25 <= 0 || lx >= v.target_w || ly + 35 <= 0 || ly >= v.target_h) continue;
        drawDigitToRenderer(v.renderer, digits, k, static_cast<int>(lx), static_cast<int>(ly), 25, 35);
    }
}

// What a visible cell draws on leaving, after everything reached through
// it: its square (and the focus frame), covering the ends of its links.
void draw_square(const view& v, const cell* cl) {
    if (!visible(v, cl)) return;
    const view_window& w = v.window;
    int sx = static_cast<int>(map_coord(cl->coord_x, w.xmin, w.xmax, __width__));
    int sy = static_cast<int>(map_coord(cl->coord_y, w.ymin, w.ymax, __height__));
    int m = square_side(v.zoom);
    if (drawn_squares) {
        if (cl == v.focus) drawn_squares->push_back({cl, {sx - m / 2 - 10, sy - m / 2 - 10, m + 20, m + 20}});
        drawn_squares->push_back({cl, {sx - m / 2, sy - m / 2, m, m}});
    }
    if (cl == v.focus)
        placeRectToRenderer(v.renderer, sx - m / 2 - 10, sy - m / 2 - 10, m + 20, m + 20, 255, 255, 255, 255);
    uint32_t packed = cell_colors(cl);
    placeRectToRenderer(v.renderer, sx - m / 2, sy - m / 2, m, m, static_cast<int>(packed % 256),
                        static_cast<int>(packed / 256 % 256), static_cast<int>(packed / 65536 % 256), 255);
    if (star_marks && cl->star_allowed) {
        // Gold in black reads on every cell colour, the star cell's yellow included.
        const SDL_Rect mark = star_mark_rect({sx - m / 2, sy - m / 2, m, m});
        placeRectToRenderer(v.renderer, mark.x, mark.y, mark.w, mark.h, 0, 0, 0, 255);
        placeRectToRenderer(v.renderer, mark.x + 1, mark.y + 1, mark.w - 2, mark.h - 2, 255, 200, 0, 255);
    }
}

// The depth-first walk as a stack of (cell, next link to try), so a path as
// long as the board needs no call stack. A link is tested when the walk gets
// to it, after the links before it are done, exactly as a recursive call
// would test it. Kept between frames so a big board allocates once.
struct walk_step {
    cell* cl;
    int32_t slot;  // the cell's owner slot
    uint8_t next;  // the link to try next, in link_order
    uint8_t end;   // one past the last link that is set
    bool visible;
    bool owned;    // found in the board's registry on arrival
};
std::vector<walk_step> walk_stack;

// The walk from `root` with the frame's stamp, marking each cell it reaches
// with `mark` (the stamp, or a generation's mark standing for it). When
// `Record`, notes each cell's arrival and departure in `times` and
// returns whether the walk reached every cell linked to the root: no cell
// already carried the stamp and every cell is owned.
template <bool Record>
bool walk(const view& v, cell* root, int32_t mark, visit_times* times = nullptr) {
    const int draw_id = v.draw_id;
    if (!root || mark_of(root) == draw_id) return false;
    bool whole = true;
    uint32_t clock = 0;
    const size_t slots = board_cells.size();
    // A stamping walk that overwrites the index's generation undoes it.
    int32_t guarded = 0;
    const bool guard = !Record && index_guarded(&guarded);
    bool overwrote = false;
    if (walk_stack.size() < 1024) walk_stack.resize(1024);
    walk_step* stack = walk_stack.data();
    size_t depth = 0;
    auto arrive = [&](cell* cl) {
        if (!Record && guard && cl->id == guarded) overwrote = true;
        cl->id = mark;
        // The walk tests every link's mark soon: fetch them all at once
        // rather than one miss after another.
        // What leaving the cell needs is noted now, while the cell is at
        // hand: a walk coming back to a cell with no link left to try (the
        // common case) need not read it again.
        uint8_t end = 0;
        for (uint8_t k = 0; k < 8; k++)
            if (cell* n = cl->*link_order[k]) {
                __builtin_prefetch(n);
                end = static_cast<uint8_t>(k + 1);
            }
        const int32_t slot = cl->owner_slot;
        bool owned = false;
        if constexpr (Record) {
            owned = static_cast<size_t>(slot) < slots && board_cells[static_cast<size_t>(slot)] == cl;
            if (owned)
                times[slot].in = clock++;
            else
                whole = false;
        }
        const bool shown = visible(v, cl);
        if (shown) draw_links(v, cl);
        if (depth == walk_stack.size()) {
            walk_stack.resize(walk_stack.size() * 2);
            stack = walk_stack.data();
        }
        stack[depth++] = {cl, slot, 0, end, shown, owned};
    };
    arrive(root);
    while (depth > 0) {
        walk_step& top = stack[depth - 1];
        unsigned k = top.next;
        cell* child = nullptr;
        while (k < top.end) {
            cell* n = top.cl->*link_order[k++];
            if (!n || n->id == mark) continue;
            if (mark_of(n) == draw_id) {
                whole = false;  // stamped before the walk got there
                continue;
            }
            child = n;
            break;
        }
        if (child) {
            top.next = static_cast<uint8_t>(k);
            arrive(child);
        } else {
            const walk_step done = top;
            depth--;
            if constexpr (Record) {
                if (done.owned) times[done.slot].out = clock++;
            }
            if (done.visible) draw_square(v, done.cl);
        }
    }
    if (overwrote) drop_index();
    if constexpr (!Record) stamps_written();
    return whole;
}

// The walk as it stamps (the reference every other frame must match).
void stamping_walk(const view& v, cell* root) { walk<false>(v, root, v.draw_id); }

// A frame from the index: the visible cells' arrivals and departures in
// the walk's order.
void indexed_frame(const view& v) {
    for (const frame_event& e : indexed_events(v.window, v.draw_id)) {
        if (e.leaving)
            draw_square(v, e.cl);
        else
            draw_links(v, e.cl);
    }
}

// A walk that draws the frame and leaves the order and the places for the
// frames after it.
void indexing_walk(const view& v, cell* root) {
    if (walk_links(root, v.draw_id)) {
        indexed_frame(v);
        return;
    }
    int32_t mark;
    visit_times* times = begin_index(v.draw_id, &mark);
    if (!times) {
        stamping_walk(v, root);
        return;
    }
    end_index(root, walk<true>(v, root, mark, times));
}

// The zoom a window stands for when none is given: its half-width.
int32_t zoom_of(int64_t xmin, int64_t xmax) {
    return static_cast<int32_t>(std::clamp<int64_t>((xmax - xmin) / 2, 1, INT32_MAX));
}

view make_view(SDL_Renderer* renderer, int64_t xmin, int64_t xmax, int64_t ymin, int64_t ymax, int draw_id,
               const cell* focus, int32_t zoom) {
    view v = {renderer, {xmin, xmax, ymin, ymax}, draw_id, focus, std::max<int32_t>(zoom, 1), 0, 0};
    target_size(renderer, &v.target_w, &v.target_h);
    return v;
}

}  // namespace

int32_t view_mark(const cell* cl) { return mark_of(cl); }

void draw_cell(SDL_Renderer* renderer, int64_t xmin, int64_t xmax, int64_t ymin, int64_t ymax, cell* cl, int draw_id) {
    if (!cl || mark_of(cl) == draw_id) return;
    stamping_walk(make_view(renderer, xmin, xmax, ymin, ymax, draw_id, current, zoom_of(xmin, xmax)), cl);
}

void draw_board(SDL_Renderer* renderer, int64_t xmin, int64_t xmax, int64_t ymin, int64_t ymax, cell* one_cell) {
    if (!one_cell) fatal("ERROR : cannot draw NULL cell\n");
    draw_cell(renderer, xmin, xmax, ymin, ymax, one_cell, stamp_after(one_cell));
}

void draw_board_view(SDL_Renderer* renderer, int64_t xmin, int64_t xmax, int64_t ymin, int64_t ymax, cell* root,
                     const cell* focus, int32_t zoom) {
    if (!root) fatal("ERROR : cannot draw NULL cell\n");
    view v = make_view(renderer, xmin, xmax, ymin, ymax, stamp_after(root), focus, zoom);
    if (index_serves(root) || adopt_written_marks(root, v.draw_id) || follow_board_change(root))
        indexed_frame(v);
    else if (index_cannot_serve(root))
        stamping_walk(v, root);
    else
        indexing_walk(v, root);
}

size_t walk_ahead_of(const cell* focus, const cell* removing, const command_entry* bringing_back) {
    std::vector<ahead_request> asked;
    auto ask = [&](const ahead_request& a) {
        if (a.root && std::find(asked.begin(), asked.end(), a) == asked.end()) asked.push_back(a);
    };
    auto removal_of = [&](const cell* victim) {
        if (victim && victim != start) ask({focus_after_removal(victim), victim});
    };
    auto towards = [&](const cell* c) {
        if (c != focus) ask({c});
    };
    removal_of(removing);
    if (focus) {
        towards(focus->next_1);
        towards(focus->prev_1);
        // A removal of the focus starts with one "r": its walk is well
        // begun by the second.
        removal_of(focus);
    }
    if (bringing_back) ask({bringing_back->target, nullptr, bringing_back});
    if (focus) {
        for (const cell* c : {focus->next_2, focus->next_3, focus->next_4, focus->prev_2, focus->prev_3, focus->prev_4})
            towards(c);
    }
    return walk_ahead(asked);
}

void stop_walking_ahead() { stop_walks_ahead(); }

void draw_board_walk(SDL_Renderer* renderer, int64_t xmin, int64_t xmax, int64_t ymin, int64_t ymax, cell* root,
                     const cell* focus, int32_t zoom) {
    if (!root) fatal("ERROR : cannot draw NULL cell\n");
    stamping_walk(make_view(renderer, xmin, xmax, ymin, ymax, stamp_after(root), focus, zoom), root);
}

}  // namespace tw
