// Key storms: thousands of random presses from the whole command set go
// through SDL's queue and the real key handling, from a fresh board and from
// hostile level files. The board's invariants are checked after every key,
// every undo must give back the board as it was before the undone command
// and every redo the board as it was after it, every few keys the frame is
// drawn, and a file the storm saved must load back and save to the same
// bytes. The frame right after an undo or a redo shows the whole board.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "board.hpp"
#include "board_support.hpp"
#include "commands.hpp"
#include "designkeys.hpp"
#include "glyphs.hpp"
#include "editor.hpp"
#include "keys.hpp"
#include "history.hpp"
#include "level.hpp"
#include "parallel.hpp"
#include "render_support.hpp"
#include "edit_support.hpp"
#include "support.hpp"

using namespace tw;
using tw::test::Canvas;
using tw::test::fresh_board;
using tw::test::fresh_load_index;
using tw::test::owned;
using tw::test::push_key;
using tw::test::reset_editor;
using tw::test::snapshot_board;
using tw::test::read_file;
using tw::test::ScratchDir;
using tw::test::write_file;
using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

namespace {

const auto* const sdl_env = ::testing::AddGlobalTestEnvironment(new tw::test::SdlEnvironment);

struct Key {
    SDL_Keycode sym;
    int weight;
    const char* name;
    Uint16 mod = KMOD_NONE;  // held for this key; Shift is added at random to keys without any
};

constexpr Uint16 kCtrl = KMOD_LCTRL;
constexpr Uint16 kCtrlShift = KMOD_RCTRL | KMOD_LSHIFT;

// Every command key, weighted so that adds complete often enough for the
// board to grow, plus keys that have no command.
const std::vector<Key> kKeys = {
    {SDLK_0, 3, "0"},           {SDLK_1, 4, "1"},          {SDLK_2, 3, "2"},        {SDLK_3, 3, "3"},
    {SDLK_4, 2, "4"},           {SDLK_5, 2, "5"},          {SDLK_6, 2, "6"},        {SDLK_7, 2, "7"},
    {SDLK_8, 2, "8"},           {SDLK_9, 3, "9"},          {SDLK_SPACE, 9, "Space"}, {SDLK_p, 5, "p"},
    {SDLK_l, 3, "l"},           {SDLK_r, 5, "r"},          {SDLK_e, 2, "e"},        {SDLK_TAB, 3, "Tab"},
    {SDLK_BACKSPACE, 2, "BS"},  {SDLK_s, 1, "s"},          {SDLK_q, 1, "q"},        {SDLK_F2, 1, "F2"},
    {SDLK_F3, 1, "F3"},         {SDLK_LSHIFT, 1, "Shift"}, {SDLK_ESCAPE, 1, "Esc"}, {SDLK_RETURN, 1, "Ret"},
    {SDLK_KP_1, 1, "KP1"},      {SDLK_KP_0, 1, "KP0"},     {SDLK_RIGHT, 1, "Right"},
};

// Undo and redo, and keys that look like them, pressed between the keys
// above from a random stream of their own, so the command keys come in the
// same order with or without them.
const std::vector<Key> kHistoryKeys = {
    {SDLK_z, 6, "C-z", kCtrl}, {SDLK_y, 2, "C-y", kCtrl}, {SDLK_z, 2, "CS-z", kCtrlShift},
    {SDLK_z, 1, "z"},          {SDLK_y, 1, "y"},          {SDLK_s, 1, "C-s", kCtrl},
};

const Key& pick(const std::vector<Key>& keys, std::mt19937& g) {
    int total = 0;
    for (const Key& k : keys) total += k.weight;
    int at = static_cast<int>(g() % static_cast<uint32_t>(total));
    size_t ki = 0;
    while (at >= keys[ki].weight) at -= keys[ki++].weight;
    return keys[ki];
}

// A snapshot without the focus, which moves outside the history.
std::string without_focus(std::string snap) {
    size_t at = snap.find(" current=");
    return snap.erase(at, snap.find(' ', at + 1) - at);
}

// The designer's keys, pressed between the keys above from a stream of
// their own: a single key, or a run of keys that completes one of their
// modes as a person would (a run may still be cut short by what follows).
const std::vector<std::vector<Key>> kDesignRuns = {
    {{SDLK_UP, 1, "Up"}},
    {{SDLK_DOWN, 1, "Down"}, {SDLK_DOWN, 1, "Down"}},
    {{SDLK_LEFT, 1, "Left"}},
    {{SDLK_RIGHT, 1, "Right"}, {SDLK_UP, 1, "Up"}},
    {{SDLK_o, 1, "o"}},
    {{SDLK_u, 1, "u"}, {SDLK_SPACE, 1, "Space"}, {SDLK_1, 1, "1"}, {SDLK_SPACE, 1, "Space"}},
    {{SDLK_u, 1, "u"}, {SDLK_SPACE, 1, "Space"}, {SDLK_0, 1, "0"}, {SDLK_SPACE, 1, "Space"}},
    {{SDLK_u, 1, "u"}, {SDLK_SPACE, 1, "Space"}, {SDLK_SPACE, 1, "Space"}},
    {{SDLK_t, 1, "t"}, {SDLK_3, 1, "3"}, {SDLK_SPACE, 1, "Space"}},
    {{SDLK_t, 1, "t"}, {SDLK_1, 1, "1"}, {SDLK_SPACE, 1, "Space"}},
    {{SDLK_g, 1, "g"}, {SDLK_2, 1, "2"}, {SDLK_SPACE, 1, "Space"}},
    {{SDLK_g, 1, "g"}, {SDLK_1, 1, "1"}, {SDLK_SPACE, 1, "Space"}},
    {{SDLK_f, 1, "f"}, {SDLK_1, 1, "1"}, {SDLK_SPACE, 1, "Space"}, {SDLK_SPACE, 1, "Space"}, {SDLK_TAB, 1, "Tab"}},
    {{SDLK_f, 1, "f"}, {SDLK_3, 1, "3"}, {SDLK_SPACE, 1, "Space"}},
    {{SDLK_i, 1, "i"}, {SDLK_2, 1, "2"}, {SDLK_SPACE, 1, "Space"}, {SDLK_1, 1, "1"}, {SDLK_SPACE, 1, "Space"}},
    {{SDLK_i, 1, "i"}, {SDLK_4, 1, "4"}, {SDLK_SPACE, 1, "Space"}, {SDLK_2, 1, "2"}, {SDLK_SPACE, 1, "Space"}},
    {{SDLK_i, 1, "i"}, {SDLK_SPACE, 1, "Space"}, {SDLK_7, 1, "7"}, {SDLK_SPACE, 1, "Space"}},
};

bool is_arrow(const Key& k) {
    return k.sym == SDLK_UP || k.sym == SDLK_DOWN || k.sym == SDLK_LEFT || k.sym == SDLK_RIGHT;
}

bool is_undo(const Key& k) { return k.sym == SDLK_z && k.mod == kCtrl; }
bool is_redo(const Key& k) { return (k.sym == SDLK_y && k.mod == kCtrl) || (k.sym == SDLK_z && k.mod == kCtrlShift); }

// The editor's own state, beyond the board: what the modes promise.
std::string check_modes() {
    if (isAdding && isLinking) return "adding and linking at once";
    if (phase != 0 && phase != 1) return "phase " + std::to_string(phase);
    if (editBuffer < 0) return "negative entry buffer";
    if (zoom_factor < 50 || zoom_factor > 1250) return "zoom " + std::to_string(zoom_factor);
    if (par && !owned(par)) return "the linking parent is a released cell";
    if (chd && !owned(chd)) return "the linking child is a released cell";
    if (isLinking && phase == 1 && !par) return "choosing a child with no parent";
    if (designMode != design_mode::none && (isAdding || isLinking)) return "a designer mode beside adding or linking";
    if (designPhase != 0 && designPhase != 1) return "designer phase " + std::to_string(designPhase);
    if (designBuffer < 0) return "negative designer buffer";
    if (designMode == design_mode::unlink && designPhase == 1 && !design_pending())
        return "choosing a child to unlink with no parent";
    return "";
}

struct Tally {
    int adds = 0, removals = 0, links = 0, loads = 0, reloads = 0, saves = 0, quits = 0, frames = 0;
    int undos = 0, redos = 0, undone_loads = 0;
    int moves = 0, joined_moves = 0, unlinks = 0, set_types = 0, stars = 0, gotos = 0, finds = 0, inserts = 0;
    size_t most_cells = 0;
};

// The board just before and just after each command in the history, oldest
// first; numbers left out, since saves renumber.
struct Past {
    std::vector<std::string> before, after;
};

// Plays `n` random keys with seed `seed`, on a history that `past` describes;
// returns "" or what broke, with the keys that led there.
std::string storm(uint32_t seed, int n, Canvas& canvas, int draw_every, Tally* t, Past past, bool designer) {
    std::mt19937 rng(seed);
    std::mt19937 extra(seed ^ 0x9e3779b9u);
    std::mt19937 design(seed ^ 0x7f4a7c15u);
    std::deque<std::string> recent;
    bool saved = false;  // level.csv holds a file this storm saved
    bool finished = false;
    std::vector<std::string>& before = past.before;
    std::vector<std::string>& after = past.after;
    if (before.size() != history_undoable() + history_redoable()) return "the history is not the one described";

    auto where_at = [&](int i) {
        std::ostringstream os;
        os << " (seed " << seed << ", key " << i << ", last keys:";
        for (const auto& r : recent) os << ' ' << r;
        os << ")";
        return os.str();
    };
    // One press of `key`, its random extras drawn from `g`.
    auto press = [&](const Key& key, std::mt19937& g, int i) -> std::string {
        recent.push_back(key.name);
        if (recent.size() > 40) recent.pop_front();

        // Events the handler must pass over: releases and close requests.
        if (g() % 6 == 0) push_key(SDL_KEYUP, key.sym, false, KMOD_NONE);
        if (g() % 50 == 0) {
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        }
        const size_t cells_before = board_cells.size();
        const bool linking_before = isLinking;
        const design_mode design_before = designMode;
        const cell* focus_before = current;
        cell** index_before = all_loaded_cells;
        const std::string snap_before = snapshot_board(false);
        const size_t undoable = history_undoable(), redoable = history_redoable();
        const bool repeat = g() % 8 == 0;
        const bool shift = g() % 5 == 0;
        push_key(SDL_KEYDOWN, key.sym, repeat, key.mod != KMOD_NONE ? key.mod : Uint16(shift ? KMOD_LSHIFT : KMOD_NONE));
        playerEditActions(&finished);

        auto where = [&] { return where_at(i); };
        if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 0)
            return "events left in the queue" + where();
        if (std::string bad = check_board(isLinking ? par : nullptr); !bad.empty()) return bad + where();
        if (std::string bad = check_board(design_pending()); !bad.empty()) return bad + where();
        if (std::string bad = check_modes(); !bad.empty()) return bad + where();

        const size_t undoable_now = history_undoable(), redoable_now = history_redoable();
        if (is_undo(key) && undoable > 0) {
            t->undos++;
            if (undoable_now != undoable - 1) return "an undo did not step back" + where();
            if (snapshot_board(false) != before[undoable_now])
                return "an undo did not restore the board:\n" + before[undoable_now] + "---\n" + snapshot_board(false) +
                       where();
        } else if (is_redo(key) && redoable > 0) {
            t->redos++;
            if (undoable_now != undoable + 1) return "a redo did not step on" + where();
            if (snapshot_board(false) != after[undoable])
                return "a redo did not restore the board:\n" + after[undoable] + "---\n" + snapshot_board(false) +
                       where();
        } else if (undoable_now == undoable + 1 && redoable_now == 0) {
            before.resize(undoable);
            after.resize(undoable);
            before.push_back(snap_before);
            after.push_back(snapshot_board(false));
        } else if (is_arrow(key) && undoable_now == undoable && undoable > 0 && redoable == 0 && redoable_now == 0 &&
                   without_focus(snapshot_board(false)) != without_focus(snap_before)) {
            // A move joined to the one just before: that entry now ends here.
            t->joined_moves++;
            after[undoable - 1] = snapshot_board(false);
        } else if (undoable_now != undoable || redoable_now != redoable) {
            return "the history moved without a command" + where();
        } else if (without_focus(snapshot_board(false)) != without_focus(snap_before)) {
            return "the board changed without an entry in the history" + where();
        }
        if (is_undo(key) && all_loaded_cells != index_before) t->undone_loads++;

        if (finished) {
            t->quits++;
            finished = false;
        }
        if (key.sym == SDLK_SPACE && board_cells.size() > cells_before) t->adds++;
        if (key.sym == SDLK_SPACE && linking_before && !isLinking) t->links++;
        if (key.sym == SDLK_r && board_cells.size() < cells_before) t->removals++;
        if (undoable_now == undoable + 1 && !is_redo(key) && history_joinable()) {
            const std::string w = entry_name(*history_joinable());
            t->moves += w == "move cell";
            t->unlinks += w == "unlink cells";
            t->set_types += w == "set type";
            t->stars += w == "toggle star";
            t->inserts += w == "insert cell";
        }
        if (key.sym == SDLK_SPACE && (design_before == design_mode::go_to || design_before == design_mode::find) &&
            current != focus_before)
            (design_before == design_mode::go_to ? t->gotos : t->finds)++;
        if (key.sym == SDLK_s) {
            t->saves++;
            saved = true;
            if (std::string diff = tw::test::text_difference(read_file("level.csv"), tw::test::text_by_cell_walk(),
                                                             "saved", "the walk");
                !diff.empty())
                return "a save differs from the writer's walk by the cells: " + diff + where();
        }
        if (key.sym == SDLK_q && key.mod == KMOD_NONE && all_loaded_cells != index_before) {
            t->loads++;
            if (current != start) return "a load left the focus off the start cell" + where();
            if (saved) {
                // What the storm saved loads back to a board that saves the same.
                t->reloads++;
                if (!save("again.csv")) return "saving a reloaded board failed" + where();
                if (std::string diff = tw::test::text_difference(read_file("level.csv"), read_file("again.csv"),
                                                                 "saved", "saved again");
                    !diff.empty())
                    return "save, load, save differs: " + diff + where();
            }
        } else if (key.sym == SDLK_q && key.mod == KMOD_NONE && saved) {
            return "a file the storm saved was refused" + where();
        }
        return "";
    };

