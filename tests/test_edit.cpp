// Editor: key commands and modes through SDL's event queue, and the mode
// overlays on the software renderer.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "board.hpp"
#include "glyphs.hpp"
#include "editor.hpp"
#include "keys.hpp"
#include "overlays.hpp"
#include "render_support.hpp"
#include "edit_support.hpp"
#include "support.hpp"

using namespace tw;
using tw::test::Canvas;
using tw::test::fresh_board;
using tw::test::owned;
using tw::test::push_key;
using tw::test::queued;
using tw::test::reset_editor;
using tw::test::glyph_color;
using tw::test::Rgb;
using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

namespace {

// Registered from a namespace-scope initializer, so the environment is in place before main
// reaches RUN_ALL_TESTS. GoogleTest takes ownership of the object and deletes it; the pointer is
// kept just to give the call a place to run.
const auto* const sdl_env = ::testing::AddGlobalTestEnvironment(new tw::test::SdlEnvironment);

// A null cell gives 0, so a lost focus shows up as a wrong number instead of crashing the
// comparison. The expected focus numbers in the table start at 1, so 0 matches none of them.
int uid_of(const cell* c) { return c ? c->unique_id : 0; }

// Every cell by number: "uid(x,y)type", "*" when a star is allowed, then
// ">" successor slots and "<" predecessor slots ("-" for a hole, trailing
// holes left out).
std::string describe_board() {
    // Sorting a copy leaves board_cells as the editor ordered it. The text then depends on the
    // cells' numbers and not on their place in the list, so a cell that undo puts back elsewhere
    // in the list still compares equal.
    std::vector<cell*> cells = board_cells;
    std::sort(cells.begin(), cells.end(), [](cell* a, cell* b) { return a->unique_id < b->unique_id; });
    std::ostringstream os;
    // The accessor returns a reference to the numbered slot, so the same code prints successors
    // and predecessors. The first pass finds the highest filled slot and the second prints up to
    // there: a cell with just slot 2 filled by cell 3 reads ">-,3".
    auto slots = [&os](cell* c, char mark, cell*& (*slot)(cell*, int)) {
        int last = 0;
        for (int k = 1; k <= 4; k++)
            if (slot(c, k)) last = k;
        // A cell without links on this side gets no mark at all, which is why a lone start cell
        // reads "1(0,0)0".
        if (last == 0) return;
        os << mark;
        // Ownership is checked before the number is read, because a link to a cell that has left
        // the board may point at freed memory. Such a link prints as "dangling" and fails the
        // comparison.
        for (int k = 1; k <= last; k++) {
            if (k > 1) os << ',';
            if (slot(c, k))
                os << (owned(slot(c, k)) ? std::to_string(slot(c, k)->unique_id) : "dangling");
            else
                os << '-';
        }
    };
    for (size_t i = 0; i < cells.size(); i++) {
        cell* c = cells[i];
        if (i) os << ' ';
        // The type is printed as a plain number so that values outside the named types, such as
        // the 12 and -3 set by start_type, can be compared too.
        os << c->unique_id << '(' << c->coord_x << ',' << c->coord_y << ')' << int(c->type);
        if (c->star_allowed) os << '*';
        slots(c, '>', next_slot);
        slots(c, '<', prev_slot);
    }
    return os.str();
}

// "idle|add|link/phase buf= t= d= par=", then " armed" / " cool", then "z=".
std::string describe_mode() {
    std::ostringstream os;
    // Both modes at once get a text of their own. No expected string contains "add+link", so that
    // state fails a case instead of passing for one of the two modes.
    os << (isAdding && isLinking ? "add+link" : isAdding ? "add" : isLinking ? "link" : "idle") << '/' << phase
       << " buf=" << editBuffer << " t=" << editCellType << " d=" << editDirection << " par=";
    // The linking parent outlives the mode: after a completed link the table still expects par=1
    // or the like. It can therefore be stale when the cell is removed, so ownership is tested
    // before unique_id is read.
    if (!par)
        os << '-';
    else if (owned(par))
        os << par->unique_id;
    else
        os << "dangling";
    // The flags are added only when set. One press of r is expected to give " armed cool", the
    // next other key leaves " armed", and one more key clears both, so these words show how far
    // the confirmation has run down.
    if (confirmRemove) os << " armed";
    if (cooldownRemove) os << " cool";
    os << " z=" << zoom_factor;
    return os.str();
}

// Turns a script name into an SDL key code. Multi-character names must be in the table; an
// unlisted one fails the test, so a typing error in a script cannot pass as a key without a
// command.
SDL_Keycode key_code(const std::string& name) {
    static const std::vector<std::pair<std::string, SDL_Keycode>> named = {
        {"Space", SDLK_SPACE}, {"Tab", SDLK_TAB},     {"BS", SDLK_BACKSPACE}, {"F2", SDLK_F2},
        {"F3", SDLK_F3},       {"Shift", SDLK_LSHIFT}, {"Esc", SDLK_ESCAPE},   {"Ret", SDLK_RETURN},
        {"Right", SDLK_RIGHT}, {"KP0", SDLK_KP_0},    {"KP1", SDLK_KP_1},     {"KP5", SDLK_KP_5},
        {"Home", SDLK_HOME},
    };
    for (auto& [n, k] : named)
        if (n == name) return k;
    // SDL's codes for unshifted letters and digits equal their ASCII values, so the character
    // itself is the code. Capitals are left out because Shift is written as a separate prefix.
    if (name.size() == 1 && ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= '0' && name[0] <= '9')))
        return name[0];
    // This has to be the non-fatal form, since GoogleTest's fatal assertions work only in
    // functions returning void. The script goes on with SDLK_UNKNOWN and the test is already
    // marked as failed.
    ADD_FAILURE() << "unknown key name " << name;
    return SDLK_UNKNOWN;
}

