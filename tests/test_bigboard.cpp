// Big boards: a million-cell chain and a 1000 x 1000 grid load, draw and save
// back byte for byte on a thread whose stack is the usual 8 MB, so no walk
// may lean on the call stack; long runs of edits, undos, focus moves and
// saves on the grid and on a random graph draw every frame as the walk
// that stamps every cell does, and leave every cell the mark it leaves.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "board.hpp"
#include "board_support.hpp"
#include "boardview.hpp"
#include "commands.hpp"
#include "history.hpp"
#include "viewindex.hpp"
#include "walkahead.hpp"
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
        setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
        setenv("XDG_STATE_HOME", dir.path().c_str(), 1);
        release_load_index();
        n_loaded = -1;
        fresh_board();
        zoom_factor = 200;
        walk_ahead_lanes = 8;  // the same walks ahead on every machine
        walk_ahead_least = 0;  // and on the small boards too
    }
    void TearDown() override {
        release_load_index();
        n_loaded = -1;
        digits = {0, nullptr};
        fresh_board();
        walk_ahead_lanes = 0;
        walk_ahead_least = 65536;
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
    std::string want_echo = "Loading 1000000 lines...\n";
    for (int32_t i = 0; i < n; i++) want_echo += std::to_string(i) + "\n";
    EXPECT_SAME_TEXT(load_echo, want_echo) << "the load's console echo differs";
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

namespace {

// What one frame of a run showed and left: its pixels, every cell's mark
// as the view reads it, and the step before it.
struct seen_frame {
    uint64_t pixels;
    uint64_t marks;
    std::string step;
};

uint64_t marks_now() {
    uint64_t h = 1469598103934665603ull;
    for (const cell* c : board_cells) h = (h ^ static_cast<uint32_t>(view_mark(c))) * 1099511628211ull;
    return h;
}

uint64_t raw_marks_now() {
    uint64_t h = 1469598103934665603ull;
    for (const cell* c : board_cells) h = (h ^ static_cast<uint32_t>(c->id)) * 1099511628211ull;
    return h;
}

// How often the view's frames of a run walked, how many of those left
// every cell's mark as it was (its order's mark standing for the new
// stamp), how often the copy of the links was made again after the
// first frame, and how many walks were taken from walks ahead (from a
// focus key's cell, and after a removal).
struct walk_counts {
    int walks = 0, marks_kept = 0;
    uint64_t copies_made = 0;
    ahead_use ahead_taken;
};

// Which steps a run takes: all kinds alike; mostly removals, their undos
// and redos (runs of them, with focus moves, adds and links between); or
// focus moves to the first successor and back to the first predecessor,
// with type changes between; or removals of the focus, each undone and
// redone and undone again, with walks ahead after every frame.
enum class step_mix { all, removals, back_and_forth, undo_redo };

// Plays a run of `steps` random steps from seed `seed` on the board
// `build` makes, a frame after each, drawn by the editor's view or by the
// walk that stamps; with `save_dir` for the saves' files. After half the
// view's frames, picked by their own generator, walks ahead start as while
// the editor waits for a key, and run on into whatever step comes next:
// from the focus's neighbours, and for the removal the next redo would
// make (or, half the time, for one of the focus) and the one the next
// undo would take back.
std::vector<seen_frame> play_run(const std::function<void()>& build, uint32_t seed, int steps, bool view,
                                 const std::string& save_dir, walk_counts* counts, step_mix mix = step_mix::all) {
    fresh_board();
    build();
    std::mt19937 rng(seed), ahead_rng(seed + 1);
    Canvas canvas;
    digits = canvas.solid_set(10, 1);
    const ahead_use taken = walks_ahead_used();
    std::vector<seen_frame> frames;
    int32_t zoom = 200;
    auto draw = [&](const std::string& step) {
        canvas.clear();
        const int64_t x = current->coord_x, y = current->coord_y;
        const uint64_t walks = index_walks(), raw = view ? raw_marks_now() : 0;
        if (view)
            draw_board_view(canvas.renderer(), x - zoom, x + zoom, y - zoom, y + zoom, current, current, zoom);
        else
            draw_board_walk(canvas.renderer(), x - zoom, x + zoom, y - zoom, y + zoom, current, current, zoom);
        if (view && index_walks() != walks) {
            counts->walks++;
            if (raw_marks_now() == raw) counts->marks_kept++;
        }
        frames.push_back({tw::test::fingerprint(canvas), marks_now(), step});
        if (view) {
            EXPECT_EQ(first_mark_known_wrongly(), -1) << "after " << step << ", seed " << seed;
        }
        if (view && mix == step_mix::undo_redo)
            walk_ahead_of(current, history_redo_removes(), history_undo_removal());
        else if (view && ahead_rng() % 2)
            walk_ahead_of(current, ahead_rng() % 2 ? current : history_redo_removes(), history_undo_removal());
    };
    auto any_cell = [&] { return board_cells[rng() % board_cells.size()]; };
    draw("first frame");
    const uint64_t copies = link_copy_builds();
    // The cases below a removal run picks from: removals, undos and redos
    // three times in four.
    static const unsigned removal_steps[] = {4, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 0, 2, 3, 7, 8};
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < steps; i++) {
        std::string step;
        static const unsigned back_and_forth_steps[] = {0, 2, 0, 2, 9};
        static const unsigned undo_redo_steps[] = {12, 5, 6, 5, 6, 5, 0};
        const unsigned pick = mix == step_mix::removals         ? removal_steps[rng() % std::size(removal_steps)]
                              : mix == step_mix::back_and_forth ? back_and_forth_steps[rng() % 5]
                              : mix == step_mix::undo_redo      ? undo_redo_steps[i % std::size(undo_redo_steps)]
                                                                : rng() % 12;
        switch (pick) {
            case 0:
            case 1:
                if (current->next_1) current = current->next_1;
                step = "focus to its first successor";
                break;
            case 2:
                if (current->prev_1) current = current->prev_1;
                step = "focus to its first predecessor";
                break;
            case 3:
                current = any_cell();
                step = "focus anywhere";
                break;
            case 4:
                current = any_cell();
                (void)command_remove();
                step = "remove";
                break;
            case 12:
                (void)command_remove();
                step = "remove the focus";
                break;
            case 5: (void)history_undo(); step = "undo"; break;
            case 6: (void)history_redo(); step = "redo"; break;
            case 7:
                (void)command_add(static_cast<int32_t>(rng() % n_cell_type), "nesw"[rng() % 4]);
                step = "add";
                break;
            case 8:
                (void)command_link(current, any_cell());
                step = "link";
                break;
            case 9:
                (void)command_change_type();
                step = "type";
                break;
            case 10: {
                bool ok = false;
                progress_to(save_dir + "/save.out",
                            [&](console_sink& c) { ok = save((save_dir + "/level.csv").c_str(), c).ok; });
                EXPECT_TRUE(ok);
                step = "save";
                break;
            }
            default:
                zoom = zoom == 200 ? 650 : 200;
                step = "zoom";
                break;
        }
        draw("step " + std::to_string(i) + ": " + step);
    }
    ::testing::internal::GetCapturedStderr();
    if (counts) counts->copies_made = link_copy_builds() - copies;
    if (counts) {
        counts->ahead_taken.plain = walks_ahead_used().plain - taken.plain;
        counts->ahead_taken.kept = walks_ahead_used().kept - taken.kept;
        counts->ahead_taken.removals = walks_ahead_used().removals - taken.removals;
        counts->ahead_taken.returns = walks_ahead_used().returns - taken.returns;
        counts->ahead_taken.redone = walks_ahead_used().redone - taken.redone;
        counts->ahead_taken.undone = walks_ahead_used().undone - taken.undone;
    }
    digits = {0, nullptr};
    return frames;
}

// The editor's frames of a run against the walk's, and the marks each
// leaves: the first frame that differs is named with the step before it.
walk_counts runs_match(const std::function<void()>& build, uint32_t seed, int steps, const std::string& dir,
                       step_mix mix = step_mix::all) {
    walk_counts counts;
    const std::vector<seen_frame> mine = play_run(build, seed, steps, true, dir, &counts, mix);
    const std::vector<seen_frame> walked = play_run(build, seed, steps, false, dir, nullptr, mix);
    EXPECT_EQ(mine.size(), walked.size());
    if (mine.size() != walked.size()) return counts;
    for (size_t i = 0; i < mine.size(); i++) {
        EXPECT_EQ(mine[i].pixels, walked[i].pixels) << "frame " << i << " (" << mine[i].step << ", seed " << seed
                                                    << ") differs from the walk's";
        EXPECT_EQ(mine[i].marks, walked[i].marks) << "after frame " << i << " (" << mine[i].step << ", seed "
                                                  << seed << ") the marks differ from the walk's";
        if (mine[i].pixels != walked[i].pixels || mine[i].marks != walked[i].marks) break;
    }
    // Both ways of leaving the marks were taken: a walk whose order's mark
    // came to stand for the new stamp, and one that marked the cells.
    if (mix == step_mix::all || mix == step_mix::removals) {
        EXPECT_GT(counts.marks_kept, 0);
    }
    if (mix == step_mix::all) {
        EXPECT_GT(counts.walks, counts.marks_kept);
        // Focus moves took walks made ahead, given a core to make them on.
        EXPECT_GT(counts.ahead_taken.plain, 0u);
    }
    return counts;
}

}  // namespace

