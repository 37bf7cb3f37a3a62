// Benchmarks of big boards, each against a baseline measured in the same run:
//   frames of linked grids as the editor draws them against the frames as
//   the board view is defined (every cell walked, lines square by square,
//   glyphs scaled per copy), and against each speed-up alone;
//   a million-cell grid's frame against a 10,000-cell grid's;
//   a frame of a million-cell chain with nothing visible, against an empty
//   board's and against a bare loop over the cells;
//   saving and loading, against fwrite and fread of the same bytes;
//   each one-cell command (add, link, remove, change type) and the undo and
//   redo of each on grids of 10k to 10M cells, against the same on 10k;
//   peak memory per loaded cell (in a fresh process);
//   `export` and `import` of the 1000 x 1000 grid, JSON and Tiled map,
//   against a load plus a save of its level file.
// The summary after the table prints every ratio next to its target.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../tests/board_support.hpp"
#include "bench_support.hpp"
#include "board.hpp"
#include "boardview.hpp"
#include "commands.hpp"
#include "draw.hpp"
#include "glyphs.hpp"
#include "history.hpp"
#include "keys.hpp"
#include "interchange.hpp"
#include "level.hpp"
#include "memory.hpp"
#include "messages.hpp"

using namespace tw;
using namespace tw::bench;
namespace fs = std::filesystem;