// Plays a key script through SDL's queue. Tokens are key names; "K*N" is N
// presses, "K+" an auto-repeat press, "S-K" K with Shift held, "C-K" with
// Ctrl, "CS-K" with both, "^K" the key being released, "QUIT" a window-close request, and "|" ends a frame (the
// queue is drained there and at the end).
void play(const std::string& script, bool* finished) {
    // Stands for the key handling of one frame. The same finished pointer goes into each drain, so
    // a quit in an early frame can still be seen after the later ones.
    auto drain = [&] {
        playerEditActions(finished);
        EXPECT_EQ(queued(), 0) << "the drain left events in the queue";
    };
    std::istringstream in(script);
    std::string tok;
    while (in >> tok) {
        // Without this token a whole script is queued first and handled in a single call.
        // Splitting it checks that mode and buffer survive from one call to the next.
        if (tok == "|") {
            drain();
            continue;
        }
        // The close request goes into the queue between the key presses around it, so its effect
        // on a pending confirmation is tested in the right order.
        if (tok == "QUIT") {
            SDL_Event ev{};
            ev.type = SDL_QUIT;
            SDL_PushEvent(&ev);
            continue;
        }
        // The count is cut off first so that the repeat mark becomes the last character: "r+*5"
        // gives times = 5 and "r+", which then becomes five auto-repeat presses of r. The test for
        // a position above 0 keeps a token that starts with a star whole.
        int times = 1;
        if (auto star = tok.find('*'); star != std::string::npos && star > 0) {
            times = std::stoi(tok.substr(star + 1));
            tok = tok.substr(0, star);
        }
        Uint32 type = SDL_KEYDOWN;
        bool repeat = false;
        Uint16 mod = KMOD_NONE;
        // The release mark is taken off before the modifier prefixes are looked at, so it has to
        // come first in a token. The length test leaves a lone "^" to key_code, which reports it
        // as unknown.
        if (tok.size() > 1 && tok[0] == '^') {
            type = SDL_KEYUP;
            tok = tok.substr(1);
        }
        // Calling rfind with position 0 tests just the start of the token. Between them the three
        // prefixes use the left and the right key of both Ctrl and Shift, so a handler that looked
        // at one side alone would fail some script.
        if (tok.size() > 3 && tok.rfind("CS-", 0) == 0) {
            mod = KMOD_LCTRL | KMOD_RSHIFT;
            tok = tok.substr(3);
        } else if (tok.size() > 2 && tok.rfind("C-", 0) == 0) {
            mod = KMOD_RCTRL;
            tok = tok.substr(2);
        } else if (tok.size() > 2 && tok.rfind("S-", 0) == 0) {
            mod = KMOD_LSHIFT;
            tok = tok.substr(2);
        }
        // A trailing plus sets SDL's repeat flag, as a held key does. The table expects a repeat
        // to count as a press: "r r+" removes a cell just as "r r" does.
        if (tok.size() > 1 && tok.back() == '+') {
            repeat = true;
            tok.pop_back();
        }
        SDL_Keycode sym = key_code(tok);
        // The copies differ in nothing, so "F2*21" stands for 21 separate presses, and "r+*5" for
        // five that are marked as repeats.
        for (int i = 0; i < times; i++) push_key(type, sym, repeat, mod);
    }
    // This last drain also runs for an empty script, so the empty key string of the idle overlay
    // case still makes one pass over an empty queue.
    drain();
}

// Boards to start from.
using Setup = std::function<void()>;

// Leaves the fresh board as it is: the start cell alone, number 1 at (0,0), with the focus on it.
void none() {}

// start -> 2 BLUE (100,0) -> 3 RED (200,0), focus on 3.
void chain() {
    // The first call fills start->next_1, which the second call then uses as its parent, so the
    // order matters. The focus moves to the end of the chain, where a removal has a predecessor to
    // fall back to.
    append_cell_orthogonal(BLUE, 'e', start);
    append_cell_orthogonal(RED, 'e', start->next_1);
    current = start->next_1->next_1;
}

// start with EVENT successors 2..5 east, north, west, south; cell 6 at
// (200,0) has them as predecessors 1..4. Focus on 6.
void join() {
    // The order of the directions decides numbers and slots: east becomes cell 2 in next_1, north
    // 3 in next_2, west 4 in next_3 and south 5 in next_4. Adding one in between would shift the
    // numbers in the cases that use this board.
    for (char d : {'e', 'n', 'w', 's'}) append_cell_orthogonal(EVENT, d, start);
    append_cell_orthogonal(EVENT, 'e', start->next_1);
    cell* x = start->next_1->next_1;
    // Cell 6 already has cell 2 as its first predecessor from being appended to it. These links
    // fill slots 2 to 4 in order, so the keys 0, 9, 8 and 7 lead to cells 2, 3, 4 and 5. Start and
    // cell 6 are now full on facing sides, which the refused link case needs.
    link_cells(start->next_2, x);
    link_cells(start->next_3, x);
    link_cells(start->next_4, x);
    current = x;
}

// The number is captured by value because the setup runs long after the table was built. It is
// written straight into the cell, past the key commands, which is how a type like INT32_MAX gets
// onto the board.
Setup start_type(int32_t t) {
    return [t] { start->type = static_cast<CELLTYPE>(t); };
}

