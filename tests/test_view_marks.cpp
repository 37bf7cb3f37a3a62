// The editor's frames after saves, loads and edits: whatever traversal
// marks those leave on the cells, every frame the editor draws equals the
// frame of the walk that stamps every reachable cell, as the board view is
// defined, including after the stamps have wrapped round.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "board.hpp"
#include "boardview.hpp"
#include "draw.hpp"
#include "editor.hpp"
#include "edit_support.hpp"
#include "glyphs.hpp"
#include "keys.hpp"
#include "overlays.hpp"
#include "render_support.hpp"
#include "support.hpp"

using namespace tw;
using tw::test::Canvas;

namespace {

const auto* const sdl_env = ::testing::AddGlobalTestEnvironment(new tw::test::SdlEnvironment);

// The editor's frame with the board view drawn by the stamping walk.
void walked_frame(SDL_Renderer* renderer) {
    resetRenderer(renderer);
    const int64_t x = current->coord_x, y = current->coord_y;
    draw_board_walk(renderer, x - zoom_factor, x + zoom_factor, y - zoom_factor, y + zoom_factor, current, current,
                    zoom_factor);
    draw_overlays(renderer);
    if (showHelp) draw_help(renderer);
}

SDL_Keycode key_named(const std::string& name) {
    if (name == "Space") return SDLK_SPACE;
    if (name == "Tab") return SDLK_TAB;
    if (name == "F1") return SDLK_F1;
    if (name == "F2") return SDLK_F2;
    if (name == "F3") return SDLK_F3;
    return static_cast<SDL_Keycode>(name[0]);
}

class ViewMarks : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
        setenv("XDG_STATE_HOME", dir.path().c_str(), 1);
    }
    void TearDown() override {
        digits = letters = {0, nullptr};
        tw::test::release_board_and_history();
    }

    // Plays `script` on a fresh board, drawing a frame with `draw` after
    // each step. A step is a key ("p", "1", "Space", "s", ...), "frame" (a
    // frame alone), "frames:N" (N frames), or "until:S" (frames until the
    // view's stamp, the focus's mark, is S; at most two rounds of stamps).
    // Calls `seen(i, canvas)` after frame i; stops early when it returns
    // false.
    void play(const std::string& script, const std::function<void(SDL_Renderer*)>& draw,
              const std::function<bool(int, const Canvas&)>& seen) {
        tw::test::fresh_board();
        tw::test::reset_editor();
        showHelp = false;
        Canvas canvas;
        digits = canvas.solid_set(10, 1);
        letters = canvas.solid_set(26, 2);
        int frame = 0;
        auto one = [&] {
            draw(canvas.renderer());
            return seen(frame++, canvas);
        };
        ::testing::internal::CaptureStdout();
        std::istringstream in(script);
        bool going = true;
        for (std::string step; going && in >> step;) {
            if (step == "frame") {
                going = one();
            } else if (step.rfind("frames:", 0) == 0) {
                for (int n = std::stoi(step.substr(7)); going && n > 0; n--) going = one();
            } else if (step.rfind("until:", 0) == 0) {
                const int32_t stamp = std::stoi(step.substr(6));
                int n = 0;
                do going = one();
                while (going && view_mark(current) != stamp && ++n < 2 * stamp_modulus);
                EXPECT_EQ(view_mark(current), stamp) << "the stamp never came";
            } else {
                bool finished = false;
                edit_key(key_named(step), &finished);
                EXPECT_FALSE(finished);
                going = one();
            }
        }
        ::testing::internal::GetCapturedStdout();
        digits = letters = {0, nullptr};
    }

    // The editor's frames of `script` against the walk's, frame by frame;
    // the first that differs is drawn again by both and its pictures kept.
    void frames_match(const std::string& script) {
        std::vector<uint64_t> walked;
        play(script, walked_frame, [&](int, const Canvas& c) {
            walked.push_back(tw::test::fingerprint(c));
            return true;
        });
        int differs = -1;
        indexed = 0;
        auto editors_frame = [this](SDL_Renderer* renderer) {
            std::vector<int32_t> marks;
            for (const cell* c : board_cells) marks.push_back(c->id);
            draw_frame(renderer);
            size_t i = 0;
            bool touched = false;
            for (const cell* c : board_cells) touched = touched || c->id != marks[i++];
            if (!touched) indexed++;
        };
        play(script, editors_frame, [&](int i, const Canvas& c) {
            if (static_cast<size_t>(i) < walked.size() && tw::test::fingerprint(c) == walked[static_cast<size_t>(i)]) return true;
            differs = i;
            return false;
        });
        if (differs < 0) {
            SUCCEED();
            return;
        }
        // Both frames again, as pictures: the editor's, then the walk's.
        std::vector<uint8_t> mine;
        auto keep = [&](std::vector<uint8_t>* out) {
            return [out, differs](int i, const Canvas& c) {
                if (i < differs) return true;
                const SDL_Surface* s = c.surface();
                const auto* p = static_cast<const uint8_t*>(s->pixels);
                out->assign(p, p + static_cast<size_t>(s->pitch) * static_cast<size_t>(s->h));
                return false;
            };
        };
        std::vector<uint8_t> theirs;
        play(script, draw_frame, keep(&mine));
        play(script, walked_frame, keep(&theirs));
        Canvas a, b;
        std::copy(mine.begin(), mine.end(), static_cast<uint8_t*>(a.surface()->pixels));
        std::copy(theirs.begin(), theirs.end(), static_cast<uint8_t*>(b.surface()->pixels));
        ADD_FAILURE() << "frame " << differs << " of the editor differs from the walk's: "
                      << tw::test::differing_pixels(a, b) << " pixels";
    }

    tw::test::ScratchDir dir;
    int indexed = 0;  // the editor's frames that left every mark as it was
};