namespace {

// ---- fixtures ---------------------------------------------------------------

fs::path work_dir() {
    static fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("tw-bench-" + std::to_string(getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// The level file of board_support.hpp's chain of n cells, written once.
std::string chain_path(int32_t n) {
    fs::path p = work_dir() / ("chain-" + std::to_string(n) + ".csv");
    if (!fs::exists(p)) std::ofstream(p, std::ios::binary) << tw::test::chain_file(n);
    return p.string();
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The console the editor's load and save talk to, with its progress (a
// line per cell) written to /dev/null: made and written as the editor's
// is, but not shown. Baselines write their echo to the same stream.
FILE* null_stream() {
    static FILE* null = [] {
        FILE* f = std::fopen("/dev/null", "w");
        if (!f) std::abort();
        return f;
    }();
    return null;
}

stream_console& quiet_console() {
    static stream_console console(null_stream(), stderr);
    return console;
}

void load_chain(int32_t n) {
    std::string key = "chain " + std::to_string(n);
    if (board_key == key) return;
    std::string file = chain_path(n);
    if (!load(file.c_str(), quiet_console()).ok) std::abort();
    board_key = key;
}

// ---- frames of grids ----------------------------------------------------------

struct grid_case {
    int w, h;
};
const grid_case grids[] = {{40, 25}, {100, 100}, {400, 250}, {1000, 1000}};

// Every way of drawing must give the frame drawn as the view is defined;
// checked once per board and zoom before any is timed, over two frames so
// the second comes from the index.
bool frames_match(int zoom) {
    static std::map<std::string, bool> checked;
    std::string key = board_key + " zoom " + std::to_string(zoom);
    auto it = checked.find(key);
    if (it != checked.end()) return it->second;
    zoom_factor = zoom;
    Target ref;
    digits = {0, nullptr};
    import_digits(ref.renderer);
    frame(ref.renderer, square_by_square);
    free_digits(digits);
    bool same = true;
    for (int how : {fast, walked, glyphs_scaled, walked_glyphs_scaled}) {
        Target t;
        import_digits(t.renderer);
        frame(t.renderer, how);
        frame(t.renderer, how);
        free_digits(digits);
        same = same && t.same_pixels(ref);
    }
    digits = {0, nullptr};
    return checked[key] = same;
}

void BM_GridFrame(benchmark::State& state) {
    const grid_case g = grids[state.range(0)];
    const int zoom = static_cast<int>(state.range(1));
    const int how = static_cast<int>(state.range(2));
    build_grid(g.w, g.h);
    if (!frames_match(zoom)) {
        state.SkipWithError("the frames differ from the walk's square by square");
        return;
    }
    zoom_factor = zoom;
    SDL_Renderer* r = target().renderer;
    import_digits(r);
    fills = {true, 0, 0};
    frame(r, how);
    uint64_t pixels = fills.pixels, rects = fills.rects;
    fills = {false, 0, 0};
    for (auto _ : state) frame(r, how);
    free_digits(digits);
    digits = {0, nullptr};
    zoom_factor = 200;
    state.counters["cells"] = static_cast<double>(g.w) * g.h;
    state.counters["pixels"] = static_cast<double>(pixels);
    state.counters["rects"] = static_cast<double>(rects);
    state.SetLabel(drawing_name(how));
}

// The first frame after a change of the board (the walk, the order and
// the places made anew) and after a move of the focus (the walk and the
// order), on the million-cell grid.
void BM_FrameAfterChange(benchmark::State& state) {
    build_grid(1000, 1000);
    const bool moved = state.range(0) != 0;
    SDL_Renderer* r = target().renderer;
    cell* focus = current;
    const std::vector<cell*> round = focus_round(focus);
    size_t k = 0;
    for (auto _ : state) {
        if (moved)
            current = round[++k % round.size()];
        else
            board_revision++;
        frame(r);
    }
    current = focus;
    state.SetLabel(moved ? "focus moved" : "board changed");
}

// ---- nothing visible: the million-cell chain and the empty board -------------

// A frame at zoom 50, where even the focus fails the visibility test.
void invisible_frames(benchmark::State& state, int how) {
    current = start;
    zoom_factor = 50;
    SDL_Renderer* r = target().renderer;
    fills = {true, 0, 0};
    const int64_t x = current->coord_x, y = current->coord_y;
    auto draw = [&] {
        if (how == fast)
            draw_board_view(r, x - zoom_factor, x + zoom_factor, y - zoom_factor, y + zoom_factor, current, current,
                            zoom_factor);
        else
            draw_board_walk(r, x - zoom_factor, x + zoom_factor, y - zoom_factor, y + zoom_factor, current, current,
                            zoom_factor);
    };
    draw();
    for (auto _ : state) draw();
    if (fills.rects != 0) state.SkipWithError("something was drawn");
    fills = {false, 0, 0};
    zoom_factor = 200;
    state.SetLabel(drawing_name(how));
}

void BM_ChainFrameNothingVisible(benchmark::State& state) {
    load_chain(1000000);
    invisible_frames(state, static_cast<int>(state.range(0)));
}

void BM_EmptyBoardFrameNothingVisible(benchmark::State& state) {
    release_load_index();
    release_all_cells();
    init_empty_board();
    board_key = "empty";
    invisible_frames(state, fast);
}

// The least a walk over the same cells can do: read and stamp each one.
void BM_ChainBareLoop(benchmark::State& state) {
    load_chain(1000000);
    int32_t stamp = 1;
    for (auto _ : state) {
        stamp = (stamp + 1) % 727;
        for (cell* c : board_cells)
            if (c->id != stamp) c->id = stamp;
        benchmark::ClobberMemory();
    }
}

// ---- saving and loading --------------------------------------------------------

void BM_Save(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    load_chain(n);
    std::string out = (work_dir() / "save.csv").string();
    for (auto _ : state)
        if (!save(out.c_str(), quiet_console()).ok) std::abort();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fs::file_size(out)));
}

// fwrite of the same bytes (the file, and the echo to the console), with the
// same trip to the disk: flushed, synced, renamed into place.
void BM_SaveBaseline(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    const std::string text = slurp(chain_path(n));
    const std::string echo = tw::test::save_echo(text);
    std::string out = (work_dir() / "baseline.csv").string(), tmp = out + ".tmp";
    for (auto _ : state) {
        FILE* f = std::fopen(tmp.c_str(), "w");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fwrite(echo.data(), 1, echo.size(), null_stream());
        std::fflush(f);
        fsync(fileno(f));
        std::fclose(f);
        std::rename(tmp.c_str(), out.c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_Load(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    std::string file = chain_path(n);
    for (auto _ : state)
        if (!load(file.c_str(), quiet_console()).ok) std::abort();
    board_key = "chain " + std::to_string(n);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fs::file_size(file)));
}

// fread of the same bytes into memory, and the echo's bytes to the console.
void BM_LoadBaseline(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    std::string file = chain_path(n);
    const size_t size = fs::file_size(file);
    std::string echo;
    for (int32_t i = 0; i < n; i++) echo += std::to_string(i) + "\n";
    for (auto _ : state) {
        std::vector<char> bytes(size);
        FILE* f = std::fopen(file.c_str(), "rb");
        if (std::fread(bytes.data(), 1, size, f) != size) std::abort();
        std::fclose(f);
        std::fwrite(echo.data(), 1, echo.size(), null_stream());
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

// ---- one-cell commands ---------------------------------------------------------

const char* const action_names[] = {"add", "link", "remove", "change type"};
const char* const phase_names[] = {"", "undo ", "redo "};
const int action_sides[] = {100, 316, 1000, 3162};  // 10k, 100k, 1M, 10M cells

// One command on the square grid of `side` cells a side, from its middle
// cell, timed alone (phase 0), or its undo (1) or its redo (2); what is not
// timed puts the board back as it was, so every iteration meets the same
// board.
void BM_OneCellAction(benchmark::State& state) {
    const int side = action_sides[state.range(0)];
    const int action = static_cast<int>(state.range(1));
    const int phase = static_cast<int>(state.range(2));
    build_grid(side, side);
    clear_history();
    cell* const focus = current;
    // Two cells east: a child with free predecessor slots, not yet linked.
    cell* const child = focus->next_1->next_1;
    auto command = [&] {
        current = focus;
        bool done = false;
        switch (action) {
            case 0: done = command_add(BLUE, 's'); break;
            case 1: done = command_link(focus, child); break;
            case 2: done = command_remove(); break;
            default: done = command_change_type(); break;
        }
        if (!done) std::abort();
    };
    using clock = std::chrono::steady_clock;
    // The first removal after the grid was made notes its one-sided links.
    command();
    history_undo();
    for (auto _ : state) {
        clock::time_point t0, t1;
        if (phase == 0) {
            t0 = clock::now();
            command();
            t1 = clock::now();
            history_undo();
        } else if (phase == 1) {
            command();
            t0 = clock::now();
            history_undo();
            t1 = clock::now();
        } else {
            command();
            history_undo();
            t0 = clock::now();
            history_redo();
            t1 = clock::now();
            history_undo();
        }
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    clear_history();
    current = focus;
    state.counters["cells"] = static_cast<double>(board_cells.size());
    state.SetLabel(std::string(phase_names[phase]) + action_names[action]);
}

// ---- export and import ------------------------------------------------------------

// The 1000 x 1000 grid of build_grid as its save writes it.
std::string grid_file() {
    fs::path p = work_dir() / "grid-1000.csv";
    if (!fs::exists(p)) {
        build_grid(1000, 1000);
        if (!save(p.string().c_str(), quiet_console()).ok) std::abort();
    }
    return p.string();
}

const char* const interchange_ext[2] = {".json", ".tmx"};

// What export and import are measured against: the level file loaded and
// saved, from an empty board, as the commands start.
void BM_GridLoadSave(benchmark::State& state) {
    const std::string file = grid_file(), out = (work_dir() / "grid-saved.csv").string();
    for (auto _ : state) {
        release_load_index();
        n_loaded = -1;
        release_all_cells();
        init_empty_board();
        if (!load(file.c_str(), quiet_console()).ok || !save(out.c_str(), quiet_console()).ok) std::abort();
    }
    board_key = "";
}

void BM_GridExport(benchmark::State& state) {
    const std::string file = grid_file();
    const std::string out = (work_dir() / "grid-export").string() + interchange_ext[state.range(0)];
    release_load_index();
    n_loaded = -1;
    release_all_cells();
    board_key = "";
    for (auto _ : state)
        if (export_board(file.c_str(), out.c_str(), null_stream()) == 1) std::abort();
}

void BM_GridImport(benchmark::State& state) {
    const std::string file = grid_file();
    const std::string in = (work_dir() / "grid-import").string() + interchange_ext[state.range(0)];
    const std::string out = (work_dir() / "grid-imported.csv").string();
    release_load_index();
    n_loaded = -1;
    release_all_cells();
    board_key = "";
    if (export_board(file.c_str(), in.c_str(), null_stream()) == 1) std::abort();
    for (auto _ : state)
        if (import_board(in.c_str(), out.c_str(), null_stream()) == 1) std::abort();
    if (slurp(out) != slurp(file)) std::abort();  // the same bytes, or the figure means nothing
}

// ---- registration ----------------------------------------------------------------

void grid_args(benchmark::internal::Benchmark* b) {
    for (int g = 0; g < 4; g++)
        for (int zoom : {200, 1250})
            for (int how : {fast, square_by_square, walked, glyphs_scaled, walked_glyphs_scaled})
                if (g < 3 || how == fast) b->Args({g, zoom, how});
}

BENCHMARK(BM_GridFrame)->Apply(grid_args)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameAfterChange)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChainFrameNothingVisible)->Arg(fast)->Arg(walked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyBoardFrameNothingVisible)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChainBareLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveBaseline)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBaseline)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneCellAction)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2}})
    ->UseManualTime()
    ->MinTime(0.05)
    ->Unit(benchmark::kNanosecond);
