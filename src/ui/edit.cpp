// edit.cpp -- the editor: key commands, editing modes, overlays, frame loop.
#include "edit.hpp"

#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstring>

#include "base.hpp"
#include "board.hpp"
#include "commands.hpp"
#include "designkeys.hpp"
#include "display.hpp"
#include "history.hpp"
#include "level.hpp"
#include "signals.hpp"

namespace tw {

bool isAdding = false;        // adding mode is active
bool isLinking = false;       // linking mode is active
int32_t phase = 0;            // 0: first choice (type / parent), 1: second
int32_t editBuffer = 0;       // the number being typed while adding, never negative
int32_t editCellType = 0;     // type chosen in adding phase 0
int32_t editDirection = 0;    // direction chosen in adding phase 1
cell* par = nullptr;          // linking parent; null once that cell is removed
cell* chd = nullptr;          // linking child; null once that cell is removed
bool confirmRemove = false;   // "r" pressed once; a second "r" removes
bool cooldownRemove = false;  // shields confirmRemove for the next press
int32_t zoom_factor = 200;    // half-extent of the view window, 50..1250
bool showHelp = false;        // F1: the key help covers the board
const char* level_path = "level.csv";
bool level_named = false;

static void say(const char* line) {
    std::puts(line);
    std::fflush(stdout);  // progress is meant to be seen as it happens, even through a pipe
}

// A digit that would carry the buffer past INT32_MAX is dropped, so the
// buffer stays a valid non-negative number to show and to take apart.
static void push_digit(int32_t d) {
    if (editBuffer <= (INT32_MAX - d) / 10) editBuffer = editBuffer * 10 + d;
}

// Digit keys: typed into the buffer while adding, otherwise they follow a
// link of the focus. Slots only ever hold live cells.
static void digit_key(int32_t d, cell* link) {
    if (isAdding)
        push_digit(d);
    else if (link)
        current = link;
}

static void confirm_step() {
    if (isAdding) {
        if (phase == 0) {
            editCellType = editBuffer % n_cell_type;
            phase = 1;
            editBuffer = 0;
        } else {
            static const char letter[4] = {'s', 'e', 'n', 'w'};
            editDirection = editBuffer % 4;
            isAdding = false;
            command_add(editCellType, letter[editDirection]);
            phase = 0;
            editBuffer = 0;
        }
    } else if (isLinking) {
        if (phase == 0) {
            par = current;
            phase = 1;
        } else if (current != par) {
            chd = current;
            command_link(par, chd);
            isLinking = false;
            phase = 0;
        }
    }
}

static void remove_key() {
    if (!confirmRemove) {
        confirmRemove = cooldownRemove = true;
        return;
    }
    // The removed cell must not stay reachable through the linking choices:
    // a removed parent sends linking back to choosing one. Compared before
    // the removal, while the pointers are still on the board.
    bool was_par = par == current;
    bool was_chd = chd == current;
    if (command_remove()) {
        if (was_par) {
            par = nullptr;
            if (isLinking) phase = 0;
        }
        if (was_chd) chd = nullptr;
    }
    confirmRemove = cooldownRemove = false;
}

// Ctrl+Z, Ctrl+Y, Ctrl+Shift+Z. A mode in progress is cancelled first, as
// Tab would: its choices were made on the board the step replaces.
static void history_key(bool redo) {
    if (isAdding || isLinking) isAdding = isLinking = confirmRemove = cooldownRemove = false;
    const char* what = redo ? history_redo() : history_undo();
    if (!what) {
        say(redo ? "nothing to redo" : "nothing to undo");
        return;
    }
    std::printf("%s: %s\n", redo ? "redo" : "undo", what);
    std::fflush(stdout);
    // Cells the step took off the board are not to be linked from or to.
    if (par && !on_board(par)) par = nullptr;
    if (chd && !on_board(chd)) chd = nullptr;
}

void edit_key(SDL_Keycode sym, bool* finished) { edit_key(sym, KMOD_NONE, finished); }

void edit_key(SDL_Keycode sym, uint16_t mod, bool* finished) {
    const bool ctrl = (mod & KMOD_CTRL) != 0;
    if (cooldownRemove)
        cooldownRemove = false;
    else
        confirmRemove = false;
    switch (design_key(sym, mod, isAdding || isLinking)) {
        case design_press::taken: return;
        case design_press::cancelled: confirmRemove = cooldownRemove = false; return;
        case design_press::not_mine: break;
    }

    switch (sym) {
        case SDLK_BACKSPACE:
            if (isAdding) editBuffer /= 10;
            break;
        case SDLK_TAB:
            if (isAdding || isLinking || confirmRemove)
                isAdding = isLinking = confirmRemove = cooldownRemove = false;
            else
                *finished = true;
            break;
        case SDLK_SPACE: confirm_step(); break;
        case SDLK_0: digit_key(0, current->prev_1); break;
        case SDLK_1: digit_key(1, current->next_1); break;
        case SDLK_2: digit_key(2, current->next_2); break;
        case SDLK_3: digit_key(3, current->next_3); break;
        case SDLK_4: digit_key(4, current->next_4); break;
        case SDLK_5: digit_key(5, nullptr); break;
        case SDLK_6: digit_key(6, nullptr); break;
        case SDLK_7: digit_key(7, current->prev_4); break;
        case SDLK_8: digit_key(8, current->prev_3); break;
        case SDLK_9: digit_key(9, current->prev_2); break;
        case SDLK_e: command_change_type(); break;
        case SDLK_l:
            if (!isAdding) {
                isLinking = true;
                phase = 0;
                say("now linking...");
            }
            break;
        case SDLK_p:
            if (!isLinking) {
                isAdding = true;
                phase = 0;
                say("now adding...");
            }
            break;
        case SDLK_q:
            if (command_load(level_path)) {
                // Loading released every cell but start: a parent chosen
                // before it is gone, so linking starts over from the parent.
                if (par && par != start) {
                    par = nullptr;
                    if (isLinking) phase = 0;
                }
                if (chd != start) chd = nullptr;
                say("loaded level");
            }
            break;
        case SDLK_r: remove_key(); break;
        case SDLK_s:
            if (save(level_path)) {
                history_mark_saved();
                say("Saved level");
            }
            break;
        case SDLK_F2: zoom_factor = min(zoom_factor + 50, 1250); break;
        case SDLK_F3: zoom_factor = max(zoom_factor - 50, 50); break;
        case SDLK_F1: showHelp = !showHelp; break;
        // The only keys whose modifiers count; plain "z" and "y" do nothing.
        case SDLK_z:
            if (ctrl) history_key((mod & KMOD_SHIFT) != 0);
            break;
        case SDLK_y:
            if (ctrl) history_key(true);
            break;
        default: break;
    }
}

void playerEditActions(bool* finished) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        // SDL_QUIT (the window's close button) is consumed on purpose: only
        // Tab ends the editor, so a stray click never loses a board.
        if (event.type == SDL_KEYDOWN) edit_key(event.key.keysym.sym, event.key.keysym.mod, finished);
    }
}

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