// Board, editor state and event queue are shared by the whole process. The fixture resets them
// before a test, and resets the board and the editor again afterwards so that nothing leaks into
// the other suites.
class Editor : public ::testing::Test {
  protected:
    void SetUp() override {
        // Events left by an earlier test or sent by the window system would otherwise be read as
        // the first keys of this one.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        fresh_board();
        reset_editor();
    }
    void TearDown() override {
        reset_editor();
        fresh_board();
    }
};

// One row of the table: build a board with setup, play keys, then compare the final state with the
// other fields. Setup runs before the board is recorded, so "=" means equal to what setup built,
// not to a fresh board.
struct KeyCase {
    const char* name;
    Setup setup;
    const char* keys;
    // An owning string, since idle() builds its text while the table is initialized. The
    // neighbouring fields can stay plain pointers because the rows give them string literals.
    std::string mode;
    int focus;           // unique_id of the focused cell
    const char* board;   // "=" for unchanged by the keys
    const char* out;     // standard output
    const char* err;     // standard error
    bool finished;
};

const char* const kChain = "1(0,0)0>2 2(100,0)1*>3<1 3(200,0)2<2";
// The start cell has no predecessor here, so the redirect's complaint comes first.
const char* const kNoStart =
    "Unable to redirect cell : no parent.\nUnable to remove cell : the start cell cannot be removed.\n";
// The line is expected once for each accepted p: choosing the type again in phase 1 prints it a
// second time, while a p refused during linking prints nothing.
const char* const kAdd = "now adding...\n";
const char* const kLink = "now linking...\n";

// Mode strings, from describe_mode(). Most cases leave type, direction, zoom
// and the parent as they started.
std::string idle(int buf = 0) { return "idle/0 buf=" + std::to_string(buf) + " t=0 d=0 par=- z=200"; }

