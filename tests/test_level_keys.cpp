// The "s" and "q" keys: what they print, and what a load does to the
// linking mode's chosen parent.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "board.hpp"
#include "board_support.hpp"
#include "keys.hpp"
#include "edit_support.hpp"
#include "history.hpp"
#include "level.hpp"
#include "support.hpp"

using namespace tw;
using tw::test::fresh_board;
using tw::test::fresh_load_index;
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

class LevelKeys : public ::testing::Test {
  protected:
    void SetUp() override {
        fresh_load_index();
        fresh_board();
        reset_editor();
    }
    void TearDown() override {
        fresh_load_index();
        test::release_board_and_history();  // the board's cells and the history's, so the leak checker sees none left
        reset_editor();
    }
    // Presses one key (with the modifiers `mod`); returns standard output,
    // standard error into *err.
    std::string press(SDL_Keycode key, std::string* err = nullptr, uint16_t mod = KMOD_NONE) {
        bool finished = false;
        CaptureStdout();
        CaptureStderr();
        edit_key(key, mod, &finished);
        std::string e = GetCapturedStderr();
        std::string out = GetCapturedStdout();
        if (err) *err = e;
        EXPECT_FALSE(finished);
        return out;
    }
    ScratchDir dir;
};

}  // namespace

TEST_F(LevelKeys, SaveKey) {
    EXPECT_EQ(press(SDLK_s), "saving cell 1\n1,0,0,0,0[]\nSaved level\n");
    EXPECT_EQ(read_file("level.csv"), "1,0,0,0,0[]\n");

    // Ctrl and Shift change nothing for "s".
    std::filesystem::remove("level.csv");
    EXPECT_EQ(press(SDLK_s, nullptr, KMOD_LCTRL | KMOD_LSHIFT), "saving cell 1\n1,0,0,0,0[]\nSaved level\n");
    EXPECT_EQ(read_file("level.csv"), "1,0,0,0,0[]\n");

    std::filesystem::remove("level.csv");
    std::filesystem::create_directory("level.csv");
    std::string err;
    std::string out = press(SDLK_s, &err);
    EXPECT_EQ(out.find("Saved level"), std::string::npos) << out;
    EXPECT_NE(err.find("Unable to save level file level.csv"), std::string::npos) << err;
}

TEST_F(LevelKeys, LoadKey) {
    write_file("level.csv", "1,0,0,0,0[2,]\n2,3,100,0,0[]\n");
    EXPECT_EQ(press(SDLK_q), "Loading 2 lines...\n0\n1\nloaded level\n");
    EXPECT_EQ(n_loaded, 2);

    std::filesystem::remove("level.csv");
    std::string err;
    EXPECT_EQ(press(SDLK_q, &err), "");
    EXPECT_NE(err.find("Unable to load level file level.csv"), std::string::npos) << err;
    EXPECT_EQ(n_loaded, 2);
}

// A load releases every cell but start; a parent chosen among them must not
// be linked from afterwards.
TEST_F(LevelKeys, LoadWhileLinking) {
    struct Case {
        const char* what;
        bool adding, linking;
        int32_t phase_before;
        bool parent_is_start;
        bool load_ok;
        int32_t phase_after;
        bool parent_kept;
    } cases[] = {
        {"linking, a released parent", false, true, 1, false, true, 0, false},
        {"linking, start as parent survives", false, true, 1, true, true, 1, true},
        {"a refused load keeps the parent", false, true, 1, false, false, 1, true},
        {"adding keeps its phase", true, false, 1, false, true, 1, false},
    };
    for (const auto& c : cases) {
        SetUp();
        write_file("level.csv", "1,0,0,0,0[2,]\n2,3,100,0,0[]\n");
        ASSERT_NE(press(SDLK_q).find("loaded level"), std::string::npos);
        cell* parent = c.parent_is_start ? start : start->next_1;
        if (!c.load_ok) std::filesystem::remove("level.csv");
        isAdding = c.adding;
        isLinking = c.linking;
        phase = c.phase_before;
        par = parent;
        chd = start->next_1;
        current = start->next_1;
        std::string out = press(SDLK_q);
        EXPECT_EQ(out.find("loaded level") != std::string::npos, c.load_ok) << c.what;
        EXPECT_EQ(isAdding, c.adding) << c.what;
        EXPECT_EQ(isLinking, c.linking) << c.what;
        EXPECT_EQ(phase, c.phase_after) << c.what;
        if (c.parent_kept) {
            EXPECT_EQ(par, parent) << c.what;
        } else {
            EXPECT_EQ(par, nullptr) << c.what;
        }
        if (c.load_ok) {
            EXPECT_EQ(chd, nullptr) << c.what;
            EXPECT_EQ(current, start) << c.what;
        } else {
            EXPECT_EQ(current, start->next_1) << c.what;
        }
    }
}