BENCHMARK(BM_GridLoadSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridExport)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridImport)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- memory, in a process of its own ------------------------------------------------

long status_kb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0 && line[n] == ':') return std::atol(line.c_str() + n + 1);
    return -1;
}

// Loads the file, draws the editor's first frame of it (so the view's
// order of the board counts, as in the editor), saves it: the resident size
// after that frame and the peak, each over the process's resident size
// before, per cell.
int memory_child(const char* file, const char* out) {
    fs::current_path(TW_SOURCE_DIR);  // the glyph images
    init_empty_board();
    SDL_Renderer* r = target().renderer;
    import_digits(r);
    long before = status_kb("VmRSS");
    if (!load(file, quiet_console()).ok) return 1;
    current = start;  // where a load leaves the focus
    frame(r);
    long loaded = status_kb("VmRSS");
    if (!save(out, quiet_console()).ok) return 1;
    long peak = status_kb("VmHWM");
    std::printf("%d %ld %ld %ld\n", n_loaded, before, loaded, peak);
    return 0;
}

struct memory_figures {
    double steady = -1, peak = -1;
};

memory_figures measure_memory(const char* self) {
    memory_figures m;
    std::string file = chain_path(1000000);
    std::string cmd = std::string(self) + " --memory-child " + file + " " + (work_dir() / "memory.csv").string();
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return m;
    int n = 0;
    long before = 0, loaded = 0, peak = 0;
    if (std::fscanf(p, "%d %ld %ld %ld", &n, &before, &loaded, &peak) == 4 && n > 0) {
        m.steady = (loaded - before) * 1024.0 / n;
        m.peak = (peak - before) * 1024.0 / n;
    }
    pclose(p);
    return m;
}