// The key help, drawn over everything else while F1 has it shown: glyph
// text 20 wide and 28 high on a dark panel. Digits go through the digit set.
void draw_help(SDL_Renderer* renderer) {
    static const char* const lines[] = {
        "keys",
        "1 2 3 4   follow successor link",
        "0 9 8 7   follow predecessor link",
        "p   add cell   type   space   direction   space",
        "l   link   space on parent   space on child",
        "r r   remove the focused cell",
        "e   next cell type",
        "s   save level      q   load level",
        "f2   zoom out      f3   zoom in",
        "ctrl z   undo      ctrl y   redo",
        "tab   cancel mode or quit",
        "f1   show or hide this help",
        "arrows   move the focused cell one grid step",
        "u   unlink   space on parent   space on child",
        "t   set type   number   space",
        "o   allow or forbid a star on the focused cell",
        "g   go to line   number   space",
        "f   find type   number   space   space again",
        "i   insert into link   type   space   link   space",
    };
    placeRectToRenderer(renderer, 40, 40, __width__ - 80, __height__ - 80, 0, 0, 0, 230);
    // Rows as far apart as the panel has room for, 30 pixels kept below.
    constexpr int n_lines = static_cast<int>(sizeof lines / sizeof lines[0]);
    constexpr int pitch = std::min(55, (__height__ - 40 - 30 - 28 - 70) / (n_lines - 1));
    int y = 70;
    for (const char* line : lines) {
        for (int k = 0; line[k]; k++) {
            int x = 70 + 20 * k;
            if (line[k] >= '0' && line[k] <= '9')
                drawDigitToRenderer(renderer, digits, line[k] - '0', x, y, 20, 28);
            else
                drawCharToRenderer(renderer, letters, line[k], x, y, 20, 28);
        }
        y += pitch;
    }
}

void draw_frame(SDL_Renderer* renderer) {
    resetRenderer(renderer);
    // In 64 bits: near the ends of the 32-bit range the window passes them.
    const int64_t x = current->coord_x, y = current->coord_y;
    draw_board_view(renderer, x - zoom_factor, x + zoom_factor, y - zoom_factor, y + zoom_factor, current, current,
                    zoom_factor);
    draw_overlays(renderer);
    if (showHelp) draw_help(renderer);
}

void edit_main(SDL_Renderer* renderer) {
    bool finished = false;
    while (!finished && !quit_signal()) {
        draw_frame(renderer);
        updateRenderer(renderer);
        playerEditActions(&finished);
        usleep(20000);
    }
}

}  // namespace tw
