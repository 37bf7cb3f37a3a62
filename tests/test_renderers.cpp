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

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "board.hpp"
#include "edit_support.hpp"
#include "editor.hpp"
#include "glyphs.hpp"
#include "keys.hpp"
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

}  // namespace