// ---- the summary ---------------------------------------------------------------------

class Collector : public benchmark::ConsoleReporter {
  public:
    struct result {
        double ms;
        std::map<std::string, double> counters;
    };
    std::map<std::string, result> results;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
            result res{r.GetAdjustedRealTime() * (r.time_unit == benchmark::kMillisecond ? 1.0 : 1e-6), {}};
            for (const auto& [k, v] : r.counters) res.counters[k] = v.value;
            // Of repeated runs the fastest: the one the other processes on
            // the machine disturbed least.
            std::string name = r.run_name.str();
            auto it = results.find(name);
            if (it == results.end() || res.ms < it->second.ms) results[name] = res;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    const result* get(const std::string& name) const {
        auto it = results.find(name);
        return it == results.end() ? nullptr : &it->second;
    }
};

void line(const std::string& what, double ratio, const char* sense, double target, const std::string& detail) {
    bool met = std::strcmp(sense, ">=") == 0 ? ratio >= target : ratio <= target;
    std::printf("  %-44s %8.2f  (target %s %g: %s)  %s\n", what.c_str(), ratio, sense, target, met ? "met" : "MISSED",
                detail.c_str());
}

std::string fmt(const char* f, double a, double b) {
    char s[128];
    std::snprintf(s, sizeof s, f, a, b);
    return s;
}

