// designkeys.cpp -- the designer's keys and modes.
#include "designkeys.hpp"

#include <cstdio>
#include <vector>

#include "board.hpp"
#include "commands.hpp"
#include "lookup.hpp"
#include "messages.hpp"

namespace tw {

// Turns key presses into edits of the focused cell and into short modes ended with Space.
// design_key takes a press, drops a stale unlink parent, then either acts at once, starts a mode
// through begin, or feeds the active mode. Digits gather in designBuffer, and confirm hands that
// number to a command or uses it to move `current`. All modes share one phase and one buffer, so
// each start and finish must zero them.
design_mode designMode = design_mode::none;
int32_t designPhase = 0;
int32_t designBuffer = 0;
int32_t designType = 0;
cell* unlinkParent = nullptr;

namespace {

// The cell the last arrow press moved: the next arrow press on it joins its
// undo entry. Any other press ends the run.
cell* lastMoved = nullptr;
// Finding: Space leaves the type shown, and the next digit starts afresh.
bool findSearched = false;

void say(const char* line) { console_print(stdout, "%s\n", line); }

void push_digit(int32_t d) {
    if (designMode == design_mode::find && findSearched) {
        designBuffer = 0;
        findSearched = false;
    }
    // A digit that would overflow is dropped and the number stays: after 214748364 a 7 is accepted
    // (2147483647), but an 8 is ignored.
    if (designBuffer <= (INT32_MAX - d) / 10) designBuffer = designBuffer * 10 + d;
}

bool typing() { return designMode != design_mode::none && designMode != design_mode::unlink; }

// Also replaces a designer mode already active, throwing away its phase and number. unlinkParent
// may keep an old cell; phase 0 overwrites it before it is used.
void begin(design_mode m, const char* line) {
    designMode = m;
    designPhase = 0;
    designBuffer = 0;
    findSearched = false;
    say(line);
}

void finish() {
    designMode = design_mode::none;
    designPhase = 0;
    designBuffer = 0;
}

// Board units per arrow press: one grid step.
constexpr int32_t grid_step = 2 * tile_size;

// Adds as unsigned, so a cell at the edge of the 32-bit range wraps around instead of causing
// signed overflow.
int32_t stepped(int32_t v, int32_t d) {
    return static_cast<int32_t>(static_cast<uint32_t>(v) + static_cast<uint32_t>(d));
}

// The view does not flip y: up on screen is smaller board y.
void arrow(int32_t dx, int32_t dy) {
    cell* cl = current;
    // The comparison must come before lastMoved is updated, or the first press on a cell would
    // already count as a continued run.
    command_move(cl, stepped(cl->coord_x, dx), stepped(cl->coord_y, dy), lastMoved == cl);
    lastMoved = cl;
}

void confirm() {
    switch (designMode) {
        // A refused unlink stays in phase 1 with its parent, so another child can be focused and
        // tried.
        case design_mode::unlink:
            if (designPhase == 0) {
                unlinkParent = current;
                designPhase = 1;
            } else if (design_unlink(unlinkParent, current)) {
                finish();
            }
            break;
        case design_mode::set_type:
            // The remainder keeps the type in range: typing n_cell_type itself gives type 0.
            command_set_type(current, designBuffer % n_cell_type);
            finish();
            break;
        case design_mode::go_to: {
            const std::vector<cell*> order = save_order();
            // Lines count from 1, so 3 picks order[2]; an empty entry reads as 0 and is refused.
            if (designBuffer >= 1 && static_cast<size_t>(designBuffer) <= order.size())
                current = order[static_cast<size_t>(designBuffer - 1)];
            else
                console_print(stderr, "Unable to go to line %d : the next save writes %zu lines.\n", designBuffer,
                             order.size());
            finish();
            break;
        }
        case design_mode::find:
            if (cell* c = next_of_type(current, designBuffer))
                current = c;
            else
                console_print(stderr, "Unable to find a cell of type %d.\n", designBuffer);
            // Set after a failed search too. The mode stays active, so another Space searches on
            // from the new `current`.
            findSearched = true;
            break;
        case design_mode::insert:
            if (designPhase == 0) {
                designType = designBuffer % n_cell_type;
                designPhase = 1;
                // Without this the slot digits would extend the type: type 4, then slot 2, would
                // read as 42.
                designBuffer = 0;
            } else if (command_insert(current, designBuffer, designType)) {
                finish();
            } else {
                console_print(stderr, "Unable to insert a cell : no link in successor slot %d.\n", designBuffer);
                // Only the slot is typed again; phase 1 and the chosen type remain.
                designBuffer = 0;
            }
            break;
        case design_mode::none: break;
    }
}

}  // namespace

// Such a cell stays parked at least until the next press, so it can still
// be asked.
void forget_gone_parent() {
    if (unlinkParent && !on_board(unlinkParent)) {
        unlinkParent = nullptr;
        // Only unlinking steps back: designPhase is shared, and an insert in phase 1 would
        // otherwise lose its type because of a parent left from an earlier unlink.
        if (designMode == design_mode::unlink) designPhase = 0;
    }
}

cell* design_pending() {
    forget_gone_parent();
    return unlinkParent;
}

void reset_design() {
    finish();
    designType = 0;
    unlinkParent = nullptr;
    // Keeps the next arrow press from joining an undo entry made before the reset.
    lastMoved = nullptr;
    findSearched = false;
}

bool design_unlink(cell* parent, cell* child) {
    if (command_unlink(parent, child)) return true;
    console_print(stderr, "Unable to unlink cells : the parent has no link to this cell.\n");
    return false;
}

void end_arrow_run() { lastMoved = nullptr; }

design_press design_key(SDL_Keycode sym, uint16_t mod, bool other_mode) {
    // Runs before Space can reach confirm, so phase 1 never unlinks from a forgotten parent.
    forget_gone_parent();
    const bool is_arrow = sym == SDLK_UP || sym == SDLK_DOWN || sym == SDLK_LEFT || sym == SDLK_RIGHT;
    if (!is_arrow) lastMoved = nullptr;
    switch (sym) {
        case SDLK_UP: arrow(0, -grid_step); return design_press::taken;
        case SDLK_DOWN: arrow(0, grid_step); return design_press::taken;
        case SDLK_LEFT: arrow(-grid_step, 0); return design_press::taken;
        case SDLK_RIGHT: arrow(grid_step, 0); return design_press::taken;
        case SDLK_o: command_toggle_star(current); return design_press::taken;
        case SDLK_u:
            // While adding or linking, the press is still reported as taken, so the editor does
            // not act on it either.
            if (!other_mode) begin(design_mode::unlink, "now unlinking...");
            return design_press::taken;
        case SDLK_t:
            if (!other_mode) begin(design_mode::set_type, "now setting type...");
            return design_press::taken;
        case SDLK_g:
            if (!other_mode) begin(design_mode::go_to, "now going to a line...");
            return design_press::taken;
        case SDLK_f:
            if (!other_mode) begin(design_mode::find, "now finding...");
            return design_press::taken;
        case SDLK_i:
            if (!other_mode) begin(design_mode::insert, "now inserting...");
            return design_press::taken;
        default: break;
    }
    if (designMode == design_mode::none) return design_press::not_mine;
    switch (sym) {
        case SDLK_p:
        case SDLK_l: return design_press::taken;  // refused while a designer mode is active
        case SDLK_TAB:
            finish();
            return design_press::cancelled;
        case SDLK_SPACE: confirm(); return design_press::taken;
        case SDLK_BACKSPACE:
            if (!typing()) return design_press::not_mine;
            // Drops the last digit: 57 becomes 5, then 0, where it stays.
            designBuffer /= 10;
            return design_press::taken;
        case SDLK_z:
        case SDLK_y:
            // Undo and redo cancel the mode first, as they do adding.
            if (mod & KMOD_CTRL) finish();
            return design_press::not_mine;
        default: break;
    }
    // SDL's codes for 0 to 9 are consecutive, so the subtraction below gives the digit; keypad
    // digits have other codes and do not match.
    if (typing() && sym >= SDLK_0 && sym <= SDLK_9) {
        push_digit(static_cast<int32_t>(sym - SDLK_0));
        return design_press::taken;
    }
    return design_press::not_mine;
}

}  // namespace tw