// Numbers are reduced when Space takes them: 14 mod 11 is type 3 and 6 mod 4 is direction 2, so
// the cell lands at (0,100). INT32_MAX gives type 1 and direction 3. A digit counts only if the
// new value fits: 214748364 followed by 8 would be 2147483648, one too many, so the buffer stays.
// Twelve nines stop at nine digits; Backspace leaves 99999999, and a 1 then makes 999999991.
const std::vector<KeyCase> kKeyCases = {
    // Adding: type then direction, each a number and Space.
    {"typical edit adds EVENT east", none, "p 3 Space 1 Space", "idle/0 buf=0 t=3 d=1 par=- z=200", 1,
     "1(0,0)0>2 2(100,0)3<1", kAdd, "", false},
    {"type 14 mod 11 is EVENT, direction 6 mod 4 is north", none, "p 1 4 Space 6 Space",
     "idle/0 buf=0 t=3 d=2 par=- z=200", 1, "1(0,0)0>2 2(0,100)3<1", kAdd, "", false},
    {"type 11 is START, direction 0 is south", none, "p 1 1 Space 0 Space", "idle/0 buf=0 t=0 d=0 par=- z=200", 1,
     "1(0,0)0>2 2(0,-100)0<1", kAdd, "", false},
    {"BLUE west allows a star", none, "p 1 Space 3 Space", "idle/0 buf=0 t=1 d=3 par=- z=200", 1,
     "1(0,0)0>2 2(-100,0)1*<1", kAdd, "", false},
    {"Space after the type clears the buffer", none, "p 7 Space", "add/1 buf=0 t=7 d=0 par=- z=200", 1, "=", kAdd,
     "", false},
    {"Shift is ignored", none, "S-p S-1 Space S-1 Space", "idle/0 buf=0 t=1 d=1 par=- z=200", 1,
     "1(0,0)0>2 2(100,0)1*<1", kAdd, "", false},
    {"two adds take slots 1 and 2", none, "p Space 1 Space p 2 Space 2 Space", "idle/0 buf=0 t=2 d=2 par=- z=200",
     1, "1(0,0)0>2,3 2(100,0)0<1 3(0,100)2<1", "now adding...\nnow adding...\n", "", false},
    {"Backspace on 305 gives 30", none, "p 3 0 5 BS", "add/0 buf=30 t=0 d=0 par=- z=200", 1, "=", kAdd, "", false},
    {"Backspace on 305 twice gives 3", none, "p 3 0 5 BS BS", "add/0 buf=3 t=0 d=0 par=- z=200", 1, "=", kAdd, "",
     false},
    {"Backspace on 305 three and four times gives 0", none, "p 3 0 5 BS*4", "add/0 buf=0 t=0 d=0 par=- z=200", 1,
     "=", kAdd, "", false},
    {"buffer kept across Tab and outside adding", none, "p 4 2 Tab BS 5 p", "add/0 buf=42 t=0 d=0 par=- z=200", 1,
     "=", "now adding...\nnow adding...\n", "", false},
    {"Tab keeps the phase and the buffer", none, "p 3 Space 1 Tab", "idle/1 buf=1 t=3 d=0 par=- z=200", 1,
     "=", kAdd, "", false},
    {"p in phase 1 chooses the type again", none, "p 3 Space p", "add/0 buf=0 t=3 d=0 par=- z=200", 1, "=",
     "now adding...\nnow adding...\n", "", false},
    {"digits never move the focus while adding", join, "p 0 9 8 7 1", "add/0 buf=9871 t=0 d=0 par=- z=200", 6,
     "=", kAdd, "", false},
    {"keypad digits do nothing while adding", none, "p KP1 KP5 KP0", "add/0 buf=0 t=0 d=0 par=- z=200", 1, "=",
     kAdd, "", false},
    {"adding hangs the new cell on the focus", chain, "p 4 Space 2 Space", "idle/0 buf=0 t=4 d=2 par=- z=200", 3,
     "1(0,0)0>2 2(100,0)1*>3<1 3(200,0)2>4<2 4(200,100)4<3", kAdd, "", false},

    // editBuffer stays within 0..INT32_MAX.
    {"buffer reaches INT32_MAX", none, "p 2 1 4 7 4 8 3 6 4 7", "add/0 buf=2147483647 t=0 d=0 par=- z=200", 1, "=",
     kAdd, "", false},
    {"a digit past INT32_MAX is ignored", none, "p 2 1 4 7 4 8 3 6 4 8", "add/0 buf=214748364 t=0 d=0 par=- z=200",
     1, "=", kAdd, "", false},
    {"ten nines keep nine", none, "p 9*12", "add/0 buf=999999999 t=0 d=0 par=- z=200", 1, "=", kAdd, "", false},
    {"after Backspace digits are taken again", none, "p 9*12 BS 1", "add/0 buf=999999991 t=0 d=0 par=- z=200", 1,
     "=", kAdd, "", false},
    {"INT32_MAX as type and direction: BLUE, west", none,
     "p 2 1 4 7 4 8 3 6 4 7 Space 2 1 4 7 4 8 3 6 4 7 9 Space", "idle/0 buf=0 t=1 d=3 par=- z=200", 1,
     "1(0,0)0>2 2(-100,0)1*<1", kAdd, "", false},

    // Focus keys.
    {"0 follows prev_1", join, "0", idle(), 2, "=", "", "", false},
    {"9 follows prev_2", join, "9", idle(), 3, "=", "", "", false},
    {"8 follows prev_3", join, "8", idle(), 4, "=", "", "", false},
    {"7 follows prev_4", join, "7", idle(), 5, "=", "", "", false},
    {"1 follows next_1", join, "0 0 1", idle(), 2, "=", "", "", false},
    {"2 follows next_2", join, "0 0 2", idle(), 3, "=", "", "", false},
    {"3 follows next_3", join, "0 0 3", idle(), 4, "=", "", "", false},
    {"4 follows next_4", join, "0 0 4", idle(), 5, "=", "", "", false},
    {"empty slots and 5, 6 leave the focus", join, "9 2 3 4 5 6 7 8 9", idle(), 3, "=", "", "", false},
    {"start has no predecessor", join, "0 0 0 9 8 7", idle(), 1, "=", "", "", false},
    {"keypad digits do not move", chain, "KP0", idle(), 3, "=", "", "", false},
    {"Shift 0 still moves", chain, "S-0", idle(), 2, "=", "", "", false},

    // "e" cycles the focused cell's type.
    {"e on start gives BLUE, star unchanged", none, "e", idle(), 1, "1(0,0)1", "", "", false},
    {"e eleven times comes round", none, "e*11", idle(), 1, "1(0,0)0", "", "", false},
    {"e keeps a BLUE cell's star", chain, "0 e", idle(), 2, "1(0,0)0>2 2(100,0)2*>3<1 3(200,0)2<2", "", "", false},
    {"e from ITEM_SHOP wraps to START", start_type(10), "e", idle(), 1, "1(0,0)0", "", "", false},
    {"e on 12 gives 2", start_type(12), "e", idle(), 1, "1(0,0)2", "", "", false},
    {"e on -3 rises by one", start_type(-3), "e", idle(), 1, "1(0,0)-2", "", "", false},
    {"e on -3 three times reaches 0", start_type(-3), "e e e", idle(), 1, "1(0,0)0", "", "", false},
    {"e on INT32_MAX does not overflow", start_type(INT32_MAX), "e", idle(), 1, "1(0,0)2", "", "", false},
    {"e works while adding", none, "p 5 e", "add/0 buf=5 t=0 d=0 par=- z=200", 1, "1(0,0)1", kAdd, "", false},

    // Linking: parent, Space, child, Space.
    {"l Space Space stays in choose child", none, "l Space Space", "link/1 buf=0 t=0 d=0 par=1 z=200", 1, "=", kLink,
     "", false},
    {"linking a parent to its first successor again", chain, "0 0 l Space Space 1 Space",
     "idle/0 buf=0 t=0 d=0 par=1 z=200", 2, "1(0,0)0>2,2 2(100,0)1*>3<1,1 3(200,0)2<2", kLink, "", false},
    {"linking back to the start", chain, "l Space 0 0 Space", "idle/0 buf=0 t=0 d=0 par=3 z=200", 1,
     "1(0,0)0>2<3 2(100,0)1*>3<1 3(200,0)2>1<2", kLink, "", false},
    {"p is refused while linking", none, "l p", "link/0 buf=0 t=0 d=0 par=- z=200", 1, "=", kLink, "", false},
    {"l is refused while adding", none, "p l", "add/0 buf=0 t=0 d=0 par=- z=200", 1, "=", kAdd, "", false},
    {"l in choose child goes back to choose parent", none, "l Space l", "link/0 buf=0 t=0 d=0 par=1 z=200", 1, "=",
     "now linking...\nnow linking...\n", "", false},
    {"Tab cancels linking and keeps the phase", none, "l Space Tab", "idle/1 buf=0 t=0 d=0 par=1 z=200", 1, "=",
     kLink, "", false},

    // A removed linking parent is never used: linking goes back to choosing.
    {"removing the parent returns to choose parent", chain, "l Space r r", "link/0 buf=0 t=0 d=0 par=- z=200", 2,
     "1(0,0)0>2 2(100,0)1*<1", kLink, "", false},
    {"after a removed parent Space picks a new one", chain, "l Space r r Space", "link/1 buf=0 t=0 d=0 par=2 z=200",
     2, "1(0,0)0>2 2(100,0)1*<1", kLink, "", false},
    {"after a removed parent the next link is sound", chain, "l Space r r Space 0 Space",
     "idle/0 buf=0 t=0 d=0 par=2 z=200", 1, "1(0,0)0>2<2 2(100,0)1*>1<1", kLink, "", false},
    {"removing another cell keeps the parent", chain, "0 l Space 1 r r Space", "link/1 buf=0 t=0 d=0 par=2 z=200", 2,
     "1(0,0)0>2 2(100,0)1*<1", kLink, "", false},
    {"a refused removal keeps the parent", none, "l Space r r", "link/1 buf=0 t=0 d=0 par=1 z=200", 1, "=", kLink,
     kNoStart, false},
    {"removing the last link's parent forgets it", chain, "0 l Space 1 Space 0 r r", idle(), 1,
     "1(0,0)0 3(200,0)2", kLink, "", false},

    // Removal confirmation.
    {"r arms", chain, "r", "idle/0 buf=0 t=0 d=0 par=- armed cool z=200", 3, "=", "", "", false},
    {"r r removes, focus to the predecessor", chain, "r r", idle(), 2, "1(0,0)0>2 2(100,0)1*<1", "", "", false},
    {"r and another key keeps it armed", chain, "r x", "idle/0 buf=0 t=0 d=0 par=- armed z=200", 3, "=", "", "",
     false},
    {"r and two other keys disarm", chain, "r x Home", idle(), 3, "=", "", "", false},
    {"r x r arms again", chain, "r x r", "idle/0 buf=0 t=0 d=0 par=- armed cool z=200", 3, "=", "", "", false},
    {"r Shift r arms again", chain, "r Shift r", "idle/0 buf=0 t=0 d=0 par=- armed cool z=200", 3, "=", "", "",
     false},
    {"r Esc r, r Ret r arm again", chain, "r Esc r Ret r", "idle/0 buf=0 t=0 d=0 par=- armed cool z=200", 3, "=", "",
     "", false},
    {"a key release is not a press", chain, "r ^r r ^r", idle(), 2, "1(0,0)0>2 2(100,0)1*<1", "", "", false},
    {"a close request is not a press", chain, "r QUIT r", idle(), 2, "1(0,0)0>2 2(100,0)1*<1", "", "", false},
    {"holding r removes every second repeat", chain, "r r+ r+ r+", idle(), 1, "1(0,0)0", "", "", false},
    {"holding r arms after the removals", chain, "r r+ r+ r+ r+", "idle/0 buf=0 t=0 d=0 par=- armed cool z=200", 1,
     "1(0,0)0", "", "", false},
    {"holding r stops at the start cell", chain, "r r+*5", idle(), 1, "1(0,0)0", "", kNoStart, false},
    {"r r on the start cell is refused", none, "r r", idle(), 1, "=", "", kNoStart, false},
    {"r r while adding removes and keeps adding", chain, "p r r", "add/0 buf=0 t=0 d=0 par=- z=200", 2,
     "1(0,0)0>2 2(100,0)1*<1", kAdd, "", false},

    // Tab: cancel, else quit; later keys are still applied.
    {"Tab quits when idle", none, "Tab", idle(), 1, "=", "", "", true},
    {"Tab cancels adding", none, "p Tab", idle(), 1, "=", kAdd, "", false},
    {"holding Tab cancels, then quits", none, "p Tab Tab+", idle(), 1, "=", kAdd, "", true},
    {"r Tab disarms", chain, "r Tab", idle(), 3, "=", "", "", false},
    {"r x Tab quits", chain, "r x Tab", idle(), 3, "=", "", "", true},
    {"Tab cancels armed linking in one press", none, "l r Tab", "idle/0 buf=0 t=0 d=0 par=- z=200", 1, "=", kLink, "",
     false},
    {"keys behind a quitting Tab are applied", none, "Tab p 3 Space 1 Space F2", "idle/0 buf=0 t=3 d=1 par=- z=250",
     1, "1(0,0)0>2 2(100,0)3<1", kAdd, "", true},
    {"one key per frame acts the same", none, "p | 3 | Space | 1 | Space", "idle/0 buf=0 t=3 d=1 par=- z=200", 1,
     "1(0,0)0>2 2(100,0)3<1", kAdd, "", false},

    // Zoom: 50..1250 in steps of 50, in every mode.
    {"F2 twenty times", none, "F2*20", "idle/0 buf=0 t=0 d=0 par=- z=1200", 1, "=", "", "", false},
    {"F2 reaches 1250 on the 21st press", none, "F2*21", "idle/0 buf=0 t=0 d=0 par=- z=1250", 1, "=", "", "", false},
    {"F2 stays at 1250", none, "F2*25", "idle/0 buf=0 t=0 d=0 par=- z=1250", 1, "=", "", "", false},
    {"F3 stops at 50", none, "F3*4", "idle/0 buf=0 t=0 d=0 par=- z=50", 1, "=", "", "", false},
    {"F2 from 50", none, "F3*4 F2", "idle/0 buf=0 t=0 d=0 par=- z=100", 1, "=", "", "", false},
    {"zoom works while adding", none, "p F2 F2 F3", "add/0 buf=0 t=0 d=0 par=- z=250", 1, "=", kAdd, "", false},

    // Keys without a command.
    {"other keys do nothing", chain, "a z Home Esc Ret KP1 5 6", idle(), 3, "=", "", "", false},
    {"plain z and y do nothing", chain, "p Space 1 Space z y S-z S-y", "idle/0 buf=0 t=0 d=1 par=- z=200", 3,
     "1(0,0)0>2 2(100,0)1*>3<1 3(200,0)2>4<2 4(300,0)0<3", kAdd, "", false},
    {"Ctrl leaves the other keys as they are", chain, "C-p C-1 Space C-1 Space C-e C-0", "idle/0 buf=0 t=1 d=1 par=- z=200",
     2, "1(0,0)0>2 2(100,0)1*>3<1 3(200,0)3>4<2 4(300,0)1*<3", kAdd, "", false},

    // Undo and redo: Ctrl+Z, Ctrl+Y, Ctrl+Shift+Z, one line each.
    {"undo an add", chain, "p 4 Space 1 Space C-z", "idle/0 buf=0 t=4 d=1 par=- z=200", 3, "=",
     "now adding...\nundo: add cell\n", "", false},
    {"redo an add with Ctrl+Y and with Ctrl+Shift+Z", chain, "p 4 Space 1 Space C-z C-y C-z CS-z",
     "idle/0 buf=0 t=4 d=1 par=- z=200", 3, "1(0,0)0>2 2(100,0)1*>3<1 3(200,0)2>4<2 4(300,0)4<3",
     "now adding...\nundo: add cell\nredo: add cell\nundo: add cell\nredo: add cell\n", "", false},
    {"undo a removal puts the focus back on the cell", chain, "r r C-z", idle(), 3, "=", "undo: remove cell\n", "",
     false},
    {"redo a removal moves the focus on again", chain, "r r C-z 0 0 C-y", idle(), 2, "1(0,0)0>2 2(100,0)1*<1",
     "undo: remove cell\nredo: remove cell\n", "", false},
    {"undo a type change and a link", chain, "e l Space 0 0 Space C-z C-z", "idle/0 buf=0 t=0 d=0 par=3 z=200", 3, "=",
     "now linking...\nundo: link cells\nundo: change type\n", "", false},
    {"nothing to undo or redo", chain, "C-z C-y CS-z", idle(), 3, "=",
     "nothing to undo\nnothing to redo\nnothing to redo\n", "", false},
    {"undo past the beginning", none, "e e C-z*3 C-y*3", idle(), 1, "1(0,0)2",
     "undo: change type\nundo: change type\nnothing to undo\nredo: change type\nredo: change type\n"
     "nothing to redo\n",
     "", false},
    {"a new change drops what could be redone", chain, "e e C-z e C-y", idle(), 3,
     "1(0,0)0>2 2(100,0)1*>3<1 3(200,0)4<2", "undo: change type\nnothing to redo\n", "", false},
    {"a refused removal is not undone", none, "r r C-z", idle(), 1, "=", "nothing to undo\n", kNoStart, false},
    {"a link between full ends records nothing", join, "0 0 l Space 1 1 Space C-z", "idle/0 buf=0 t=0 d=0 par=1 z=200",
     6, "=", "now linking...\nnothing to undo\n",
     "Unable to link cell : parent is at full capacity.\nUnable to link cell : child is at full capacity.\n", false},
    {"undo cancels adding, as Tab would", chain, "e p 3 Space C-z", "idle/1 buf=0 t=3 d=0 par=- z=200", 3, "=",
     "now adding...\nundo: change type\n", "", false},
    {"redo cancels linking", chain, "e C-z l Space CS-z", "idle/1 buf=0 t=0 d=0 par=3 z=200", 3,
     "1(0,0)0>2 2(100,0)1*>3<1 3(200,0)3<2", "undo: change type\nnow linking...\nredo: change type\n", "", false},
    {"undo with nothing to undo still cancels the mode", none, "p C-z", idle(), 1, "=",
     "now adding...\nnothing to undo\n", "", false},
    {"an undo that takes the linking parent off the board forgets it", chain,
     "p Space 1 Space 1 l Space C-z", "idle/1 buf=0 t=0 d=1 par=- z=200", 3, "=",
     "now adding...\nnow linking...\nundo: add cell\n", "", false},
    {"a redo that removes the linking parent forgets it", chain, "r r C-z l Space C-y", "idle/1 buf=0 t=0 d=0 par=- z=200",
     2, "1(0,0)0>2 2(100,0)1*<1", "undo: remove cell\nnow linking...\nredo: remove cell\n", "", false},
    {"an undo counts as a press for the removal", chain, "e r C-z r", "idle/0 buf=0 t=0 d=0 par=- armed cool z=200", 3,
     "=", "undo: change type\n", "", false},
};

