// keys.cpp -- the key commands and the modes' bookkeeping. Every change of
// the board goes through a command of the core, so it is recorded for undo.
#include "keys.hpp"

#include <cstdio>

#include "base.hpp"
#include "board.hpp"
#include "boardview.hpp"
#include "viewmetrics.hpp"
#include "commands.hpp"
#include "designkeys.hpp"
#include "history.hpp"
#include "level.hpp"
#include "messages.hpp"
#include "mouse.hpp"
#include "settings.hpp"

namespace tw {

bool isAdding = false;
bool isLinking = false;
int32_t phase = 0;
int32_t editBuffer = 0;
int32_t editCellType = 0;
int32_t editDirection = 0;
cell* par = nullptr;
cell* chd = nullptr;
bool confirmRemove = false;
bool cooldownRemove = false;
int32_t zoom_factor = zoom_initial;
bool showHelp = false;
bool showPanel = false;
const char* level_path = "level.csv";
bool level_named = false;
bool level_unread = false;

static void say(const char* line) { console_print(stdout, "%s\n", line); }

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
    console_print(stdout, "%s: %s\n", redo ? "redo" : "undo", what);
    // Cells the step took off the board are not to be linked from or to.
    if (par && !on_board(par)) par = nullptr;
    if (chd && !on_board(chd)) chd = nullptr;
}

// F4: the panel on or off, remembered for the next start.
static void toggle_panel() {
    showPanel = !showPanel;
    editor_settings settings = read_settings();
    settings.panel = showPanel;
    std::string why;
    if (!write_settings(settings, &why)) console_print(stderr, "Unable to keep the panel setting : %s\n", why.c_str());
}

// A mouse gesture counts as a key press for the removal confirmation.
static void pointer_press() {
    if (cooldownRemove)
        cooldownRemove = false;
    else
        confirmRemove = false;
}

void edit_click(cell* target) {
    if (!target || !on_board(target)) return;
    pointer_press();
    current = target;
    if (isLinking) confirm_step();
}

picture_key picture_now() { return {board_revision, current, zoom_factor}; }

void edit_key(SDL_Keycode sym, bool* finished) { edit_key(sym, KMOD_NONE, finished); }

void edit_key(SDL_Keycode sym, uint16_t mod, bool* finished) {
    const bool ctrl = (mod & KMOD_CTRL) != 0;
    console_release_sticky();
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
            stop_walking_ahead();
            if (command_load(level_path)) {
                // Loading released every cell but start: a parent chosen
                // before it is gone, so linking starts over from the parent.
                if (par && par != start) {
                    par = nullptr;
                    if (isLinking) phase = 0;
                }
                if (chd != start) chd = nullptr;
                level_unread = false;
                say("loaded level");
            }
            break;
        case SDLK_r: remove_key(); break;
        case SDLK_s:
            if (level_unread) {
                // The file is not the board on screen: replacing it takes a second "s".
                level_unread = false;
                console_print_sticky(stderr,
                                     "Not saved: level file %s could not be loaded at start-up, so saving would "
                                     "replace it with this board; press s again to overwrite it\n",
                                     level_path);
                break;
            }
            stop_walking_ahead();
            if (save(level_path)) {
                history_mark_saved();
                say("Saved level");
            }
            break;
        case SDLK_F2: zoom_factor = min(zoom_factor + zoom_step, zoom_max); break;
        case SDLK_F3: zoom_factor = max(zoom_factor - zoom_step, zoom_min); break;
        case SDLK_F1: showHelp = !showHelp; break;
        case SDLK_F4: toggle_panel(); break;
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

// One step of a left-button drag: the whole drag is one undo entry (the
// history lets no move join across an undo).
static void drag_move(const pointer_action& act) {
    static bool recorded = false;
    if (act.first) recorded = false;
    if (!on_board(act.target)) return;
    end_arrow_run();
    if (command_move(act.target, act.x, act.y, recorded)) recorded = true;
}

int playerEditActions(bool* finished) {
    SDL_Event event;
    int presses = 0;
    while (take_waiting_event(&event) || SDL_PollEvent(&event)) {
        // SDL_QUIT (the window's close button) is consumed on purpose: only
        // Tab ends the editor, so a stray click never loses a board.
        if (event.type == SDL_KEYDOWN) {
            edit_key(event.key.keysym.sym, event.key.keysym.mod, finished);
            presses++;
            continue;
        }
        const pointer_action act = pointer_event(event, picture_now());
        if (act.ask == pointer_ask::wait) break;  // for the frame that shows the board as it is now
        if (act.ask == pointer_ask::focus) edit_click(act.target);
        if (act.ask == pointer_ask::move) drag_move(act);
        if ((act.ask == pointer_ask::link || act.ask == pointer_ask::unlink) && on_board(act.target) &&
            on_board(act.other)) {
            console_release_sticky();
            pointer_press();
            if (act.ask == pointer_ask::link)
                command_link(act.target, act.other);
            else
                design_unlink(act.target, act.other);
        }
        if (act.ask == pointer_ask::zoom_in) edit_key(SDLK_F3, finished);
        if (act.ask == pointer_ask::zoom_out) edit_key(SDLK_F2, finished);
        if (act.ask != pointer_ask::nothing) presses++;
    }
    return presses;
}

}  // namespace tw