    for (int i = 0; i < n; i++) {
        if (extra() % 16 == 0)
            if (std::string bad = press(pick(kHistoryKeys, extra), extra, i); !bad.empty()) return bad;
        if (designer && design() % 10 == 0)
            for (const Key& k : kDesignRuns[design() % kDesignRuns.size()])
                if (std::string bad = press(k, design, i); !bad.empty()) return bad;
        if (std::string bad = press(pick(kKeys, rng), rng, i); !bad.empty()) return bad;
        t->most_cells = std::max(t->most_cells, board_cells.size());

        if (draw_every > 0 && i % draw_every == 0) {
            draw_frame(canvas.renderer());
            t->frames++;
            if (std::string bad = check_board(isLinking ? par : nullptr); !bad.empty())
                return "after drawing: " + bad + where_at(i);
        }
    }
    return "";
}

class Storm : public ::testing::Test {
  protected:
    void SetUp() override {
        fresh_load_index();
        fresh_board();
        reset_editor();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        digits = canvas.solid_set(10, 0);
        letters = canvas.solid_set(26, 1);
    }
    void TearDown() override {
        tw::thread_share = kept_share;
        reset_editor();
        fresh_load_index();
        fresh_board();
        digits = letters = {0, nullptr};
    }
    const size_t kept_share = tw::thread_share;
    // Runs one storm with standard output captured (saves echo every line).
    // Standard error stays: a sanitizer or a fatal error reports there.
    std::string run(uint32_t seed, int n, Tally* t, int draw_every, Past past = {}, bool designer = false) {
        CaptureStdout();
        std::string bad = storm(seed, n, canvas, draw_every, t, std::move(past), designer);
        GetCapturedStdout();
        return bad;
    }
    ScratchDir dir;
    Canvas canvas;
};

}  // namespace

