// mouse.cpp -- the pointer over the board's picture.
#include "mouse.hpp"

#include <algorithm>
#include <cstdlib>

namespace tw {

namespace {

std::vector<drawn_square> squares;
picture_key recorded = {0, nullptr, 0};
bool have_picture = false;
pointer_place place = {false, 0, 0};
bool waiting = false;
bool retried = false;  // the waiting event is being served again
SDL_Event kept;

// The drag in progress: the cell under the press, where it was then, and
// the view's scale then (the view follows a dragged focus, so the pointer's
// offset from the press is what the drag measures).
struct drag_state {
    uint8_t button = 0;  // 0: none
    cell* cl = nullptr;
    int press_x = 0, press_y = 0;
    int32_t from_x = 0, from_y = 0;
    int32_t zoom = 1;
    bool moving = false;  // the pointer left the press spot: no longer a click
};
drag_state drag;

// Pixels the pointer goes from the press before a press is a drag.
constexpr int drag_threshold = 4;

// `v` to the nearest multiple of `grid`, within the coordinates' range.
int32_t snapped(int64_t v, int64_t grid) {
    const int64_t down = v >= 0 ? v / grid * grid : -((-v + grid - 1) / grid) * grid;
    const int64_t near = (v - down) * 2 >= grid ? down + grid : down;
    return static_cast<int32_t>(std::clamp<int64_t>(near, INT32_MIN / grid * grid, INT32_MAX / grid * grid));
}

pointer_action none() { return {pointer_ask::nothing, nullptr, nullptr, 0, 0, false}; }

// Where the dragged cell lands with the pointer at (x, y).
pointer_action drag_to(int x, int y) {
    const int64_t grid = (SDL_GetModState() & KMOD_SHIFT) ? 10 : 2 * tile_size;
    const int64_t units_x = int64_t{x - drag.press_x} * 2 * drag.zoom / __width__;
    const int64_t units_y = int64_t{y - drag.press_y} * 2 * drag.zoom / __height__;
    const bool first = !drag.moving;
    drag.moving = true;
    return {pointer_ask::move, drag.cl, nullptr, snapped(drag.from_x + units_x, grid), snapped(drag.from_y + units_y, grid),
            first};
}

}  // namespace

void begin_picture(const picture_key& key) {
    squares.clear();
    recorded = key;
    have_picture = true;
    drawn_squares = &squares;
}

void end_picture() { drawn_squares = nullptr; }

const cell* cell_at(int x, int y, const picture_key& now) {
    // Squares running past the picture's edge lie under the panel or outside the window.
    if (!have_picture || !(recorded == now) || x < 0 || y < 0 || x >= __width__ || y >= __height__) return nullptr;
    for (auto it = squares.rbegin(); it != squares.rend(); ++it) {
        const SDL_Rect& r = it->rect;
        if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h) return it->cl;
    }
    return nullptr;
}

pointer_place pointer() { return place; }

pointer_action pointer_event(const SDL_Event& event, const picture_key& now) {
    const bool again = retried;
    retried = false;
    switch (event.type) {
        case SDL_MOUSEMOTION:
            place = {true, event.motion.x, event.motion.y};
            // A release the window never saw (the pointer let go elsewhere) ends the drag.
            if (drag.button && !(event.motion.state & SDL_BUTTON(drag.button))) drag = {};
            if (drag.button == SDL_BUTTON_LEFT && drag.cl &&
                (drag.moving || std::abs(event.motion.x - drag.press_x) >= drag_threshold ||
                 std::abs(event.motion.y - drag.press_y) >= drag_threshold))
                return drag_to(event.motion.x, event.motion.y);
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_LEAVE) place.inside = false;
            break;
        case SDL_MOUSEWHEEL: {
            int32_t y = event.wheel.y;
            if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
            if (y > 0) return {pointer_ask::zoom_in, nullptr, nullptr, 0, 0, false};
            if (y < 0) return {pointer_ask::zoom_out, nullptr, nullptr, 0, 0, false};
            break;
        }
        case SDL_MOUSEBUTTONDOWN: {
            const uint8_t button = event.button.button;
            if (button != SDL_BUTTON_LEFT && button != SDL_BUTTON_RIGHT) break;
            place = {true, event.button.x, event.button.y};
            if ((!have_picture || !(recorded == now)) && !again) {
                kept = event;
                waiting = true;
                return {pointer_ask::wait, nullptr, nullptr, 0, 0, false};
            }
            cell* hit = const_cast<cell*>(cell_at(event.button.x, event.button.y, now));
            drag = {};
            drag.button = button;
            drag.cl = hit;
            drag.press_x = event.button.x;
            drag.press_y = event.button.y;
            drag.zoom = std::max<int32_t>(now.zoom, 1);
            if (hit) {
                drag.from_x = hit->coord_x;
                drag.from_y = hit->coord_y;
            }
            if (hit && button == SDL_BUTTON_LEFT) return {pointer_ask::focus, hit, nullptr, 0, 0, false};
            break;
        }
        case SDL_MOUSEBUTTONUP: {
            const uint8_t button = event.button.button;
            if (button != drag.button) break;
            place = {true, event.button.x, event.button.y};
            const drag_state done = drag;
            drag = {};
            if (button == SDL_BUTTON_LEFT && done.cl && done.moving) {
                drag = done;  // the release's own spot is where it lands
                const pointer_action act = drag_to(event.button.x, event.button.y);
                drag = {};
                return act;
            }
            if (button != SDL_BUTTON_RIGHT || !done.cl) break;
            // The release must land on the picture the press was made on.
            cell* child = const_cast<cell*>(cell_at(event.button.x, event.button.y, now));
            if (!child || child == done.cl) break;
            const pointer_ask ask = (SDL_GetModState() & KMOD_SHIFT) ? pointer_ask::unlink : pointer_ask::link;
            return {ask, done.cl, child, 0, 0, false};
        }
        default: break;
    }
    return none();
}

bool take_waiting_event(SDL_Event* event) {
    if (!waiting) return false;
    waiting = false;
    retried = true;
    *event = kept;
    return true;
}

}  // namespace tw