TEST_F(BigBoard, EditsUndosFocusMovesAndSavesOnTheGridDrawAsTheWalkDoes) {
    on_small_stack([&] {
        runs_match([] { current = tw::test::grid_board(1000, 1000, 500, 500)[500 * 1000 + 501]; }, 21, 40,
                   dir.path());
    });
}

TEST_F(BigBoard, EditsUndosFocusMovesAndSavesOnARandomGraphDrawAsTheWalkDoes) {
    on_small_stack([&] {
        runs_match([] { current = tw::test::random_graph_board(200000, 4)[100000]; }, 22, 60, dir.path());
    });
}

// Focus moves there and back on the random graph: the way back takes the
// walk the frame before last made, kept, and the way there one made ahead.
TEST_F(BigBoard, FocusMovesThereAndBackTakeKeptWalksAndDrawAsTheWalkDoes) {
    on_small_stack([&] {
        const walk_counts counts = runs_match([] { current = tw::test::random_graph_board(200000, 4)[100000]; }, 24,
                                              40, dir.path(), step_mix::back_and_forth);
        EXPECT_GT(counts.ahead_taken.kept, 0u);
        EXPECT_GT(counts.ahead_taken.plain, counts.ahead_taken.kept);
    });
}

// A removal of the focus undone, redone and undone again, over and over:
// each removal and return takes a walk made ahead; the first undo the
// walk from the focus before its removal, kept through it, and the redos
// after the first the walk after the removal, kept through its undo.
TEST_F(BigBoard, RemovalsUndoneAndRedoneTakeWalksMadeAheadAndDrawAsTheWalkDoes) {
    on_small_stack([&] {
        clear_history();
        const walk_counts counts = runs_match([] { current = tw::test::random_graph_board(200000, 4)[100000]; }, 25,
                                              42, dir.path(), step_mix::undo_redo);
        EXPECT_GT(counts.ahead_taken.returns, counts.ahead_taken.undone);
        EXPECT_GT(counts.ahead_taken.undone, 0u);
        EXPECT_GT(counts.ahead_taken.redone, 0u);
    });
}

