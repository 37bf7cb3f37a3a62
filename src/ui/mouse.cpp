// mouse.cpp -- the pointer over the board's picture.
#include "mouse.hpp"

namespace tw {

namespace {

std::vector<drawn_square> squares;
picture_key recorded = {0, nullptr, 0};
bool have_picture = false;
pointer_place place = {false, 0, 0};
bool waiting = false;
bool retried = false;  // the waiting event is being served again
SDL_Event kept;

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
        case SDL_MOUSEMOTION: place = {true, event.motion.x, event.motion.y}; break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_LEAVE) place.inside = false;
            break;
        case SDL_MOUSEWHEEL: {
            int32_t y = event.wheel.y;
            if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
            if (y > 0) return {pointer_ask::zoom_in, nullptr};
            if (y < 0) return {pointer_ask::zoom_out, nullptr};
            break;
        }
        case SDL_MOUSEBUTTONDOWN: {
            if (event.button.button != SDL_BUTTON_LEFT) break;
            place = {true, event.button.x, event.button.y};
            if ((!have_picture || !(recorded == now)) && !again) {
                kept = event;
                waiting = true;
                return {pointer_ask::wait, nullptr};
            }
            const cell* hit = cell_at(event.button.x, event.button.y, now);
            if (hit) return {pointer_ask::focus, const_cast<cell*>(hit)};
            break;
        }
        default: break;
    }
    return {pointer_ask::nothing, nullptr};
}

bool take_waiting_event(SDL_Event* event) {
    if (!waiting) return false;
    waiting = false;
    retried = true;
    *event = kept;
    return true;
}

}  // namespace tw