TEST_F(LevelKeys, RemovedLoadedCellLeavesTheLoadIndex) {
    write_file("level.csv", "1,0,0,0,0[2,]\n2,3,100,0,0[3,]\n3,1,200,0,1[]\n");
    press(SDLK_q);
    ASSERT_EQ(n_loaded, 3);
    cell* second = all_loaded_cells[1];
    press(SDLK_1);
    ASSERT_EQ(current, second);
    press(SDLK_r);
    press(SDLK_r);
    EXPECT_EQ(current, start);
    EXPECT_EQ(all_loaded_cells[0], start);
    EXPECT_EQ(all_loaded_cells[1], nullptr);
    EXPECT_NE(all_loaded_cells[2], nullptr);
    EXPECT_EQ(check_board(nullptr), "");
    // A refused removal (the start cell) keeps its entry.
    press(SDLK_r);
    press(SDLK_r);
    EXPECT_EQ(all_loaded_cells[0], start);
}

// A load through "q" is undone as a whole: the board it replaced comes back,
// cells, focus, numbering and load index, and a save then writes what the
// save before the load wrote. A linking parent of the board taken off goes.
TEST_F(LevelKeys, UndoAndRedoALoad) {
    write_file("level.csv", "1,0,0,0,0[2,]\n2,3,100,0,0[3,]\n3,1,200,0,1[]\n");
    press(SDLK_q);
    press(SDLK_1);
    press(SDLK_r);
    press(SDLK_r);  // the load index loses cell 2
    press(SDLK_p);
    press(SDLK_SPACE);
    press(SDLK_3);
    press(SDLK_SPACE);
    ASSERT_EQ(press(SDLK_s).rfind("saving cell 1\n", 0), 0u);
    const std::string saved = read_file("level.csv");
    EXPECT_FALSE(board_changed_since_save());
    const std::string edited = snapshot_board(false);

    write_file("level.csv", "1,0,0,0,0[2,]\n2,5,0,100,0[]\n");
    press(SDLK_q);
    const std::string loaded = snapshot_board(false);
    EXPECT_FALSE(board_changed_since_save()) << "a load is the saved point";
    press(SDLK_1);
    press(SDLK_l);
    press(SDLK_SPACE);
    ASSERT_EQ(par, start->next_1);

    EXPECT_EQ(press(SDLK_z, nullptr, KMOD_LCTRL), "undo: load level\n");
    EXPECT_FALSE(isLinking);
    EXPECT_EQ(par, nullptr);
    EXPECT_SAME_TEXT(snapshot_board(false), edited);
    EXPECT_EQ(check_board(nullptr), "");
    EXPECT_TRUE(board_changed_since_save());
    EXPECT_NE(press(SDLK_s).find("Saved level"), std::string::npos);
    EXPECT_SAME_TEXT(read_file("level.csv"), saved);

    EXPECT_EQ(press(SDLK_y, nullptr, KMOD_RCTRL), "redo: load level\n");
    EXPECT_SAME_TEXT(snapshot_board(false), loaded);
    EXPECT_EQ(current, start);
    EXPECT_EQ(check_board(nullptr), "");
}