// A chain of 300k cells folded over the view, the focus on its cell number
// `focus`: a removal cuts it in two, and the walks from either side reach
// one part only. Its cells lie in the registry in the chain's order, or,
// when `shuffled`, in an order of their own (as a loaded board's lie in
// the save's), so the parts a cut leaves lie mixed.
namespace {
void folded_chain(bool shuffled, size_t focus) {
    std::vector<cell*> chain = {start};
    for (int i = 1; i < 300000; i++) chain.push_back(new_cell());
    if (shuffled) std::shuffle(chain.begin() + 1, chain.end(), std::mt19937(7));
    for (int i = 1; i < 300000; i++) {
        cell* c = chain[static_cast<size_t>(i)];
        c->coord_x = (i % 1000) * 100;
        c->coord_y = -(i / 1000) * 100;
        c->type = static_cast<CELLTYPE>(i % n_cell_type);
        c->meta = "none";
        link_cells(chain[static_cast<size_t>(i - 1)], c);
    }
    current = chain[focus];
}
}  // namespace

TEST_F(BigBoard, EditsUndosFocusMovesAndSavesOnAChainDrawAsTheWalkDoes) {
    on_small_stack([&] { runs_match([] { folded_chain(false, 150000); }, 23, 60, dir.path()); });
}