// The rows share one test and use non-fatal checks, so a failing row does not hide those after it.
// The trace adds the row's name and keys to its failures.
TEST_F(Editor, KeySequences) {
    for (const KeyCase& c : kKeyCases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.keys);
        // SetUp runs once for the test, not once for a row, so the loop repeats the reset. Without
        // it a row would inherit the cells, undo history or mode of the one before.
        fresh_board();
        reset_editor();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        c.setup();
        // Recorded after setup and before the first key, which makes it the reference for rows
        // whose board is "=".
        const std::string before = describe_board();
        bool finished = false;
        // Capturing starts after setup, so nothing printed while the board is built counts against
        // the row; the expected texts hold the output of the keys alone.
        CaptureStdout();
        CaptureStderr();
        play(c.keys, &finished);
        // Both captures end before the first check. GoogleTest prints failures to standard output,
        // so a check made earlier would have its message swallowed by the capture.
        const std::string out = GetCapturedStdout();
        const std::string err = GetCapturedStderr();
        EXPECT_EQ(describe_mode(), c.mode);
        EXPECT_EQ(uid_of(current), c.focus);
        // Matching numbers do not prove that the pointers are good, so focus and start must also
        // be cells the board still owns after removals, undo and redo.
        EXPECT_TRUE(owned(current) && owned(start));
        EXPECT_EQ(describe_board(), std::string(c.board) == "=" ? before : std::string(c.board));
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(finished, c.finished);
    }
}

