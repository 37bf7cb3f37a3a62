// The editor's frames under the renderer the editor gets on an X display
// (a private Xvfb, SDL's default accelerated renderer): the glyphs kept at
// their drawn sizes must give the pixels that scaling every copy gives, in
// every mode's overlays, the key help and the board's link labels.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "board.hpp"
#include "board_support.hpp"
#include "boardview.hpp"
#include "draw.hpp"
#include "edit_support.hpp"
#include "editor.hpp"
#include "glyphs.hpp"
#include "keys.hpp"
#include "render_support.hpp"
#include "support.hpp"

using namespace tw;

namespace {

// A private Xvfb for the whole program, and SDL's video on it.
class XvfbEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd p = {fds[0], POLLIN, 0};
        char c;
        while (poll(&p, 1, 20000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start (scripts/deps.sh --test installs it)";
        setenv("DISPLAY", (":" + number).c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    void TearDown() override {
        SDL_Quit();
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

  private:
    pid_t pid_ = -1;
};
const auto* const xvfb_env = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

std::vector<uint32_t> read_frame(SDL_Renderer* renderer) {
    std::vector<uint32_t> px(static_cast<size_t>(__width__) * __height__);
    EXPECT_EQ(SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, px.data(), __width__ * 4), 0)
        << SDL_GetError();
    return px;
}

void save_frame(const std::vector<uint32_t>& px, const std::string& name) {
    const std::filesystem::path dir = TW_TEST_OUTPUT;
    std::filesystem::create_directories(dir);
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(px.data()), __width__, __height__, 32,
                                                        __width__ * 4, SDL_PIXELFORMAT_ARGB8888);
    const std::string path = (dir / name).string();
    SDL_SaveBMP(s, path.c_str());
    SDL_FreeSurface(s);
    std::fprintf(stderr, "frame written to %s\n", path.c_str());
}

// Presses the keys of `script` (their console lines set aside).
void keys(const std::string& script) {
    ::testing::internal::CaptureStdout();
    std::istringstream in(script);
    for (std::string k; in >> k;) {
        bool finished = false;
        SDL_Keycode sym = k == "Space" ? SDLK_SPACE : k == "Tab" ? SDLK_TAB : k == "F1" ? SDLK_F1
                        : k == "F2"    ? SDLK_F2    : k == "F3"  ? SDLK_F3  : static_cast<SDL_Keycode>(k[0]);
        edit_key(sym, &finished);
        EXPECT_FALSE(finished);
    }
    ::testing::internal::GetCapturedStdout();
}

TEST(Renderers, KeptGlyphsDrawWhatScalingEachCopyDraws) {
    tw::test::ScratchDir dir;
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    setenv("XDG_STATE_HOME", dir.path().c_str(), 1);
    std::filesystem::copy(std::filesystem::path(TW_SOURCE_DIR) / "res", "res",
                          std::filesystem::copy_options::recursive);

    SDL_Window* window =
        SDL_CreateWindow("Game", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, __width__, __height__, 0);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    SDL_RendererInfo info;
    SDL_GetRendererInfo(renderer, &info);
    RecordProperty("renderer", info.name);
    std::printf("renderer: %s\n", info.name);

    tw::test::fresh_board();
    tw::test::reset_editor();
    showHelp = false;
    import_digits(renderer);
    import_letters(renderer);
    // Cells east, north and south of the start, so labels 1 to 3 show.
    keys("p 1 Space 1 Space p 2 Space 0 Space p 3 Space 2 Space");

    const struct {
        const char* name;
        const char* keys;
    } states[] = {
        {"idle", ""},
        {"choose type, 42 typed", "p 4 2"},
        {"choose direction", "Space"},
        {"choose parent", "Tab l"},
        {"choose child", "Space"},
        {"press r again", "Tab r"},
        {"key help", "x F1"},
        {"zoomed in", "F1 F3 F3"},
        {"zoomed out", "F2 F2 F2 F2 F2 F2"},
    };
    int row = 0;
    for (const auto& s : states) {
        SCOPED_TRACE(s.name);
        keys(s.keys);
        scaled_glyphs_enabled = true;
        draw_frame(renderer);  // makes the kept glyphs
        draw_frame(renderer);
        const std::vector<uint32_t> kept = read_frame(renderer);
        SDL_RenderPresent(renderer);
        scaled_glyphs_enabled = false;
        draw_frame(renderer);
        const std::vector<uint32_t> scaled = read_frame(renderer);
        SDL_RenderPresent(renderer);
        int differ = 0;
        for (size_t i = 0; i < kept.size(); i++) differ += kept[i] != scaled[i];
        EXPECT_EQ(differ, 0) << "pixels differ under the " << info.name << " renderer";
        if (differ) {
            save_frame(kept, "Renderers." + std::to_string(row) + ".kept.bmp");
            save_frame(scaled, "Renderers." + std::to_string(row) + ".scaled.bmp");
        }
        row++;
    }
    scaled_glyphs_enabled = true;
    drop_scaled_glyphs(renderer);
    free_digits(digits);
    free_digits(letters);
    digits = letters = {0, nullptr};
    tw::test::release_board_and_history();
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
}


// A window as the editor opens it, with SDL's default renderer.
struct Window {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    Window() {
        window = SDL_CreateWindow("Game", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, __width__, __height__, 0);
        if (!window) return;
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
        if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        if (renderer) SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    }
    ~Window() {
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    // Compares the frames `fast` and `reference` draw from a cleared,
    // striped target; on a difference writes both as NAME.fast.bmp and
    // NAME.reference.bmp. Returns the pixels that differ.
    template <class Fast, class Reference>
    int differing(const std::string& name, Fast fast, Reference reference) {
        auto drawn = [&](auto draw) {
            resetRenderer(renderer);
            tw::test::striped_background(renderer);
            draw();
            std::vector<uint32_t> px = read_frame(renderer);
            SDL_RenderPresent(renderer);
            return px;
        };
        const std::vector<uint32_t> a = drawn(fast), b = drawn(reference);
        int differ = 0;
        for (size_t i = 0; i < a.size(); i++) differ += a[i] != b[i];
        if (differ) {
            save_frame(a, name + ".fast.bmp");
            save_frame(b, name + ".reference.bmp");
        }
        return differ;
    }
};

TEST(Renderers, FastLinesFillWhatTheSquaresFill) {
    // The rows and columns a line is filled by, against one fill per square,
    // under the renderer the editor gets: lines of every slope and taper,
    // width 1, ends far outside and in 64 bits, then random ones.
    Window w;
    ASSERT_NE(w.renderer, nullptr) << SDL_GetError();
    struct Line {
        int w0, w1;
        int64_t x1, x2, y1, y2;
    };
    std::vector<Line> lines = {
        {20, 3, 100, 1100, 200, 500},       {20, 3, 300, 500, 20, 780},     {12, 12, 0, 800, 0, 800},
        {12, 3, 1199, 400, 0, 799},         {60, 3, 600, 640, 400, 390},    {3, 60, 600, 560, 400, 440},
        {1, 1, 10, 1190, 790, 15},          {1, 1, 600, 610, 10, 790},      {30, 3, -500, 1700, 400, 400},
        {30, 30, 600, 600, -900, 1900},     {40, 3, -9000, 7000, -3000, 2000},
        {200, 3, 600, int64_t{24000000000}, 400, int64_t{-9000000000}},
        {30, 3, int64_t{-5000000000}, int64_t{5000000001}, int64_t{-3000000000}, int64_t{3000000000}},
    };
    const uint32_t seed = 21;
    std::mt19937 rng(seed);
    for (int i = 0; i < 150; i++) {
        auto at = [&](int extent) { return static_cast<int64_t>(rng() % static_cast<uint32_t>(3 * extent)) - extent; };
        lines.push_back({1 + static_cast<int>(rng() % 70), 1 + static_cast<int>(rng() % 70), at(__width__),
                         at(__width__), at(__height__), at(__height__)});
    }
    // Long lines from the middle, as the board's crossing links run, at
    // slopes all round the circle; and lines that keep their width.
    for (int i = 0; i < 60; i++) {
        const double a = 6.283185307179586 * i / 60 + 0.01;
        const int w0 = 3 + static_cast<int>(rng() % 60), w1 = i % 3 == 0 ? w0 : 3;
        lines.push_back({w0, w1, 600, 600 + static_cast<int64_t>(2000 * std::cos(a)), 400,
                         400 + static_cast<int64_t>(2000 * std::sin(a))});
    }
    for (size_t i = 0; i < lines.size(); i++) {
        const Line& l = lines[i];
        SCOPED_TRACE("line " + std::to_string(i) + " (random ones from seed " + std::to_string(seed) + ")");
        const int differ = w.differing(
            "Renderers.line" + std::to_string(i),
            [&] { drawLineWithThiccGradient64(w.renderer, l.w0, l.w1, l.x1, l.x2, l.y1, l.y2, 255, 255, 0, 255); },
            [&] {
                drawLineWithThiccGradientReference(w.renderer, l.w0, l.w1, l.x1, l.x2, l.y1, l.y2, 255, 255, 0, 255);
            });
        EXPECT_EQ(differ, 0);
    }

    // On Mesa's rasterisers (the X server's here) a line across the target
    // is a trapezoid between two changes of its width, not a rectangle per
    // row (some 740 here).
    SDL_RendererInfo info;
    SDL_GetRendererInfo(w.renderer, &info);
    if (std::string(info.name) == "opengl") {
        fills = {true, 0, 0};
        drawLineWithThiccGradient64(w.renderer, 40, 3, 0, 1199, 0, 700, 255, 255, 0, 255);
        const uint64_t shapes = fills.rects;
        fills = {false, 0, 0};
        EXPECT_LT(shapes, 150u);
    }
}

TEST(Renderers, RandomGraphFrameSameAsTheReferenceWalk) {
    // Long crossing lines on the board: the editor's frame against the walk
    // that stamps, lines square by square, at several zooms.
    Window w;
    ASSERT_NE(w.renderer, nullptr) << SDL_GetError();
    tw::test::fresh_board();
    ::testing::internal::CaptureStdout();  // the links a full cell refuses
    const std::vector<cell*> cells = tw::test::random_graph_board(20000, 21);
    ::testing::internal::GetCapturedStdout();
    current = cells[cells.size() / 2];
    for (int32_t zoom : {100, 200, 650, 1250}) {
        SCOPED_TRACE("zoom " + std::to_string(zoom));
        const int64_t x = current->coord_x, y = current->coord_y;
        const int differ = w.differing(
            "Renderers.graph" + std::to_string(zoom),
            [&] { draw_board_view(w.renderer, x - zoom, x + zoom, y - zoom, y + zoom, current, current, zoom); },
            [&] {
                reference_lines = true;
                draw_board_walk(w.renderer, x - zoom, x + zoom, y - zoom, y + zoom, current, current, zoom);
                reference_lines = false;
            });
        EXPECT_EQ(differ, 0);
    }
    tw::test::release_board_and_history();
}

}  // namespace