// The same on the chain: the undo brings back the part the walk after the
// removal did not reach, whose cells still carry the mark of the walk
// before; the walk ahead of the return passes them unread. Cut in the
// middle, and near an end (where the part brought back is most of what
// the walk reaches, and keeps its mark).
TEST_F(BigBoard, RemovalsThatCutAChainUndoneAndRedoneTakeWalksMadeAhead) {
    on_small_stack([&] {
        for (const size_t focus : {150000, 2000}) {
            clear_history();
            const walk_counts counts = runs_match([focus] { folded_chain(true, focus); }, 26, 28, dir.path(),
                                                  step_mix::undo_redo);
            EXPECT_GT(counts.ahead_taken.returns, 0u) << "cut at " << focus;
            EXPECT_GT(counts.ahead_taken.removals, 0u) << "cut at " << focus;
        }
    });
}

// Runs of removals, their undos and redos (and focus moves, adds and links
// between) on the grid, the random graph and the folded chain: every frame
// as the walk draws it, every mark as it leaves it, and the copy of the
// links the walk runs over never made again: each change is followed.
TEST_F(BigBoard, RemovalsUndosAndRedosDrawAsTheWalkDoesWithoutMakingTheCopyAgain) {
    // Whether a removal leaves the rest in one piece, so the undo brings
    // back a cell next to cells the walk before it reached: only then can a
    // walk ahead of the undo serve (the chain's other half was not reached).
    struct board_case {
        std::string name;
        std::function<void()> build;
        bool one_piece;
    };
    const std::vector<board_case> boards = {
        {"1000 x 1000 grid", [] { current = tw::test::grid_board(1000, 1000, 500, 500)[500 * 1000 + 501]; }, true},
        {"200k random graph", [] { current = tw::test::random_graph_board(200000, 4)[100000]; }, true},
        {"chain of 300 rows",
         [] {
             cell* prev = start;
             for (int i = 1; i < 3000; i++) {
                 cell* c = new_cell();
                 c->coord_x = (i % 100) * 100;
                 c->coord_y = -(i / 100) * 100;
                 c->meta = "none";
                 link_cells(prev, c);
                 prev = c;
             }
             current = board_cells[1500];
         },
         false},
    };
    on_small_stack([&] {
        uint32_t seed = 31;
        for (const board_case& b : boards) {
            SCOPED_TRACE(b.name);
            const walk_counts counts = runs_match(b.build, seed++, 60, dir.path(), step_mix::removals);
            EXPECT_EQ(counts.copies_made, 0u) << "the copy of the links was made again after a one-cell change";
            // Redos of removals and their undos took walks made ahead of them.
            EXPECT_GT(counts.ahead_taken.removals, 0u);
            if (b.one_piece) {
                EXPECT_GT(counts.ahead_taken.returns, 0u);
            }
        }
    });
}

