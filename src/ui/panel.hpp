// panel.hpp -- the information panel: a strip under the board's picture
// that names the level file (with a marker while there are unsaved
// changes), tells about the focused cell and the one under the pointer,
// the zoom, the mode and its step, and shows the editor's last messages.
// The strip adds to the picture: the board above it is drawn as before.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "consts.hpp"
#include "messages.hpp"

namespace tw {

// The strip's height in pixels; the picture is __height__ + this with the panel on.
constexpr int panel_height = 120;
// How long a message is shown whole, then how long it takes to fade away.
constexpr uint64_t message_shown_ms = 4000;
constexpr uint64_t message_fade_ms = 1000;
// Message rows: the newest this many, newest last.
constexpr int panel_message_rows = 3;

// Everything the panel shows, gathered by its caller.
struct panel_view {
    std::string file;         // the level file as named
    bool whole_path = false;  // the file's whole path rather than its name
    bool unsaved = false;     // the board differs from the saved point
    const cell* focus = nullptr;
    const cell* pointed = nullptr;  // the cell under the pointer; may be null
    int32_t zoom = 200;
    std::string mode;  // the mode and its step, "" when none is active
    std::vector<console_message> messages;
    uint64_t now_ms = 0;  // the time the messages' ages are taken at
};

enum class panel_tone { plain, dim, marker, error };

struct panel_line {
    std::string text;
    panel_tone tone;
    int alpha;  // 255 whole, less while fading
};

// The rows the panel shows, top to bottom: the file (and, right of it, the
// zoom and mode), the focused cell, the cell under the pointer (an empty
// row while there is none), then the messages still shown.
std::vector<panel_line> panel_lines(const panel_view& view);
// The same facts for one cell: "cell N (next save), TYPE (T), at (X, Y),
// star S, K successors, J predecessors".
std::string cell_line(const char* label, const cell* cl);
// The colour of a row's tone.
SDL_Color panel_color(panel_tone tone, int alpha);
// The rectangle the file name is drawn in, with the strip at `top`: where
// pointing shows the whole path.
SDL_Rect panel_file_rect(const panel_view& view, int top);

// Draws the strip with its top at `top` (the picture's width wide). Without
// a font it is drawn empty.
void draw_panel(SDL_Renderer* renderer, const panel_view& view, int top);

}  // namespace tw