void summary(const Collector& c, const memory_figures& mem) {
    std::printf("\nSummary (%ld cores; each figure is a ratio to its baseline in this run)\n",
                sysconf(_SC_NPROCESSORS_ONLN));
    auto grid = [&](int g, int zoom, int how) {
        return c.get("BM_GridFrame/" + std::to_string(g) + "/" + std::to_string(zoom) + "/" + std::to_string(how));
    };
    auto ms = [](double a, double b) { return fmt("%.3f ms vs %.3f ms", a, b); };
    std::printf("Frames of grids, as the view is defined (walk, square by square, glyphs scaled per copy) / fast:\n");
    for (int g = 0; g < 3; g++)
        for (int zoom : {200, 1250}) {
            const auto* f = grid(g, zoom, fast);
            const auto* ref = grid(g, zoom, square_by_square);
            if (!f || !ref) continue;
            int cells = static_cast<int>(f->counters.at("cells"));
            std::string what = std::to_string(cells) + " cells, zoom " + std::to_string(zoom) + ": time";
            if (zoom == 200 && cells == 100000)
                line(what, ref->ms / f->ms, ">=", 10, ms(f->ms, ref->ms));
            else
                std::printf("  %-44s %8.2f  (no target)  %s\n", what.c_str(), ref->ms / f->ms, ms(f->ms, ref->ms).c_str());
            std::printf("  %-44s %8.2f  (pixels %.0f vs %.0f, identical frames)\n",
                        (std::to_string(cells) + " cells, zoom " + std::to_string(zoom) + ": pixels filled").c_str(),
                        ref->counters.at("pixels") / f->counters.at("pixels"), f->counters.at("pixels"),
                        ref->counters.at("pixels"));
        }
    std::printf("A frame costs what it shows:\n");
    if (const auto *big = grid(3, 200, fast), *small = grid(1, 200, fast); big && small)
        line("1M-cell grid frame / 10k-cell grid frame, zoom 200", big->ms / small->ms, "<=", 2, ms(big->ms, small->ms));
    if (const auto *big = grid(3, 1250, fast), *small = grid(1, 1250, fast); big && small)
        std::printf("  %-44s %8.2f  (no target)  %s\n", "the same at zoom 1250", big->ms / small->ms,
                    ms(big->ms, small->ms).c_str());
    if (const auto *f = c.get("BM_ChainFrameNothingVisible/0"), *e = c.get("BM_EmptyBoardFrameNothingVisible"); f && e)
        line("1M chain frame, nothing visible / empty board", f->ms / e->ms, "<=", 2,
             fmt("%.0f ns vs %.0f ns", f->ms * 1e6, e->ms * 1e6));
    if (const auto *f = c.get("BM_ChainFrameNothingVisible/0"), *b = c.get("BM_ChainBareLoop"); f && b)
        line("1M chain frame, nothing visible / bare loop", f->ms / b->ms, "<=", 3,
             fmt("%.0f ns vs %.2f ms", f->ms * 1e6, b->ms));
    if (const auto *w = c.get("BM_ChainFrameNothingVisible/2"), *b = c.get("BM_ChainBareLoop"); w && b)
        line("1M chain full walk (after a change) / bare loop", w->ms / b->ms, "<=", 3, ms(w->ms, b->ms));
    if (const auto *ch = c.get("BM_FrameAfterChange/0"), *mv = c.get("BM_FrameAfterChange/1"); ch && mv && grid(3, 200, fast))
        std::printf("  %-44s %8.2f  (no target)  %.2f ms after a change, %.2f ms after a focus move\n",
                    "1M grid: first frame after a change / fast", ch->ms / grid(3, 200, fast)->ms, ch->ms, mv->ms);
    std::printf("Frames after a focus move, and after a removal, its undo and redo (bench_view.cpp), the\n"
                "walk that stamps every cell / the editor's frame:\n");
    for (const char* name : {"BM_FocusMoveFrame", "BM_RemovalFrames"})
        for (int b = 0; b < 3; b++) {
            const std::string arg = "/" + std::to_string(b) + "/";
            const auto *f = c.get(name + arg + std::to_string(fast)), *w = c.get(name + arg + std::to_string(walked));
            if (!f || !w) continue;
            const char* boards[] = {"1M grid", "100k random graph", "1M random graph"};
            const bool focus = std::strcmp(name, "BM_FocusMoveFrame") == 0;
            std::printf("  %-44s %8.2f  (no target)  %s\n",
                        (std::string(boards[b]) + (focus ? ", focus move" : ", removal and back, 4 frames")).c_str(),
                        w->ms / f->ms, ms(f->ms, w->ms).c_str());
            const auto* back = c.get("BM_FocusBackFrame/" + std::to_string(b));
            if (focus && back)
                std::printf("  %-44s %8.2f  (no target)  %.2f ms, back to a kept walk\n",
                            (std::string(boards[b]) + ", focus move back").c_str(), w->ms / back->ms, back->ms);
        }
    std::printf("Labels at their size (100 x 100 grid, zoom 1250):\n");
    if (const auto *f = grid(1, 1250, fast), *w = grid(1, 1250, walked), *s = grid(1, 1250, glyphs_scaled); f && w && s) {
        if (const auto* before = grid(1, 1250, walked_glyphs_scaled))
            line("walk, glyphs scaled per copy / fast", before->ms / f->ms, ">=", 3, ms(f->ms, before->ms));
        std::printf("  %-44s %8.2f  (no target)  %s\n", "glyphs scaled per copy / kept, from the index", s->ms / f->ms,
                    ms(f->ms, s->ms).c_str());
        std::printf("  %-44s %8.2f  (no target)  %s\n", "walk / index, both with kept glyphs", w->ms / f->ms,
                    ms(f->ms, w->ms).c_str());
    }
    for (int n : {100000, 1000000}) {
        std::string arg = "/" + std::to_string(n);
        const char* size = n == 100000 ? "100k" : "1M";
        if (const auto *s = c.get("BM_Save" + arg), *b = c.get("BM_SaveBaseline" + arg); s && b)
            line(std::string("save ") + size + " / fwrite of the same bytes", s->ms / b->ms, "<=", 5,
                 fmt("%.2f ms vs %.2f ms", s->ms, b->ms));
        if (const auto *l = c.get("BM_Load" + arg), *b = c.get("BM_LoadBaseline" + arg); l && b)
            line(std::string("load ") + size + " / fread of the same bytes", l->ms / b->ms, "<=", 10,
                 fmt("%.2f ms vs %.2f ms", l->ms, b->ms));
    }
    std::printf("One-cell commands cost the same on any board (10M-cell grid / 10k-cell grid):\n");
    for (int action = 0; action < 4; action++)
        for (int phase = 0; phase < 3; phase++) {
            auto get = [&](int size) {
                return c.get("BM_OneCellAction/" + std::to_string(size) + "/" + std::to_string(action) + "/" +
                             std::to_string(phase) + "/min_time:0.050/manual_time");
            };
            const auto *big = get(3), *small = get(0);
            if (!big || !small) continue;
            std::string detail = fmt("%.0f ns vs %.0f ns", big->ms * 1e6, small->ms * 1e6);
            if (const auto *m = get(1), *l = get(2); m && l)
                detail += fmt("; 100k %.0f ns, 1M %.0f ns", m->ms * 1e6, l->ms * 1e6);
            line(std::string(phase_names[phase]) + action_names[action], big->ms / small->ms, "<=", 2, detail);
        }
    if (const auto* base = c.get("BM_GridLoadSave")) {
        std::printf("Export and import of the 1000 x 1000 grid / its load + save (%.1f ms):\n", base->ms);
        for (int f = 0; f < 2; f++) {
            const std::string arg = "/" + std::to_string(f), name = f == 0 ? "JSON" : "Tiled map";
            if (const auto* e = c.get("BM_GridExport" + arg))
                line("export to " + name, e->ms / base->ms, "<=", 3, fmt("%.1f ms vs %.1f ms", e->ms, base->ms));
            if (const auto* i = c.get("BM_GridImport" + arg))
                line("import from " + name, i->ms / base->ms, "<=", 3, fmt("%.1f ms vs %.1f ms", i->ms, base->ms));
        }
    }
    if (mem.peak > 0) {
        line("peak bytes per cell, 1M loaded and saved", mem.peak, "<=", 120, "");
        line("resident bytes per cell after the load and its first frame", mem.steady, "<=", 130, "");
    } else {
        std::printf("  peak bytes per cell: not measured\n");
    }
}

}  // namespace