namespace {

// A small board with what the copy must get right: a self link, a cell
// whose predecessors are full (so a link to it is one-sided), a link
// made twice and a cell linked back to the start.
const char* const awkward_level =
    "1,0,0,0,0[2,3,4,5,]\n"
    "2,1,100,0,0[2,6,]\n"
    "3,1,0,100,0[6,6,]\n"
    "4,1,-100,0,0[6,]\n"
    "5,1,0,-100,0[7,]\n"
    "6,2,200,0,0[7,1,]\n"
    "7,3,300,0,0[6,8,]\n"
    "8,4,400,0,0[]\n";

// A storm of one-cell changes from seed `seed`: removals, undos, redos,
// adds, links, unlinks, inserts, moves and type changes, with focus moves
// and a frame of the view after about half the steps, walks ahead started
// after half of those frames. After every step the
// view's copy of the links equals one made afresh and, with `held`, the
// board holds no link to a cell off it. Returns how often the copy was
// made again.
uint64_t storm(uint32_t seed, int steps, bool held = true) {
    std::mt19937 rng(seed), ahead_rng(seed + 1);
    Canvas canvas;
    digits = canvas.solid_set(10, 1);
    auto any_cell = [&] { return board_cells[rng() % board_cells.size()]; };
    // Walks ahead run into the next step, as in the editor.
    auto frame = [&] {
        const int64_t x = current->coord_x, y = current->coord_y;
        draw_board_view(canvas.renderer(), x - 200, x + 200, y - 200, y + 200, current, current, 200);
        if (ahead_rng() % 2)
            walk_ahead_of(current, ahead_rng() % 2 ? current : history_redo_removes(), history_undo_removal());
    };
    frame();
    const uint64_t copies = link_copy_builds();
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < steps; i++) {
        std::string step;
        switch (rng() % 13) {
            case 0: current = any_cell(); step = "focus anywhere"; break;
            case 1:
            case 2:
                current = any_cell();
                (void)command_remove();
                step = "remove";
                break;
            case 3: (void)history_undo(); step = "undo"; break;
            case 4: (void)history_undo(); step = "undo"; break;
            case 5: (void)history_redo(); step = "redo"; break;
            case 6: (void)command_add(static_cast<int32_t>(rng() % n_cell_type), "nesw"[rng() % 4]); step = "add"; break;
            case 7: (void)command_link(current, any_cell()); step = "link"; break;
            case 8: {
                cell* child = next_slot(current, 1 + static_cast<int>(rng() % 4));
                (void)command_unlink(current, child ? child : any_cell());
                step = "unlink";
                break;
            }
            case 9:
                (void)command_move(current, current->coord_x + 100, current->coord_y, false);
                step = "move";
                break;
            case 10: (void)command_change_type(); step = "type"; break;
            default:
                (void)command_insert(current, 1 + static_cast<int>(rng() % 4), 3);
                step = "insert";
                break;
        }
        if (rng() % 2) frame();
        const std::string what = "step " + std::to_string(i) + " (" + step + ", seed " + std::to_string(seed) + ")";
        if (held) {
            EXPECT_EQ(check_board(nullptr), "") << what;
        }
        if (!tw::test::link_copy_is_fresh(what)) break;
    }
    ::testing::internal::GetCapturedStderr();
    digits = {0, nullptr};
    return link_copy_builds() - copies;
}

}  // namespace

// The copy of the links follows every kind of change, and the one-sided
// links a removal must find stay known through unlinks and their undos.
TEST_F(BigBoard, TheKeptCopyOfTheLinksIsAFreshOneAfterEveryStep) {
    on_small_stack([&] {
        for (uint32_t seed : {1u, 2u, 3u}) {
            fresh_board();
            write_file("level.csv", awkward_level);
            tw::test::captured_console console;
            ASSERT_TRUE(load("level.csv", console).ok) << console.err;
            current = all_loaded_cells[6];
            (void)storm(seed, 400);
        }
        fresh_board();
        current = tw::test::random_graph_board(20000, 9)[10000];
        (void)storm(4, 300);
        // On the million-cell grid no step makes the copy again (the
        // board's own check, a set of a million cells, is left to the
        // smaller boards).
        fresh_board();
        current = tw::test::grid_board(1000, 1000, 500, 500)[500 * 1000 + 500];
        EXPECT_EQ(storm(5, 30, false), 0u);
    });
}

// A cell moved by hand from far off into the window (a drag moves cells
// other than the focus), and back out: each frame as the walk draws it.
TEST_F(BigBoard, ACellMovedIntoTheWindowIsDrawnWhereItIsNow) {
    Canvas canvas;
    digits = canvas.solid_set(10, 1);
    const std::vector<cell*> grid = grid_board(30, 30);
    current = grid[0];
    cell* far = grid[29 * 30 + 29];  // (2900, -2900)
    frame(canvas);
    // Between four cells of the grid, where no square or line is.
    ASSERT_TRUE(command_move(far, 150, -50, false));
    frame(canvas);
    const uint32_t c = cell_colors(far);
    EXPECT_EQ(canvas.at(1050, 300), Rgb({static_cast<int>(c % 256), static_cast<int>(c / 256 % 256),
                                         static_cast<int>(c / 65536 % 256)}));
    ASSERT_TRUE(command_move(far, 5000, 5000, false));
    frame(canvas);
    ASSERT_NE(history_undo(), nullptr);
    frame(canvas);
    clear_history();
}
