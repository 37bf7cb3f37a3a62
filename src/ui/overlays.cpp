// overlays.cpp -- the mode texts, the menus and the key help, all in glyph
// text.
#include "overlays.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "consts.hpp"
#include "designkeys.hpp"
#include "draw.hpp"
#include "glyphs.hpp"
#include "keys.hpp"

namespace tw {

// Text cells of the overlays: letters and digits 37 wide, 52 high.
constexpr int glyph_w = 37;
constexpr int glyph_h = 52;

static void text(SDL_Renderer* renderer, const char* s, int X, int Y) {
    drawStringToRenderer(renderer, letters, s, X, Y, glyph_w, glyph_h);
}

// Menu rows: row i is at y = 50·(i + 1) and stands for the number i. The x
// offset (length + 1)·75 / 2 roughly right-aligns the labels.
static void menu(SDL_Renderer* renderer, const char* const* labels, int n) {
    for (int i = 0; i < n; i++) {
        int len = static_cast<int>(std::strlen(labels[i]));
        text(renderer, labels[i], __width__ - (len + 1) * 75 / 2, 50 * (i + 1));
    }
}

void draw_types(SDL_Renderer* renderer) {
    static const char* const labels[n_cell_type] = {"start", "blue", "red",  "event", "vs",  "bowser",
                                                    "chance", "boo", "star", "bank",  "shop"};
    menu(renderer, labels, n_cell_type);
}

// Screen directions; the key commands map them onto board directions.
void draw_directions(SDL_Renderer* renderer) {
    static const char* const labels[4] = {"north", "east", "south", "west"};
    menu(renderer, labels, 4);
}

// The designer's modes: the mode at the bottom left, the prompt at the top
// left, the type menu when a type is chosen, the number typed so far.
static bool draw_design_overlay(SDL_Renderer* renderer) {
    forget_gone_parent();
    const char* name = nullptr;
    const char* prompt = nullptr;
    bool types = false;
    switch (designMode) {
        case design_mode::none: return false;
        case design_mode::unlink:
            name = "unlink cells";
            prompt = designPhase == 0 ? "choose parent" : "choose child";
            break;
        case design_mode::set_type:
            name = "set type";
            prompt = "choose type";
            types = true;
            break;
        case design_mode::go_to:
            name = "go to cell";
            prompt = "choose line";
            break;
        case design_mode::find:
            name = "find cell";
            prompt = "choose type";
            types = true;
            break;
        case design_mode::insert:
            name = "insert cell";
            prompt = designPhase == 0 ? "choose type" : "choose link";
            types = designPhase == 0;
            break;
    }
    text(renderer, name, 50, __height__ - 50);
    text(renderer, prompt, 50, 50);
    if (types) draw_types(renderer);
    if (designMode != design_mode::unlink)
        drawNumberToRenderer(renderer, digits, designBuffer, 50, 150, glyph_w, glyph_h, 0);
    return true;
}

void draw_overlays(SDL_Renderer* renderer) {
    if (draw_design_overlay(renderer)) return;
    if (isAdding) {
        text(renderer, "add cell", 50, __height__ - 50);
        if (phase == 0) {
            text(renderer, "choose type", 50, 50);
            draw_types(renderer);
        } else {
            text(renderer, "choose direction", 50, 50);
            draw_directions(renderer);
        }
        drawNumberToRenderer(renderer, digits, editBuffer, 50, 150, glyph_w, glyph_h, 0);
    } else if (isLinking) {
        text(renderer, "link cells", 50, __height__ - 50);
        text(renderer, phase == 0 ? "choose parent" : "choose child", 50, 50);
    } else if (confirmRemove) {
        text(renderer, "press r again to remove", 50, __height__ - 50);
    }
}

// Each row fits the window's panel: keys, three spaces and what they do
// stay within 53 glyph cells.
const key_help_row key_help[] = {
    {"1 2 3 4", "focus along successor link 1 to 4"},
    {"0 9 8 7", "focus along predecessor link 1 to 4"},
    {"p", "add a cell: type number, Space, direction, Space"},
    {"l", "link: Space on parent, move, Space on child"},
    {"r r", "remove the focused cell"},
    {"e", "next type for the focused cell"},
    {"s  q", "save the level file, load it"},
    {"F2  F3", "zoom out, zoom in"},
    {"Ctrl+Z", "undo; Ctrl+Y or Ctrl+Shift+Z redo"},
    {"F1", "show or hide the key help"},
    {"F4", "info panel; point at its file name for the path"},
    {"Tab", "cancel the mode; with none active, quit"},
    {"arrows", "move the focused cell one grid step"},
    {"u", "unlink: Space on parent, move, Space on child"},
    {"t", "set the type: type number, Space"},
    {"o", "allow or forbid a star on the focused cell"},
    {"g", "go to a line of the next save: number, Space"},
    {"f", "find a type: type number, Space; Space: next"},
    {"i", "insert into a link: type, Space, link, Space"},
    {"drag L", "left button: move a cell; Shift: finer grid"},
    {"drag R", "right button: link two cells; Shift: unlink"},
};
const size_t key_help_rows = sizeof key_help / sizeof key_help[0];

// One line of the help panel from (70, y): digits through the digit set,
// letters in lower case through the letter set.
static void help_line(SDL_Renderer* renderer, const std::string& line, int y) {
    for (size_t k = 0; k < line.size(); k++) {
        const int x = 70 + 20 * static_cast<int>(k);
        const char c = line[k];
        if (c >= '0' && c <= '9')
            drawDigitToRenderer(renderer, digits, c - '0', x, y, 20, 28);
        else
            drawCharToRenderer(renderer, letters, c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c, x, y,
                               20, 28);
    }
}

void draw_help(SDL_Renderer* renderer) {
    placeRectToRenderer(renderer, 40, 40, __width__ - 80, __height__ - 80, 0, 0, 0, 230);
    help_line(renderer, "keys", 70);
    // Rows as far apart as the panel has room for, 30 pixels kept below.
    const int pitch = std::min(55, (__height__ - 40 - 30 - 28 - 70) / static_cast<int>(key_help_rows));
    for (size_t i = 0; i < key_help_rows; i++) {
        const int y = 70 + pitch * static_cast<int>(i + 1);
        help_line(renderer, std::string(key_help[i].keys) + "   " + key_help[i].what, y);
    }
}

void print_key_help(FILE* out) {
    std::fputs("Keys:\n", out);
    for (size_t i = 0; i < key_help_rows; i++) std::fprintf(out, "  %-9s %s\n", key_help[i].keys, key_help[i].what);
}

}  // namespace tw
