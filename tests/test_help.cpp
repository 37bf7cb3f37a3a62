// F1: the key help over the board, shown and hidden; frames without it are
// the editor's usual frames.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "board.hpp"
#include "glyphs.hpp"
#include "editor.hpp"
#include "keys.hpp"
#include "edit_support.hpp"
#include "render_support.hpp"
#include "support.hpp"

using namespace tw;
using tw::test::Canvas;
using tw::test::glyph_color;
using tw::test::Rgb;

namespace {

const auto* const sdl_env = ::testing::AddGlobalTestEnvironment(new tw::test::SdlEnvironment);

std::vector<uint8_t> pixels(const Canvas& canvas) {
    SDL_RenderFlush(canvas.renderer());
    const SDL_Surface* s = canvas.surface();
    const auto* p = static_cast<const uint8_t*>(s->pixels);
    return std::vector<uint8_t>(p, p + static_cast<size_t>(s->pitch) * static_cast<size_t>(s->h));
}

class Help : public ::testing::Test {
  protected:
    void SetUp() override {
        tw::test::fresh_board();
        tw::test::reset_editor();
        showHelp = false;
        digits = canvas.solid_set(10, 1);
        letters = canvas.solid_set(26, 2);
        // A successor east, so the frame has a line, a label and two squares.
        append_cell_orthogonal(BLUE, 'e', current);
    }
    void TearDown() override {
        showHelp = false;
        digits = letters = {0, nullptr};
        test::release_board_and_history();
    }
    std::vector<uint8_t> frame() {
        draw_frame(canvas.renderer());
        return pixels(canvas);
    }
    void key(SDL_Keycode k) {
        bool finished = false;
        edit_key(k, &finished);
        EXPECT_FALSE(finished);
    }
    Canvas canvas;
};

TEST_F(Help, F1ShowsTheKeysOverTheBoardAndHidesThemAgain) {
    // Idle, adding with a number typed, linking: the help hides nothing for good.
    const std::vector<std::vector<SDL_Keycode>> states = {{}, {SDLK_p, SDLK_4}, {SDLK_TAB, SDLK_l}};
    for (const auto& keys : states) {
        for (SDL_Keycode k : keys) key(k);
        SCOPED_TRACE("after " + std::to_string(keys.size()) + " keys");
        const std::vector<uint8_t> plain = frame();

        key(SDLK_F1);
        ASSERT_TRUE(showHelp);
        const std::vector<uint8_t> shown = frame();
        EXPECT_NE(shown, plain);
        // "keys" on the first row, 20 x 28 glyph cells from (70, 70); the
        // digit 1 starts the second row, 30 lower, drawn with the digit set;
        // the twentieth row ("i   insert ...") and the last ("drag R ...")
        // still on the panel.
        EXPECT_EQ(canvas.count(glyph_color(2, 'k' - 'a'), 70, 70, 20, 28), 20 * 28);
        EXPECT_EQ(canvas.count(glyph_color(2, 'e' - 'a'), 90, 70, 20, 28), 20 * 28);
        EXPECT_EQ(canvas.count(glyph_color(1, 1), 70, 100, 20, 28), 20 * 28);
        EXPECT_EQ(canvas.count(glyph_color(2, 'i' - 'a'), 70, 70 + 19 * 30, 20, 28), 20 * 28);
        EXPECT_EQ(canvas.count(glyph_color(2, 'd' - 'a'), 70, 70 + 21 * 30, 20, 28), 20 * 28);
        EXPECT_EQ(canvas.count(glyph_color(2, 'r' - 'a'), 70 + 5 * 20, 70 + 21 * 30, 20, 28), 20 * 28);
        EXPECT_EQ(canvas.count(glyph_color(2, 's' - 'a'), 130, 70, 20, 28), 20 * 28);
        // The panel dims the board under it: the focused cell is no longer
        // its plain green.
        EXPECT_NE(canvas.at(600, 400), (Rgb{32, 255, 32}));
        EXPECT_EQ(canvas.at(20, 20), (Rgb{0, 0, 0}));

        key(SDLK_F1);
        ASSERT_FALSE(showHelp);
        EXPECT_TRUE(frame() == plain) << "the frame after hiding the help differs from the one before";
    }
}

TEST_F(Help, F1IsAKeyPressForTheRemovalConfirmation) {
    // "r", F1, "r" arms the removal again instead of removing, as any key
    // without a command of its own.
    const size_t cells = board_cells.size();
    key(SDLK_r);
    key(SDLK_F1);
    key(SDLK_r);
    EXPECT_EQ(board_cells.size(), cells);
    EXPECT_TRUE(confirmRemove);
    // The help does not change what the keys do: "r" now removes.
    current = current->next_1;
    key(SDLK_r);
    EXPECT_EQ(board_cells.size(), cells - 1);
}

}  // namespace