// The drain applies every queued press even when the editor quits in the
// middle, and does not reset the quit flag afterwards.
TEST_F(Editor, QuitFlagSurvivesLaterKeys) {
    bool finished = false;
    play("Tab", &finished);
    // Fatal on purpose: if Tab did not set the flag, the second script would say nothing about
    // whether the flag survives.
    ASSERT_TRUE(finished);
    // A second call with the same flag, so this covers a later frame, while the table row with
    // keys behind Tab covers the same queue. The new cell proves the keys were applied and not
    // dropped.
    play("p 1 Space 1 Space", &finished);
    EXPECT_TRUE(finished);
    EXPECT_EQ(describe_board(), "1(0,0)0>2 2(100,0)1*<1");
}

// ---- overlays -------------------------------------------------------------

struct Text {
    std::string s;
    // Top left corner of the first letter; the following letters are each 37 pixels further right.
    int x, y;
};

// A digit glyph of the number buffer. Its y is missing because the test draws the whole buffer at
// 150.
struct Digit {
    int d, x;
};

const std::vector<Text> kTypeMenu = {
    {"start", 975, 50},  {"blue", 1013, 100}, {"red", 1050, 150},  {"event", 975, 200},
    {"vs", 1088, 250},   {"bowser", 938, 300}, {"chance", 938, 350}, {"boo", 1050, 400},
    {"star", 1013, 450}, {"bank", 1013, 500}, {"shop", 1013, 550},
};
// The rows run clockwise from north and so do not follow the direction numbers, which in the key
// cases are 1 for east, 2 for north, 3 for west and 0 for south. The x values follow the same rule
// as in the type menu.
const std::vector<Text> kDirectionMenu = {
    {"north", 975, 50}, {"east", 1013, 100}, {"south", 975, 150}, {"west", 1013, 200}};