// What scripts/bench-peer.sh times against Tiled: one load of IN and one
// save to OUT, as the editor does them (on its plain console, or with
// `quiet` on the one --quiet gives), in a process of their own.
int load_save(const char* in, const char* out, bool quiet) {
    if (quiet) use_quiet_console();
    init_empty_board();
    if (!load(in)) return 1;
    if (!save(out)) return 1;
    release_load_index();
    release_all_cells();
    return 0;
}

int main(int argc, char** argv) {
    return_big_blocks();  // as the editor does
    if (argc == 4 && std::strcmp(argv[1], "--memory-child") == 0) return memory_child(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "--load-save") == 0) return load_save(argv[2], argv[3], false);
    if (argc == 5 && std::strcmp(argv[1], "--load-save") == 0 && std::strcmp(argv[2], "--quiet") == 0)
        return load_save(argv[3], argv[4], true);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // The glyph images are read relative to the working directory.
    fs::path old = fs::current_path();
    fs::current_path(TW_SOURCE_DIR);
    init_empty_board();
    memory_figures mem = measure_memory(fs::read_symlink("/proc/self/exe").c_str());
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    summary(collector, mem);
    benchmark::Shutdown();
    release_load_index();
    release_all_cells();
    fs::current_path(old);
    std::error_code ec;
    fs::remove_all(work_dir(), ec);
    return 0;
}
