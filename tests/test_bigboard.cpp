// Big boards: a million-cell chain and a 1000 x 1000 grid load, draw and save
// back byte for byte on a thread whose stack is the usual 8 MB, so no walk
// may lean on the call stack.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "board.hpp"
#include "board_support.hpp"
#include "boardview.hpp"
#include "glyphs.hpp"
#include "keys.hpp"
#include "level.hpp"
#include "render_support.hpp"
#include "support.hpp"

using namespace tw;
using tw::test::Canvas;
using tw::test::chain_file;
using tw::test::fresh_board;
using tw::test::grid_board;
using tw::test::read_file;
using tw::test::Rgb;
using tw::test::save_echo;
using tw::test::ScratchDir;
using tw::test::write_file;

namespace {

constexpr size_t kStack = size_t{8} << 20;

// Runs `work` on a thread with an 8 MB stack and waits for it.
void on_small_stack(const std::function<void()>& work) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, kStack), 0);
    pthread_t thread;
    auto run = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&work)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// Runs `work` with a console whose progress goes to the file `path` (the
// texts are too big to keep in memory twice) and whose problems go to
// standard error.
void progress_to(const std::string& path, const std::function<void(console_sink&)>& work) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    {
        stream_console console(file, stderr);
        work(console);
    }
    std::fclose(file);
}

const Rgb kGreen{32, 255, 32};
const Rgb kWhite{255, 255, 255};
const Rgb kYellow{255, 255, 0};

class BigBoard : public ::testing::Test {
  protected:
    void SetUp() override {
        release_load_index();
        n_loaded = -1;
        fresh_board();
        zoom_factor = 200;
    }
    void TearDown() override {
        release_load_index();
        n_loaded = -1;
        digits = {0, nullptr};
        fresh_board();
    }
    // A frame of the editor's view around `current`, twice (the second
    // from the index), against the frame of the walk over every cell.
    static void frame(Canvas& canvas) {
        const int64_t x = current->coord_x, y = current->coord_y, z = zoom_factor;
        for (int i = 0; i < 2; i++) {
            canvas.clear();
            draw_board_view(canvas.renderer(), x - z, x + z, y - z, y + z, current, current, zoom_factor);
        }
        Canvas walked;
        imgs own = digits;
        digits = walked.solid_set(10, 1);
        draw_board_walk(walked.renderer(), x - z, x + z, y - z, y + z, current, current, zoom_factor);
        digits = own;
        EXPECT_EQ(tw::test::differing_pixels(canvas, walked), 0);
    }
    ScratchDir dir;
};

}  // namespace

TEST_F(BigBoard, MillionCellChainLoadsDrawsAndSavesTheSameFile) {
    const int32_t n = 1000000;
    const std::string text = chain_file(n);
    write_file("level.csv", text);
    bool loaded = false, saved = false;
    Canvas canvas;
    digits = canvas.solid_set(10, 1);
    on_small_stack([&] {
        progress_to("load.out", [&](console_sink& c) { loaded = load("level.csv", c).ok; });
        if (!loaded) return;
        // From the start, and from the far end, whose walk runs back
        // through every predecessor.
        frame(canvas);
        current = all_loaded_cells[n - 1];
        frame(canvas);
        current = start;
        frame(canvas);
        progress_to("save.out", [&](console_sink& c) { saved = save("level.csv", c).ok; });
    });
    ASSERT_TRUE(loaded);
    ASSERT_EQ(n_loaded, n);
    EXPECT_TRUE(saved);
    EXPECT_SAME_TEXT(read_file("level.csv"), text) << "the saved file differs from the loaded one";
    EXPECT_SAME_TEXT(read_file("save.out"), save_echo(text)) << "the save's console echo differs";
    std::string load_echo = read_file("load.out");
    EXPECT_EQ(load_echo.compare(0, 23, "Loading 1000000 lines.."), 0);
    EXPECT_EQ(load_echo.size(), std::string("Loading 1000000 lines...\n").size() + 6888890);  // "0\n" .. "999999\n"
    for (cell* c : {start, all_loaded_cells[1], all_loaded_cells[n - 1]}) EXPECT_EQ(c->id, mark_written);
    // The last frame: the start cell (0, -100) focused, its successor at
    // (100, -200) drawn at (900, 200).
    EXPECT_EQ(canvas.count(kGreen, 569, 369, 62, 62), 62 * 62);
    EXPECT_EQ(canvas.at(559, 359), kWhite);
    EXPECT_EQ(canvas.at(675, 350), kYellow);
}

TEST_F(BigBoard, ThousandByThousandGridRoundTrips) {
    // Every cell linked to its east and north neighbour: the writer's walk
    // snakes through the whole grid, a path of about a million cells.
    const int side = 1000;
    const std::vector<cell*> grid = grid_board(side, side);
    bool ok = true;
    std::string first;
    Canvas canvas;
    digits = canvas.solid_set(10, 1);
    on_small_stack([&] {
        current = grid[500 * side + 500];
        frame(canvas);
        progress_to("save1.out", [&](console_sink& c) { ok = save("level.csv", c).ok && ok; });
        first = read_file("level.csv");
        progress_to("load.out", [&](console_sink& c) { ok = load("level.csv", c).ok && ok; });
        current = all_loaded_cells[n_loaded / 2];
        frame(canvas);
        progress_to("save2.out", [&](console_sink& c) { ok = save("level.csv", c).ok && ok; });
    });
    EXPECT_TRUE(ok);
    ASSERT_EQ(n_loaded, side * side);
    EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), side * side);
    EXPECT_EQ(first.compare(0, 12, "1,0,0,0,0[2,"), 0);
    EXPECT_SAME_TEXT(read_file("level.csv"), first) << "the second save differs from the first";
    EXPECT_EQ(canvas.at(559, 359), kWhite);  // the last frame's focus, drawn last
    EXPECT_EQ(canvas.at(700, 400), kYellow);  // its line east
}
