// Frames after a focus move and after a removal, its undo and its redo, on
// the million-cell grid (as made, and as loaded from its file, whose cells
// lie in the save's order) and on random graphs with crossing links of 100k
// and 1M cells: the editor's frame (from the view's order, made again by
// the walk over the copy of the links where it must) against the frame of
// the walk that stamps every cell, the view as it is defined; and still
// frames of the grid and the 100k graph on a window's own renderer (under Xvfb Mesa's
// software GL, as in the editor) against its lines square by square.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_support.hpp"
#include "commands.hpp"
#include "history.hpp"
#include "level.hpp"
#include "viewindex.hpp"
#include "walkahead.hpp"

using namespace tw;
using namespace tw::bench;

namespace {

// The boards: 0 the 1000 x 1000 grid, 1 and 2 random graphs of 100k and 1M
// cells, the focus on a cell in the middle with a successor; 3 the grid
// saved and loaded again, the focus on the start as after a load.
const char* const view_boards[] = {"1M grid", "100k random graph", "1M random graph", "1M grid loaded"};
constexpr int n_view_boards = 4;

void build_view_board(int b) {
    if (b == 0) {
        build_grid(1000, 1000);
        return;
    }
    if (b == 3) {
        if (board_key == view_boards[3]) return;
        build_grid(1000, 1000);
        const std::string file = (std::filesystem::temp_directory_path() / "tw-bench-view-grid.csv").string();
        FILE* null = std::fopen("/dev/null", "w");
        if (!null) std::abort();
        {
            stream_console quiet(null, stderr);
            if (!save(file.c_str(), quiet).ok || !load(file.c_str(), quiet).ok) std::abort();
        }
        std::fclose(null);
        std::filesystem::remove(file);
        current = start;
        board_key = view_boards[3];
        return;
    }
    const int32_t n = b == 1 ? 100000 : 1000000;
    build_board(view_boards[b], [&] {
        const std::vector<cell*> cells = tw::test::random_graph_board(n, static_cast<uint32_t>(b));
        current = cells[cells.size() / 2];
    });
}

// One frame after each focus move around a round of four cells along first
// successors, drawn `how` (fast: the editor's, which walks each time;
// walked: the reference walk).
void BM_FocusMoveFrame(benchmark::State& state) {
    const int b = static_cast<int>(state.range(0));
    const int how = static_cast<int>(state.range(1));
    build_view_board(b);
    zoom_factor = 200;
    SDL_Renderer* r = target().renderer;
    cell* const focus = current;
    const std::vector<cell*> round = focus_round(focus);
    if (round.size() < 4) std::abort();
    frame(r, how);
    size_t k = 0;
    for (auto _ : state) {
        current = round[++k % round.size()];
        frame(r, how);
    }
    current = focus;
    state.SetLabel(std::string(view_boards[b]) + ", " + drawing_name(how));
}

// One frame after each focus move between the focus and its first
// successor and back: each the way back to a walk the frame before last
// made, kept.
void BM_FocusBackFrame(benchmark::State& state) {
    const int b = static_cast<int>(state.range(0));
    build_view_board(b);
    zoom_factor = 200;
    SDL_Renderer* r = target().renderer;
    cell* const focus = current;
    cell* const other = focus->next_1;
    if (!other) std::abort();
    // The first frames walk: the copy is made, then put in a walk's order.
    for (int i = 0; i < 4; i++) {
        current = current == focus ? other : focus;
        frame(r);
    }
    const ahead_use before = walks_ahead_used();
    for (auto _ : state) {
        current = current == focus ? other : focus;
        frame(r);
    }
    if (walks_ahead_used().kept - before.kept != static_cast<uint64_t>(state.iterations()))
        state.SkipWithError("a frame walked");
    current = focus;
    state.SetLabel(view_boards[b]);
}

// Frames with nothing changed between them: each from the view's order.
void BM_StillFrame(benchmark::State& state) {
    const int b = static_cast<int>(state.range(0));
    build_view_board(b);
    zoom_factor = 200;
    SDL_Renderer* r = target().renderer;
    frame(r);
    for (auto _ : state) frame(r);
    fills = {true, 0, 0};
    frame(r);
    state.counters["rects"] = static_cast<double>(fills.rects);
    state.counters["pixels"] = static_cast<double>(fills.pixels);
    fills = {false, 0, 0};
    state.SetLabel(view_boards[b]);
}

// A removal of the focus's successor, its undo and its redo, then the
// undo again, with a frame after each: four commands and four frames an
// iteration, the board as before at its end.
void BM_RemovalFrames(benchmark::State& state) {
    const int b = static_cast<int>(state.range(0));
    const int how = static_cast<int>(state.range(1));
    build_view_board(b);
    zoom_factor = 200;
    clear_history();
    SDL_Renderer* r = target().renderer;
    cell* const focus = current;
    cell* const victim = focus->next_1;
    if (!victim) std::abort();
    frame(r, how);
    // A change, then the frame from the focus the editor keeps.
    auto then_frame = [&](auto change) {
        change();
        current = focus;
        frame(r, how);
    };
    for (auto _ : state) {
        current = victim;
        then_frame([] {
            if (!command_remove()) std::abort();
        });
        then_frame([] { history_undo(); });
        then_frame([] { history_redo(); });
        then_frame([] { history_undo(); });
    }
    clear_history();
    current = focus;
    state.SetLabel(std::string(view_boards[b]) + ", " + drawing_name(how) + ", 4 frames");
}

void view_args(benchmark::internal::Benchmark* bm) {
    for (int b = 0; b < n_view_boards; b++)
        for (int how : {fast, walked}) bm->Args({b, how});
    bm->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_StillFrame)->DenseRange(0, n_view_boards - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FocusMoveFrame)->Apply(view_args);
BENCHMARK(BM_FocusBackFrame)->DenseRange(0, n_view_boards - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemovalFrames)->Apply(view_args);

// ---- frames on the editor's own renderer -----------------------------------

namespace {

// A hidden window with SDL's default renderer, as the editor opens it (under
// Xvfb that is Mesa's software GL), with the digit glyphs loaded on it;
// null renderer when no display can be opened.
struct WindowTarget {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    WindowTarget() {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
        window = SDL_CreateWindow("bench", 0, 0, __width__, __height__, SDL_WINDOW_HIDDEN);
        if (window) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
        if (renderer) SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    }
    ~WindowTarget() {
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    WindowTarget(const WindowTarget&) = delete;
    WindowTarget& operator=(const WindowTarget&) = delete;
};

// A frame drawn `how` and finished: reading a pixel back waits until the
// renderer has filled everything handed to it.
void finished_frame(SDL_Renderer* r, int how) {
    frame(r, how);
    Uint32 pixel = 0;
    SDL_Rect one = {0, 0, 1, 1};
    SDL_RenderReadPixels(r, &one, SDL_PIXELFORMAT_ARGB8888, &pixel, 4);
    benchmark::DoNotOptimize(pixel);
}

// Mean milliseconds of `n` finished frames drawn `how`.
double frame_ms(SDL_Renderer* r, int how, int n) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; i++) finished_frame(r, how);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / n;
}

// Frames with nothing changed of the view board `range(0)` (the 1M grid or
// the 100k random graph) on the window's renderer, lines as the editor
// fills them (timed), then beside them in the
// same run frames with the lines square by square: `ratio` is how many
// times longer those take. `shapes` and `pixels` are what one frame hands
// the renderer.
void BM_WindowStillFrame(benchmark::State& state) {
    WindowTarget w;
    if (!w.renderer) {
        state.SkipWithError("no display for a window renderer");
        return;
    }
    const int b = static_cast<int>(state.range(0));
    build_view_board(b);
    zoom_factor = zoom_initial;
    imgs kept = digits;
    digits = {0, nullptr};
    import_digits(w.renderer);
    finished_frame(w.renderer, fast);
    for (auto _ : state) finished_frame(w.renderer, fast);
    const double reference = frame_ms(w.renderer, square_by_square, 5), editor = frame_ms(w.renderer, fast, 20);
    state.counters["ratio"] = reference / editor;
    fills = {true, 0, 0};
    frame(w.renderer, fast);
    state.counters["shapes"] = static_cast<double>(fills.rects);
    state.counters["pixels"] = static_cast<double>(fills.pixels);
    fills = {false, 0, 0};
    drop_scaled_glyphs(w.renderer);
    free_digits(digits);
    digits = kept;
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(w.renderer, &info);
    state.SetLabel(std::string(view_boards[b]) + ", " + info.name + ", square by square / fast");
}

}  // namespace

BENCHMARK(BM_WindowStillFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