// The first list is taken by value and extended, so the shared menu constants stay unchanged. Its
// texts come before those of the second, and the expected picture is painted in that order.
std::vector<Text> with(std::vector<Text> a, const std::vector<Text>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Globals in one source file are initialized from top to bottom, so this must stay below
// kTypeMenu; above it, an empty menu would be copied. The same holds for the direction screen and
// its menu.
const std::vector<Text> kTypeScreen = with({{"add cell", 50, 750}, {"choose type", 50, 50}}, kTypeMenu);
const std::vector<Text> kDirectionScreen =
    with({{"add cell", 50, 750}, {"choose direction", 50, 50}}, kDirectionMenu);
// The two linking screens differ in one word of the prompt, which tells phase 0 from phase 1.
const std::vector<Text> kParentScreen = {{"link cells", 50, 750}, {"choose parent", 50, 50}};
const std::vector<Text> kChildScreen = {{"link cells", 50, 750}, {"choose child", 50, 50}};
const std::vector<Text> kRemoveScreen = {{"press r again to remove", 50, 750}};

// The pictures are given as positions and not as image files. Empty lists are a real expectation
// too: the whole frame must then stay black.
struct OverlayCase {
    const char* name;
    const char* keys;
    std::vector<Text> texts;
    std::vector<Digit> buffer;  // digit glyphs at y = 150
};

// Buffer digits start at x = 87 and advance by 37, so 305 puts its glyphs at 87, 124 and 161. An
// empty buffer is the number 0 and still shows one glyph. The cases that arm a removal inside a
// mode fix the priority: the mode's texts win over the removal prompt.
const std::vector<OverlayCase> kOverlayCases = {
    {"right after p the buffer shows 0", "p", kTypeScreen, {{0, 87}}},
    {"type entry 305", "p 3 0 5", kTypeScreen, {{3, 87}, {0, 124}, {5, 161}}},
    {"direction entry 42", "p 2 Space 4 2", kDirectionScreen, {{4, 87}, {2, 124}}},
    {"a number typed before Tab is shown again", "p 1 Tab p", kTypeScreen, {{1, 87}}},
    {"armed removal does not show while adding", "p r", kTypeScreen, {{0, 87}}},
    {"choose parent", "l", kParentScreen, {}},
    {"choose child", "l Space", kChildScreen, {}},
    {"armed removal does not show while linking", "l Space r", kChildScreen, {}},
    {"removal armed", "r", kRemoveScreen, {}},
    {"removal still armed after another key", "r x", kRemoveScreen, {}},
    {"removal disarmed after two keys", "r x x", {}, {}},
    {"nothing when idle", "", {}, {}},
    {"nothing after a cancel", "p 3 Tab", {}, {}},
    {"nothing after a completed add", "p Space 1 Space", {}, {}},
};

// The overlay code reads its glyphs from the globals digits and letters, which these tests replace
// with sets made by a canvas local to the test. The originals are put back in TearDown, which also
// runs after a fatal assertion has left the test early.
class Overlay : public Editor {
  protected:
    void SetUp() override {
        Editor::SetUp();
        saved_digits_ = digits;
        saved_letters_ = letters;
    }
    void TearDown() override {
        digits = saved_digits_;
        letters = saved_letters_;
        Editor::TearDown();
    }

  private:
    imgs saved_digits_{}, saved_letters_{};
};

// The tag goes both to solid_set, which makes the glyphs, and to glyph_color, which gives the
// expected colour, so the two calls must use the same one. It separates the two sets, where index
// 3 means digit 3 in one and the letter d in the other.
constexpr int kDigitTag = 0;
constexpr int kLetterTag = 1;
const Rgb kBlack = {0, 0, 0};

// The expected frame: every glyph cell painted, in drawing order, as a solid
// 37x52 block of its glyph's colour. Menu rows are 50 apart, so each row
// covers the lowest 2 pixel rows of the one above it.
class Expected {
  public:
    Expected() : px_(static_cast<size_t>(__width__ * __height__), kBlack) {}
    void glyph(Rgb c, int x, int y) {
        // The bounds are clipped to the window, so a glyph partly outside cannot write past the
        // pixel vector. The upper ends are exclusive: a glyph at (87,150) covers x 87 to 123 and y
        // 150 to 201.
        for (int yy = std::max(0, y); yy < std::min(__height__, y + 52); yy++)
            for (int xx = std::max(0, x); xx < std::min(__width__, x + 37); xx++) px_[idx(xx, yy)] = c;
    }
    void text(const Text& t) {
        // A space paints nothing but still takes up a place, because x comes from the index: in
        // "add cell" the c stands at 50 + 37 * 4 = 198. Letters are counted from 'a', so the texts
        // may hold nothing but lower-case letters and spaces.
        for (size_t k = 0; k < t.s.size(); k++)
            if (t.s[k] != ' ') glyph(glyph_color(kLetterTag, t.s[k] - 'a'), t.x + 37 * static_cast<int>(k), t.y);
    }
    // Compares every pixel; reports the count and the first few differences,
    // and hands the expected picture to the canvas for its failure dump.
    void check(Canvas& c) const {
        c.set_expected(px_);
        int bad = 0;
        for (int y = 0; y < __height__; y++)
            for (int x = 0; x < __width__; x++) {
                Rgb got = c.at(x, y);
                if (got == px_[idx(x, y)]) continue;
                // Counting goes on after the fifth report, so the final check gives the full
                // number of wrong pixels without flooding the log when a whole text is misplaced.
                if (++bad <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << "): expected " << px_[idx(x, y)] << ", got "
                                  << got;
            }
        EXPECT_EQ(bad, 0) << "pixels differing from the expected frame";
    }

  private:
    // Pixels are stored row by row. Painting and comparing both go through this function, so the
    // layout is set in one place.
    static size_t idx(int x, int y) { return static_cast<size_t>(y * __width__ + x); }
    std::vector<Rgb> px_;
};

TEST_F(Overlay, TextsMenusAndBufferPerMode) {
    for (const OverlayCase& oc : kOverlayCases) {
        SCOPED_TRACE(std::string(oc.name) + ": " + oc.keys);
        fresh_board();
        reset_editor();
        // A new canvas for each case, so that texts drawn for the previous mode cannot remain in
        // the picture. The two sets then get 10 and 26 glyphs, one for each digit and letter.
        Canvas canvas;
        digits = canvas.solid_set(10, kDigitTag);
        letters = canvas.solid_set(26, kLetterTag);
        bool finished = false;
        // The captured text is thrown away: this keeps mode messages such as "now adding..." out
        // of the test log, and their wording is checked by the key cases.
        CaptureStdout();
        play(oc.keys, &finished);
        GetCapturedStdout();

        // Drawn once, after the script has been handled, so the picture shows the final mode and
        // none of the steps before it.
        draw_overlays(canvas.renderer());

        Expected want;
        for (const Text& t : oc.texts) want.text(t);
        for (const Digit& d : oc.buffer) want.glyph(glyph_color(kDigitTag, d.d), d.x, 150);
        want.check(canvas);
        // The canvas ends with this pass of the loop, so the globals are emptied first and do not
        // refer to its glyph sets between two cases.
        digits = letters = imgs{0, nullptr};
    }
}

// One frame of the loop draws the overlay before it serves the keys, and the
// loop ends after the frame that quits. "r x" leaves the prompt showing
// while the next Tab, its confirmation already cleared, quits.
TEST_F(Overlay, FrameLoopDrawsOverlayAndEndsOnQuit) {
    Canvas canvas;
    digits = canvas.solid_set(10, kDigitTag);
    letters = canvas.solid_set(26, kLetterTag);
    bool finished = false;
    // The second key uses up the cooldown while the removal stays armed. Straight after r alone, a
    // Tab would just disarm and the loop below would not end.
    play("r x", &finished);
    ASSERT_TRUE(confirmRemove);
    // Queued directly and not through play(), which would drain it at once; edit_main has to find
    // it waiting in its first frame.
    push_key(SDL_KEYDOWN, SDLK_TAB, false, KMOD_NONE);
    edit_main(canvas.renderer());  // returns only once Tab has quit
    EXPECT_EQ(queued(), 0);
    EXPECT_FALSE(confirmRemove);
    // Samples the middle of a 37x52 glyph, 18 right of and 26 below its corner, to stay clear of
    // the edges. This is the first letter of the prompt "press r again to remove".
    EXPECT_EQ(canvas.at(50 + 18, 750 + 26), glyph_color(kLetterTag, 'p' - 'a'));
    // The prompt has 23 characters, so index 22 is its last letter, sampled at x = 50 + 814 + 18 =
    // 882. Finding both ends shows that the prompt was drawn in full length before Tab cleared it.
    EXPECT_EQ(canvas.at(50 + 37 * 22 + 18, 750 + 26), glyph_color(kLetterTag, 'e' - 'a'));
}

}  // namespace
