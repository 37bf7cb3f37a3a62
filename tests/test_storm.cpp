// Key storms: thousands of random presses from the whole command set go
// through SDL's queue and the real key handling, from a fresh board and from
// hostile level files. The board's invariants are checked after every key,
// every few keys the frame is drawn, and a file the storm saved must load
// back and save to the same bytes.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdint>
#include <deque>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "board.hpp"
#include "display.hpp"
#include "edit.hpp"
#include "level.hpp"
#include "render_support.hpp"
#include "edit_support.hpp"
#include "support.hpp"

using namespace tw;
using tw::test::Canvas;
using tw::test::fresh_board;
using tw::test::reset_editor;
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
};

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

bool owned(const cell* c) {
    for (const cell* o : board_cells)
        if (o == c) return true;
    return false;
}

void push(Uint32 type, SDL_Keycode sym, bool repeat, Uint16 mod) {
    SDL_Event ev{};
    ev.type = type;
    ev.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    ev.key.repeat = repeat ? 1 : 0;
    ev.key.keysym.sym = sym;
    ev.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
    ev.key.keysym.mod = mod;
    SDL_PushEvent(&ev);
}

// The editor's own state, beyond the board: what the modes promise.
std::string check_modes() {
    if (isAdding && isLinking) return "adding and linking at once";
    if (phase != 0 && phase != 1) return "phase " + std::to_string(phase);
    if (editBuffer < 0) return "negative entry buffer";
    if (zoom_factor < 50 || zoom_factor > 1250) return "zoom " + std::to_string(zoom_factor);
    if (par && !owned(par)) return "the linking parent is a released cell";
    if (chd && !owned(chd)) return "the linking child is a released cell";
    if (isLinking && phase == 1 && !par) return "choosing a child with no parent";
    return "";
}

struct Tally {
    int adds = 0, removals = 0, links = 0, loads = 0, reloads = 0, saves = 0, quits = 0, frames = 0;
    size_t most_cells = 0;
};

// Plays `n` random keys with seed `seed`; returns "" or what broke, with the
// keys that led there.
std::string storm(uint32_t seed, int n, Canvas& canvas, int draw_every, Tally* t) {
    std::mt19937 rng(seed);
    int total = 0;
    for (const Key& k : kKeys) total += k.weight;
    std::deque<std::string> recent;
    bool saved = false;  // level.csv holds a file this storm saved
    bool finished = false;

    for (int i = 0; i < n; i++) {
        int pick = static_cast<int>(rng() % static_cast<uint32_t>(total));
        size_t ki = 0;
        while (pick >= kKeys[ki].weight) pick -= kKeys[ki++].weight;
        const Key& key = kKeys[ki];
        recent.push_back(key.name);
        if (recent.size() > 40) recent.pop_front();

        // Events the handler must pass over: releases and close requests.
        if (rng() % 6 == 0) push(SDL_KEYUP, key.sym, false, KMOD_NONE);
        if (rng() % 50 == 0) {
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        }
        const size_t cells_before = board_cells.size();
        const bool linking_before = isLinking;
        cell** index_before = all_loaded_cells;
        push(SDL_KEYDOWN, key.sym, rng() % 8 == 0, rng() % 5 == 0 ? KMOD_LSHIFT : KMOD_NONE);
        playerEditActions(&finished);

        auto where = [&] {
            std::ostringstream os;
            os << " (seed " << seed << ", key " << i << ", last keys:";
            for (const auto& r : recent) os << ' ' << r;
            os << ")";
            return os.str();
        };
        if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 0)
            return "events left in the queue" + where();
        if (std::string bad = check_board(isLinking ? par : nullptr); !bad.empty()) return bad + where();
        if (std::string bad = check_modes(); !bad.empty()) return bad + where();

        if (finished) {
            t->quits++;
            finished = false;
        }
        if (key.sym == SDLK_SPACE && board_cells.size() > cells_before) t->adds++;
        if (key.sym == SDLK_SPACE && linking_before && !isLinking) t->links++;
        if (key.sym == SDLK_r && board_cells.size() < cells_before) t->removals++;
        if (key.sym == SDLK_s) {
            t->saves++;
            saved = true;
        }
        if (key.sym == SDLK_q && all_loaded_cells != index_before) {
            t->loads++;
            if (current != start) return "a load left the focus off the start cell" + where();
            if (saved) {
                // What the storm saved loads back to a board that saves the same.
                t->reloads++;
                if (!save("again.csv")) return "saving a reloaded board failed" + where();
                if (read_file("again.csv") != read_file("level.csv"))
                    return "save, load, save differs:\n" + read_file("level.csv") + "---\n" + read_file("again.csv") +
                           where();
            }
        } else if (key.sym == SDLK_q && saved) {
            return "a file the storm saved was refused" + where();
        }
        t->most_cells = std::max(t->most_cells, board_cells.size());

        if (draw_every > 0 && i % draw_every == 0) {
            draw_frame(canvas.renderer());
            t->frames++;
            if (std::string bad = check_board(isLinking ? par : nullptr); !bad.empty())
                return "after drawing: " + bad + where();
        }
    }
    return "";
}

class Storm : public ::testing::Test {
  protected:
    void SetUp() override {
        release_load_index();
        n_loaded = -1;
        fresh_board();
        reset_editor();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        digits = canvas.solid_set(10, 0);
        letters = canvas.solid_set(26, 1);
    }
    void TearDown() override {
        reset_editor();
        release_load_index();
        n_loaded = -1;
        fresh_board();
        digits = letters = {0, nullptr};
    }
    // Runs one storm with standard output captured (saves echo every line).
    // Standard error stays: a sanitizer or a fatal error reports there.
    std::string run(uint32_t seed, int n, Tally* t, int draw_every) {
        CaptureStdout();
        std::string bad = storm(seed, n, canvas, draw_every, t);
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
        reset_editor();
        release_load_index();
        n_loaded = -1;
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
        EXPECT_EQ(t.frames, 500);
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
            release_load_index();
            n_loaded = -1;
            fresh_board();
            write_file("level.csv", h.text);
            bool finished = false;
            CaptureStdout();
            CaptureStderr();
            edit_key(SDLK_q, &finished);
            GetCapturedStderr();
            GetCapturedStdout();
            ASSERT_GT(n_loaded, 1) << "the file was refused";
            ASSERT_EQ(check_board(nullptr), "");
            Tally t;
            ASSERT_EQ(run(seed, 2000, &t, 10), "");
            EXPECT_EQ(t.frames, 200);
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