// Start, X, Y, C, T east in a row, P above T; P linked to C three times,
// so C's predecessors are full; X to C, one-sided; T and Y removed; the
// focus on P. Two saves mark start, X and C, which P's frames do not
// reach: from the stamp 388 on, a frame from C must still find P.
const char* const two_saves =
    "p 1 Space 1 Space 1 p 1 Space 1 Space 1 p 1 Space 1 Space 1 p 3 Space 1 Space 1 p 4 Space 0 Space 1 "
    "l Space 0 0 Space 9 l Space 1 Space 9 l Space 1 Space "
    "0 0 l Space 1 1 Space "
    "1 r r 0 r r "
    "2 9 ";

TEST_F(ViewMarks, AFrameAfterTwoSavesShowsEveryCell) {
    frames_match(std::string(two_saves) + "s frames:3 s until:388 1 frames:2");
}

// Saves between frames, focus moves and edits, long enough for the stamps
// to wrap round: on the board above, and on one whose links all run both
// ways, whose frames come from the index between the saves.
TEST_F(ViewMarks, SavesBetweenFramesAsTheStampsWrap) {
    const std::string rounds =
        "s frames:150 1 s frames:100 9 s 1 9 frames:120 0 s frames:80 2 9 s frames:60 e s frames:40 "
        "s frames:150 1 s frames:100 0 s 1 frames:120 9 s frames:80 ";
    frames_match(std::string(two_saves) + rounds + "p 2 Space 1 Space s frames:30 1 s frames:20 r r s frames:20");

    const std::string two_way =
        "p 1 Space 1 Space 1 p 2 Space 1 Space 1 p 3 Space 0 Space 1 p 5 Space 3 Space 1 "
        "l Space 9 9 Space ";  // the last cell to the first of the row, both ways
    frames_match(two_way + rounds + "p 7 Space 2 Space s frames:30 0 s frames:20 r r s frames:20");
    EXPECT_GT(indexed, 500) << "too few of the editor's frames came from the index";
}

// Removals through the keys ("r" twice), their undos ("z") and redos
// ("y"), one after another and between focus moves and adds: every frame
// as the walk draws it, on the board above and on a grid of three rows.
TEST_F(ViewMarks, RemovalsUndosAndRedosDrawAsTheWalkDoes) {
    const std::string removals =
        "1 r r frame z frame y frames:2 z z frame y y frame 0 1 r r 1 r r z frames:2 z y y z z "
        "p 2 Space 2 Space 2 r r z y z frame 9 r r frames:3 z ";
    frames_match(std::string(two_saves) + removals);
    const std::string rows =
        "p 1 Space 1 Space 1 p 1 Space 1 Space 1 p 1 Space 2 Space 1 p 1 Space 3 Space 1 p 1 Space 3 Space 1 "
        "l Space 0 0 Space 9 9 1 l Space 0 Space ";
    frames_match(rows + removals + "r r r r z z z y y s frames:2 z z z z frames:2");
    EXPECT_GT(indexed, 10) << "too few of the editor's frames came from the index";
}

}  // namespace