TEST_F(Storm, FromFreshBoards) {
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // The last seeds load and save with threads as big boards do.
        tw::thread_share = seed > 3 ? 2 : kept_share;
        reset_editor();
        fresh_load_index();
        fresh_board();
        std::remove("level.csv");
        Tally t;
        std::string bad = run(seed, 5000, &t, 10);
        ASSERT_EQ(bad, "");
        // A storm that never got to add, link, remove, save or load tests little.
        EXPECT_GT(t.adds, 20);
        EXPECT_GT(t.links, 5);
        EXPECT_GT(t.removals, 5);
        EXPECT_GT(t.reloads, 3);
        EXPECT_GT(t.quits, 10);
        EXPECT_GT(t.undos, 50);
        EXPECT_GT(t.redos, 10);
        EXPECT_GT(t.undone_loads, 0);
        EXPECT_EQ(t.frames, 500);
    }
}

// The same with the designer's keys among the others: moves, unlinks, types
// set, stars flipped, lines gone to, types found, cells inserted.
TEST_F(Storm, FromFreshBoardsWithTheDesignersKeys) {
    for (uint32_t seed : {21u, 22u, 23u, 24u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        tw::thread_share = seed > 23 ? 2 : kept_share;
        reset_editor();
        fresh_load_index();
        fresh_board();
        std::remove("level.csv");
        Tally t;
        ASSERT_EQ(run(seed, 5000, &t, 10, {}, true), "");
        EXPECT_GT(t.adds, 20);
        EXPECT_GT(t.removals, 5);
        EXPECT_GT(t.undos, 50);
        EXPECT_GT(t.redos, 5);
        EXPECT_GT(t.reloads, 3);
        EXPECT_GT(t.moves, 20);
        EXPECT_GT(t.joined_moves, 5);
        EXPECT_GT(t.unlinks, 3);
        EXPECT_GT(t.set_types, 3);
        EXPECT_GT(t.stars, 10);
        EXPECT_GT(t.gotos, 3);
        EXPECT_GT(t.finds, 3);
        EXPECT_GT(t.inserts, 3);
    }
}

// Level files that a person or another program could write: each is loaded
// through "q", then the storm plays on the board it gave.
struct Hostile {
    const char* name;
    std::string text;
};

const Hostile kHostile[] = {
    {"self links", "1,0,0,0,0[1,2,]\n2,12,100,0,1[2,1,]\n"},
    {"one cell in many lists, five successors",
     "1,0,0,0,0[2,2,2,2,2,]\n2,1,100,0,1[1,]\n3,2,0,100,0[2,]\n4,2,0,-100,0[2,]\n5,3,-100,0,0[2,1,]\n"
     "6,4,0,0,0[2,1,]\n"},
    {"0xFF after the last counted line", "1,0,0,0,0[2,]\n2,7,-100,50,1[1,]\n\xff\n3,0,0,0,0[]\n"},
    {"types out of range",
     "1,-5,0,0,0[2,3,4,]\n2,2147483647,100,0,1[]\n3,11,0,100,0[]\n4,-2147483648,-100,0,0[1,]\n"},
    {"swallowed lines", "1,0,0,0,0[3\n2,0,0,0,0[]\n3,1,100,0,1[]\n4,2,0,100,0[1,]\n"},
    {"coordinates at the 32-bit ends",
     "1,0,0,0,0[2,3,]\n2,1,2147483647,2147483647,1[1,3,]\n3,2,-2147483648,-2147483648,0[1,2,]\n"},
    {"cycles through the start cell", "1,0,0,0,0[2,]\n2,1,100,0,1[3,]\n3,2,200,0,0[1,2,]\n"},
    {"cells no path reaches", "1,0,0,0,0[]\n2,1,100,0,1[3,]\n3,2,0,0,0[2,]\n"},
};

TEST_F(Storm, FromHostileFiles) {
    for (const Hostile& h : kHostile) {
        for (uint32_t seed : {11u, 12u, 13u}) {
            SCOPED_TRACE(std::string(h.name) + ", seed " + std::to_string(seed));
            reset_editor();
            fresh_load_index();
            fresh_board();
            write_file("level.csv", h.text);
            bool finished = false;
            // The storm may undo the load itself.
            Past past;
            past.before.push_back(snapshot_board(false));
            CaptureStdout();
            CaptureStderr();
            edit_key(SDLK_q, &finished);
            GetCapturedStderr();
            GetCapturedStdout();
            ASSERT_GT(n_loaded, 1) << "the file was refused";
            ASSERT_EQ(check_board(nullptr), "");
            past.after.push_back(snapshot_board(false));
            Tally t;
            ASSERT_EQ(run(seed, 2000, &t, 10, past), "");
            EXPECT_EQ(t.frames, 200);
            // Again from the same file with the designer's keys among the others.
            reset_editor();
            fresh_load_index();
            fresh_board();
            CaptureStdout();
            CaptureStderr();
            edit_key(SDLK_q, &finished);
            GetCapturedStderr();
            GetCapturedStdout();
            ASSERT_GT(n_loaded, 1);
            Past again;
            again.before.push_back(past.before.front());
            again.after.push_back(snapshot_board(false));
            Tally d;
            ASSERT_EQ(run(seed, 2000, &d, 10, again, true), "") << "with the designer's keys";
        }
    }
}

// The frame's view window around a focus near the 32-bit limits: its edges
// are clamped, so the focused cell is still drawn (the window once
// overflowed there, which wrapped it inside out and drew nothing).
TEST_F(Storm, FrameAtThe32BitLimits) {
    const tw::test::Rgb blue{0x20, 0x20, 0xFF};
    struct Case {
        int32_t x, y;
    } cases[] = {{INT32_MAX - 100, INT32_MAX - 100}, {INT32_MIN + 100, INT32_MIN + 100}, {INT32_MAX - 10, INT32_MIN + 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE("focus at (" + std::to_string(c.x) + ", " + std::to_string(c.y) + ")");
        fresh_board();
        append_cell(BLUE, c.x, c.y, start);
        current = start->next_1;
        for (int32_t zoom : {200, 1250}) {
            zoom_factor = zoom;
            draw_frame(canvas.renderer());
            EXPECT_GT(canvas.count(blue), 0) << "zoom " << zoom;
        }
    }
}

// A cell an undo or a redo brings back still carries the traversal mark it
// left with, while the frames since have stamped the board on. Whatever the
// number of frames in between, the very first frame after the step must
// show the whole board: the same picture as the frame after it.
TEST_F(Storm, TheFrameAfterAnUndoOrRedoShowsTheWholeBoard) {
    auto picture = [this] {
        draw_frame(canvas.renderer());
        SDL_RenderFlush(canvas.renderer());
        const SDL_Surface* s = canvas.surface();
        const auto* p = static_cast<const uint8_t*>(s->pixels);
        return std::vector<uint8_t>(p, p + static_cast<size_t>(s->pitch) * static_cast<size_t>(s->h));
    };
    auto frames = [this](int n) {
        for (int i = 0; i < n; i++) draw_frame(canvas.renderer());
    };
    // The first frame after a step against the one after it; a failure
    // leaves the first as the picture and the second as the expected one.
    auto steady = [&](const char* what) {
        std::vector<uint8_t> first = picture();
        std::vector<uint8_t> second = picture();
        EXPECT_TRUE(first == second) << "the frame right after " << what;
        if (first == second) return;
        std::vector<tw::test::Rgb> want;
        for (int y = 0; y < __height__; y++)
            for (int x = 0; x < __width__; x++) want.push_back(canvas.at(x, y));
        canvas.set_expected(want);
        std::memcpy(canvas.surface()->pixels, first.data(), first.size());
        canvas.save_failure();
    };
    tw::test::write_file("level.csv", "1,0,0,0,0[2,]\n2,2,0,100,0[3,]\n3,3,100,100,0[]\n");
    for (int between = 0; between < 3; between++) {
        SCOPED_TRACE(std::to_string(between) + " frames between");
        fresh_load_index();
        fresh_board();
        append_cell_orthogonal(BLUE, 'e', start);
        cell* a = start->next_1;
        append_cell_orthogonal(RED, 'e', a);
        current = a;
        frames(1);
        ASSERT_TRUE(command_remove());
        frames(between);
        ASSERT_STREQ(history_undo(), "remove cell");
        steady("undoing a removal");
        CaptureStdout();  // the load's own lines
        const bool loaded = command_load("level.csv");
        GetCapturedStdout();
        ASSERT_TRUE(loaded);
        frames(between);
        ASSERT_STREQ(history_undo(), "load level");
        steady("undoing a load");
        frames(between);
        ASSERT_STREQ(history_redo(), "load level");
        steady("redoing a load");
    }
}
