// The information panel: what it says for boards, focus cells, modes and
// messages, the pixels it draws for that text, refused saves and loads, the
// unsaved marker; the mouse: clicks on the square drawn on top, in linking
// mode and with a removal armed, the wheel; the remembered setting.
#include <SDL2/SDL_ttf.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "board.hpp"
#include "board_support.hpp"
#include "boardview.hpp"
#include "cellfacts.hpp"
#include "cli.hpp"
#include "designkeys.hpp"
#include "editor.hpp"
#include "keys.hpp"
#include "edit_support.hpp"
#include "history.hpp"
#include "history_support.hpp"
#include "level.hpp"
#include "draw.hpp"
#include "messages.hpp"
#include "mouse.hpp"
#include "overlays.hpp"
#include "panel.hpp"
#include "render_support.hpp"
#include "settings.hpp"
#include "support.hpp"
#include "text.hpp"

using namespace tw;
using tw::test::Canvas;
using tw::test::Rgb;

namespace {

const auto* const sdl_env = ::testing::AddGlobalTestEnvironment(new tw::test::SdlEnvironment);

class Panel : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", (scratch.path() / "config").c_str(), 1);
        setenv("XDG_STATE_HOME", (scratch.path() / "state").c_str(), 1);
        tw::test::fresh_board();
        tw::test::reset_editor();
        console_forget();
        level_path = "level.csv";
        showPanel = false;
        digits = canvas.solid_set(10, 1);
        letters = canvas.solid_set(26, 2);
    }
    void TearDown() override {
        digits = letters = {0, nullptr};
        showPanel = false;
        level_path = "level.csv";
        console_forget();
        tw::test::fresh_load_index();
        tw::test::release_board_and_history();
    }
    void key(SDL_Keycode k, uint16_t mod = KMOD_NONE) {
        bool finished = false;
        tw::test::printed_by([&] { edit_key(k, mod, &finished); });
        EXPECT_FALSE(finished);
    }
    void keys(const std::vector<SDL_Keycode>& ks) {
        for (SDL_Keycode k : ks) key(k);
    }
    std::vector<panel_line> lines(uint64_t later_ms = 0) {
        panel_view v = editor_panel_view();
        v.now_ms += later_ms;
        return panel_lines(v);
    }
    // The messages the panel shows (the rows after the two cell rows).
    std::vector<std::string> shown_messages(uint64_t later_ms = 0) {
        std::vector<std::string> out;
        std::vector<panel_line> ls = lines(later_ms);
        for (size_t i = 5; i < ls.size(); i++) out.push_back(ls[i].text);
        return out;
    }
    void frame() { draw_frame(canvas.renderer()); }
    // A left click at picture pixel (x, y) through SDL's queue and the editor's drain.
    void click(int x, int y) {
        SDL_Event ev{};
        ev.type = SDL_MOUSEBUTTONDOWN;
        ev.button.button = SDL_BUTTON_LEFT;
        ev.button.state = SDL_PRESSED;
        ev.button.clicks = 1;
        ev.button.x = x;
        ev.button.y = y;
        ASSERT_EQ(SDL_PushEvent(&ev), 1) << SDL_GetError();
    }
    void wheel(int y) {
        SDL_Event ev{};
        ev.type = SDL_MOUSEWHEEL;
        ev.wheel.y = y;
        ev.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        ASSERT_EQ(SDL_PushEvent(&ev), 1) << SDL_GetError();
    }
    void drain() { drain_printed(); }
    tw::test::Printed drain_printed() {
        bool finished = false;
        tw::test::Printed p = tw::test::printed_by([&] { playerEditActions(&finished); });
        EXPECT_FALSE(finished);
        return p;
    }
    // A mouse button pressed or released at picture pixel (x, y), or the pointer moved there.
    void button(Uint32 type, uint8_t which, int x, int y) {
        SDL_Event ev{};
        ev.type = type;
        ev.button.button = which;
        ev.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        ev.button.clicks = 1;
        ev.button.x = x;
        ev.button.y = y;
        ASSERT_EQ(SDL_PushEvent(&ev), 1) << SDL_GetError();
    }
    // The pointer moved to (x, y) with the buttons in `held` (SDL_BUTTON_*MASK) down.
    void motion(int x, int y, uint32_t held) {
        SDL_Event ev{};
        ev.type = SDL_MOUSEMOTION;
        ev.motion.x = x;
        ev.motion.y = y;
        ev.motion.state = held;
        ASSERT_EQ(SDL_PushEvent(&ev), 1) << SDL_GetError();
    }
    tw::test::ScratchDir scratch;
    Canvas canvas;
};

// ---- the font ----

TEST_F(Panel, TheFontIsDejaVuSansMonoFromFontconfigOrThePackagePath) {
    const std::string package = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
    const std::string found = find_text_font();
    EXPECT_NE(found.find("DejaVuSansMono"), std::string::npos) << found;
    // A fontconfig that knows no fonts: the package's own path.
    tw::test::write_file("empty-fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n");
    const char* before = std::getenv("FONTCONFIG_FILE");
    const std::string kept = before ? before : "";
    setenv("FONTCONFIG_FILE", (scratch.path() / "empty-fonts.conf").c_str(), 1);
    EXPECT_EQ(find_text_font(), package);
    if (before)
        setenv("FONTCONFIG_FILE", kept.c_str(), 1);
    else
        unsetenv("FONTCONFIG_FILE");
}

// ---- what the panel says --------------------------------------------------

TEST_F(Panel, CellFactsForATableOfBoardsAgreeWithTheSave) {
    struct Row {
        const char* name;
        std::function<cell*()> build;  // returns the focus
        std::string focus_line;
    };
    const std::vector<Row> rows = {
        {"fresh board", [] { return start; },
         "focus: cell 1, start (0), at (0, 0), star 0, 0 successors, 0 predecessors"},
        {"diamond, the shared child", [] { return tw::test::diamond().c; },
         "focus: cell 3, event (3), at (100, -100), star 0, 0 successors, 2 predecessors"},
        {"diamond, the west cell saved last", [] { return tw::test::diamond().b; },
         "focus: cell 4, red (2), at (-100, 0), star 0, 1 successors, 1 predecessors"},
        {"a cell only a predecessor leads to",
         [] {
             cell* x = tw::test::add(0, 100, BLUE);
             link_cells(x, start);
             return x;
         },
         "focus: cell not saved, blue (1), at (0, 100), star 0, 1 successors, 0 predecessors"},
        {"a type that is none",
         [] {
             start->type = static_cast<CELLTYPE>(12);
             return start;
         },
         "focus: cell 1, none (12), at (0, 0), star 0, 0 successors, 0 predecessors"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        tw::test::fresh_board();
        current = row.build();
        std::vector<panel_line> ls = lines();
        ASSERT_GE(ls.size(), 5u);
        EXPECT_EQ(ls[3].text, row.focus_line);
        EXPECT_EQ(ls[4].text, "") << "no pointer, no pointer row";
        // Every numbered cell is on that line of the file a save writes.
        const int32_t number = save_number(current);
        ASSERT_TRUE(tw::test::printed_by([] { EXPECT_TRUE(save("level.csv")); }).err.empty());
        const std::string text = tw::test::read_file("level.csv");
        if (number > 0) {
            size_t at = 0;
            for (int32_t i = 1; i < number; i++) at = text.find('\n', at) + 1;
            const std::string line = text.substr(at, text.find('\n', at) - at);
            const std::string where = "," + std::to_string(current->coord_x) + "," + std::to_string(current->coord_y) + ",";
            EXPECT_EQ(line.rfind(std::to_string(number) + ",", 0), 0u) << line;
            EXPECT_NE(line.find(where), std::string::npos) << line;
        } else {
            EXPECT_EQ(text.find("," + std::to_string(current->coord_x) + "," + std::to_string(current->coord_y) + ","),
                      std::string::npos);
        }
    }
}

TEST_F(Panel, ModeAndStepForEachState) {
    struct Row {
        std::vector<SDL_Keycode> keys;
        std::string zoom_and_mode;
    };
    const std::vector<Row> rows = {
        {{}, "zoom 200   no mode"},
        {{SDLK_p, SDLK_1, SDLK_4}, "zoom 200   adding: choose type, typed 14"},
        {{SDLK_p, SDLK_1, SDLK_4, SDLK_SPACE, SDLK_6}, "zoom 200   adding event: choose direction, typed 6"},
        {{SDLK_l}, "zoom 200   linking: choose parent"},
        {{SDLK_l, SDLK_SPACE}, "zoom 200   linking: parent cell 1, choose child"},
        {{SDLK_r}, "zoom 200   press r again to remove"},
        {{SDLK_l, SDLK_r}, "zoom 200   linking: choose parent; press r again to remove"},
        {{SDLK_F3, SDLK_F3}, "zoom 100   no mode"},
        {{SDLK_u}, "zoom 200   unlinking: choose parent"},
        {{SDLK_t, SDLK_3}, "zoom 200   setting type, typed 3"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.zoom_and_mode);
        tw::test::reset_editor();
        designMode = design_mode::none;
        keys(row.keys);
        EXPECT_EQ(lines()[2].text, row.zoom_and_mode);
    }
}

TEST_F(Panel, FileNameAsShownAndItsWholePathOnDemand) {
    struct Row {
        std::string path;
        bool whole;
        std::string shown;
    };
    const std::vector<Row> rows = {
        {"level.csv", false, "file: level.csv"},
        {"boards/Castle Ünï.csv", false, "file: Castle Ünï.csv"},
        {"boards/Castle Ünï.csv", true, "file: boards/Castle Ünï.csv"},
        {std::string("a/B\xff\x01,x.CSV"), false, "file: B\\xFF\\x01,x.CSV"},
        {std::string("a/\xc3(.csv"), true, "file: a/\\xC3(.csv"},
    };
    for (const Row& row : rows) {
        panel_view v;
        v.file = row.path;
        v.whole_path = row.whole;
        v.focus = start;
        EXPECT_EQ(panel_lines(v)[0].text, row.shown);
    }
}

TEST_F(Panel, MessagesNewestLastFadingErrorsInTheirColour) {
    // What console_print writes is what it was given, byte for byte.
    const tw::test::Printed printed = tw::test::printed_by([] {
        console_print(stdout, "one\n");
        console_print(stderr, "two\nthree\n");
        console_print(stdout, "four");
        console_print_sticky(stderr, "five\n");
    });
    EXPECT_EQ(printed.out, "one\nfour");
    EXPECT_EQ(printed.err, "two\nthree\nfive\n");
    std::vector<console_message> kept = console_messages();
    ASSERT_EQ(kept.size(), 5u);
    EXPECT_EQ(kept[1].text, "two");
    EXPECT_TRUE(kept[1].error);
    EXPECT_FALSE(kept[3].error);
    EXPECT_TRUE(kept[4].sticky);

    panel_view v;
    v.focus = start;
    v.now_ms = 100000;
    auto at = [&](const char* text, bool error, bool sticky, uint64_t age) {
        return console_message{text, error, sticky, v.now_ms - age};
    };
    struct Row {
        const char* name;
        std::vector<console_message> messages;
        std::vector<std::string> shown;
        std::vector<panel_tone> tones;
        std::vector<int> alphas;
    };
    const std::vector<Row> rows = {
        {"the newest three, newest last",
         {at("a", false, false, 10), at("b", false, false, 9), at("c", true, false, 8), at("d", false, false, 7),
          at("e", false, false, 6)},
         {"c", "d", "e"},
         {panel_tone::error, panel_tone::plain, panel_tone::plain},
         {255, 255, 255}},
        {"fading, then gone",
         {at("old", false, false, 5000), at("fading", true, false, 4500), at("new", false, false, 0)},
         {"fading", "new"},
         {panel_tone::error, panel_tone::plain},
         {127, 255}},
        {"a refused save stays",
         {at("Unable to save level file x : No space left on device", true, true, 60000)},
         {"Unable to save level file x : No space left on device"},
         {panel_tone::error},
         {255}},
        {"bytes no font can show", {at("bad \x80 byte\ttab", true, false, 0)}, {"bad \\x80 byte\\x09tab"},
         {panel_tone::error}, {255}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        v.messages = row.messages;
        std::vector<panel_line> ls = panel_lines(v);
        ASSERT_EQ(ls.size(), 5 + row.shown.size());
        for (size_t i = 0; i < row.shown.size(); i++) {
            EXPECT_EQ(ls[5 + i].text, row.shown[i]);
            EXPECT_EQ(ls[5 + i].tone, row.tones[i]);
            EXPECT_EQ(ls[5 + i].alpha, row.alphas[i]);
        }
    }
}

TEST_F(Panel, RefusedSaveAndLoadStayUntilTheNextKey) {
    const std::string save_error = "Unable to save level file missing/level.csv : No such file or directory";
    level_path = "missing/level.csv";
    key(SDLK_s);
    EXPECT_EQ(shown_messages(), std::vector<std::string>{save_error});
    EXPECT_EQ(lines()[5].tone, panel_tone::error);
    EXPECT_EQ(shown_messages(60000), std::vector<std::string>{save_error}) << "a minute later, no key pressed";
    key(SDLK_LSHIFT);
    EXPECT_EQ(shown_messages(), std::vector<std::string>{save_error}) << "it fades from the key on";
    EXPECT_TRUE(shown_messages(60000).empty());

    // A refused load, by "q" and of the file named on the command line.
    tw::test::write_file("bad.csv", "1,0,0,0,0[7,]\n");
    level_path = "bad.csv";
    key(SDLK_q);
    std::vector<std::string> shown = shown_messages(60000);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind("Unable to load level file bad.csv : ", 0), 0u) << shown[0];
    console_forget();
    level_named = true;
    tw::test::printed_by([] { open_level_argument(); });
    level_named = false;
    shown = shown_messages(60000);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind("Unable to load level file bad.csv : ", 0), 0u) << shown[0];
}

TEST_F(Panel, UnsavedMarkerAfterAnEditGoneAfterASaveBackAfterAnUndoPastIt) {
    EXPECT_EQ(lines()[1].text, "");
    keys({SDLK_p, SDLK_SPACE, SDLK_1, SDLK_SPACE});
    EXPECT_EQ(lines()[1].text, "unsaved changes");
    key(SDLK_s);
    EXPECT_EQ(lines()[1].text, "");
    key(SDLK_z, KMOD_LCTRL);
    EXPECT_EQ(lines()[1].text, "unsaved changes");
    key(SDLK_y, KMOD_LCTRL);
    EXPECT_EQ(lines()[1].text, "");
    key(SDLK_e);
    EXPECT_EQ(lines()[1].text, "unsaved changes");
}

// ---- the pixels ----------------------------------------------------------------

// The panel drawn at the canvas's top against rows drawn one by one from
// the text each row must hold, at the row's place and in its colour.
TEST_F(Panel, PixelsAreTheRowsText) {
    tw::test::diamond();
    struct Row {
        const char* name;
        bool unsaved;
        std::vector<console_message> messages;
    };
    const uint64_t now = 50000;
    const std::vector<Row> rows = {
        {"saved, no messages", false, {}},
        {"unsaved, an error and a progress line", true,
         {{"Unable to save level file level.csv : Permission denied", true, true, now},
          {"now linking...", false, false, now}}},
    };
    ASSERT_TRUE(open_text_font(14)) << "DejaVu Sans Mono (fonts-dejavu-core) is needed";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        panel_view v;
        v.file = "boards/level.csv";
        v.unsaved = row.unsaved;
        v.focus = start;
        v.pointed = start->next_1;
        v.zoom = 350;
        v.messages = row.messages;
        v.now_ms = now;
        canvas.clear();
        draw_panel(canvas.renderer(), v, 0);

        Canvas want;
        SDL_Renderer* r = want.renderer();
        SDL_SetRenderDrawColor(r, 24, 26, 34, 255);
        SDL_Rect strip = {0, 0, __width__, panel_height};
        SDL_RenderFillRect(r, &strip);
        SDL_SetRenderDrawColor(r, 70, 74, 90, 255);
        SDL_Rect rule = {0, 0, __width__, 1};
        SDL_RenderFillRect(r, &rule);
        const SDL_Color plain = {225, 225, 225, 255}, dim = {170, 190, 210, 255}, marker = {255, 200, 40, 255},
                        error = {255, 80, 70, 255};
        int x = 8 + draw_text(r, "file: level.csv", 8, 4, plain);
        if (row.unsaved) draw_text(r, "  unsaved changes", x, 4, marker);
        const std::string mode = "zoom 350   no mode";
        draw_text(r, mode, __width__ - 8 - static_cast<int>(mode.size()) * text_advance(), 4, plain);
        draw_text(r, "focus: cell 1, start (0), at (0, 0), star 0, 2 successors, 0 predecessors", 8, 23, plain);
        draw_text(r, "pointer: cell 2, blue (1), at (100, 0), star 1, 1 successors, 1 predecessors", 8, 42, dim);
        for (size_t i = 0; i < row.messages.size(); i++)
            draw_text(r, row.messages[i].text, 8, 61 + 19 * static_cast<int>(i), row.messages[i].error ? error : plain);
        EXPECT_EQ(tw::test::differing_pixels(canvas, want), 0);
        // Error rows hold their colour, others do not; the marker likewise.
        EXPECT_EQ(canvas.count({255, 80, 70}, 0, 61, __width__, 19) > 0, row.unsaved);
        EXPECT_EQ(canvas.count({255, 200, 40}, 0, 4, __width__, 19) > 0, row.unsaved);
        EXPECT_EQ(canvas.count({255, 80, 70}, 0, 80, __width__, 19), 0);
        EXPECT_EQ(canvas.at(0, panel_height), (Rgb{0, 0, 0})) << "the strip is panel_height high";
    }
}

TEST_F(Panel, OffTheFrameIsTheFrameWithoutIt) {
    // No star allowed: star marks are the panel's one change to the board's pixels.
    const tw::test::Diamond d = tw::test::diamond();
    for (cell* c : {start, d.a, d.b, d.c}) c->star_allowed = false;
    auto pixels = [this] {
        SDL_RenderFlush(canvas.renderer());
        const SDL_Surface* s = canvas.surface();
        const auto* p = static_cast<const uint8_t*>(s->pixels);
        return std::vector<uint8_t>(p, p + static_cast<size_t>(s->pitch) * static_cast<size_t>(s->h));
    };
    frame();
    const std::vector<uint8_t> plain = pixels();
    showPanel = true;
    frame();
    // The panel is drawn under the picture: none of it reaches the board's 800 rows.
    EXPECT_TRUE(pixels() == plain);
}

TEST_F(Panel, StarMarksWhileThePanelIsOnAtEveryZoomAndOnlyThere) {
    // a (blue) and c (a star cell, yellow like the mark's neighbours) allow a star; b does not.
    const tw::test::Diamond d = tw::test::diamond();
    d.c->type = STAR;
    d.c->star_allowed = true;
    const Rgb gold{255, 200, 0}, black{0, 0, 0};
    current = d.a;
    auto pixels = [](const Canvas& c) {
        SDL_RenderFlush(c.renderer());
        const SDL_Surface* sf = c.surface();
        std::vector<uint32_t> out(static_cast<size_t>(__width__) * __height__);
        for (int y = 0; y < __height__; y++)
            std::memcpy(&out[static_cast<size_t>(y) * __width__], static_cast<const uint8_t*>(sf->pixels) + y * sf->pitch,
                        sizeof(uint32_t) * __width__);
        return out;
    };
    for (int32_t zoom : {zoom_min, 100, zoom_initial, 450, 800, zoom_max - zoom_step, zoom_max}) {
        SCOPED_TRACE("zoom " + std::to_string(zoom));
        zoom_factor = zoom;
        showPanel = false;
        canvas.clear();
        frame();
        EXPECT_EQ(canvas.count(gold), 0) << "no mark with the panel off";
        const std::vector<uint32_t> off_px = pixels(canvas);

        // The walk's frame with marks, recording its squares; then the
        // editor's with the panel on, which must be the same: the indexed
        // frame draws the marks in the walk's order too.
        canvas.clear();
        std::vector<drawn_square> squares;
        drawn_squares = &squares;
        star_marks = true;
        resetRenderer(canvas.renderer());
        const int64_t x = current->coord_x, y = current->coord_y;
        draw_board_walk(canvas.renderer(), x - zoom, x + zoom, y - zoom, y + zoom, current, current, zoom);
        star_marks = false;
        drawn_squares = nullptr;
        draw_overlays(canvas.renderer());
        const std::vector<uint32_t> walked_px = pixels(canvas);
        showPanel = true;
        canvas.clear();
        frame();
        const std::vector<uint32_t> on_px = pixels(canvas);
        EXPECT_TRUE(walked_px == on_px) << "the indexed frame with marks differs from the walk's";

        // Every changed pixel lies in the mark of a drawn star cell, and each
        // such mark not covered by a later square is whole: a gold inside
        // of at least 5 x 5 in a black outline.
        std::vector<SDL_Rect> marks;
        for (size_t i = 0; i < squares.size(); i++) {
            const drawn_square& q = squares[i];
            if (!q.cl->star_allowed || q.rect.w != square_side(zoom)) continue;  // not the focus frame
            const SDL_Rect m = star_mark_rect(q.rect);
            marks.push_back(m);
            bool covered = false;
            for (size_t j = i + 1; j < squares.size(); j++) {
                SDL_Rect overlap;
                covered = covered || (squares[j].cl != q.cl && SDL_IntersectRect(&m, &squares[j].rect, &overlap));
            }
            if (covered || m.x < 0 || m.y < 0 || m.x + m.w > __width__ || m.y + m.h > __height__) continue;
            EXPECT_GE(m.w, 7);
            EXPECT_EQ(canvas.count(gold, m.x + 1, m.y + 1, m.w - 2, m.h - 2), (m.w - 2) * (m.h - 2));
            EXPECT_EQ(canvas.count(black, m.x, m.y, m.w, m.h), 2 * m.w + 2 * m.h - 4);
        }
        // At the closest zoom no square is in the window at all.
        EXPECT_EQ(marks.empty(), squares.empty());
        int changed = 0, outside = 0;
        for (int py = 0; py < __height__; py++)
            for (int px = 0; px < __width__; px++) {
                const size_t at = static_cast<size_t>(py) * __width__ + static_cast<size_t>(px);
                if (on_px[at] == off_px[at]) continue;
                changed++;
                bool in_mark = false;
                for (const SDL_Rect& m : marks) in_mark = in_mark || (px >= m.x && px < m.x + m.w && py >= m.y && py < m.y + m.h);
                if (!in_mark) outside++;
            }
        EXPECT_EQ(changed > 0, !squares.empty());
        EXPECT_EQ(outside, 0);
    }
    showPanel = false;
    frame();
    EXPECT_EQ(canvas.count(gold), 0) << "the panel off again: no mark";
}

// ---- the mouse ---------------------------------------------------------------------

// start at (0, 0), B 20 right of it, C 25 right and 10 down: at zoom 200
// the squares of B and C overlap; the walk reaches C through B and draws
// C's square first, so B's is on top where they overlap.
struct Overlap {
    cell *b, *c;
};
Overlap overlap() {
    Overlap o;
    o.b = tw::test::add(20, 0, BLUE);
    o.c = tw::test::add(25, 10, RED);
    link_cells(start, o.b);
    link_cells(o.b, o.c);
    return o;
}

TEST_F(Panel, ClickFocusesTheSquareDrawnOnTop) {
    const Overlap o = overlap();
    struct Row {
        int x, y;
        const cell* hit;  // null: a click on nothing, the focus stays
    };
    // B's square is 629..690 x 369..430, C's 644..705 x 389..450, the
    // focus frame of start 559..640 x 359..440 over both.
    const std::vector<Row> rows = {
        {680, 420, o.b}, {700, 445, o.c}, {635, 400, start}, {660, 372, o.b}, {600, 600, nullptr}, {20, 20, nullptr}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.x) + ", " + std::to_string(row.y));
        current = start;
        frame();
        EXPECT_EQ(cell_at(row.x, row.y, {board_revision, current, zoom_factor}), row.hit);
        click(row.x, row.y);
        drain();
        EXPECT_EQ(current, row.hit ? row.hit : start);
    }
}

TEST_F(Panel, AClickOnAStalePictureWaitsForTheNextFrame) {
    const Overlap o = overlap();
    frame();
    // Two clicks in one drain: the first moves the focus to B, so the view
    // is centred on B when the second is served. (700, 445) is C in the old
    // picture; in the new one C is at 615 + 400.. away: nothing is there.
    click(680, 420);
    click(700, 445);
    drain();
    EXPECT_EQ(current, o.b);
    frame();
    drain();
    EXPECT_EQ(current, o.b) << "the second click landed on the picture that showed C there";
    // In the new picture C's square is centred 15 right, 20 down of B's.
    click(600 + 15, 400 + 20 + 25);
    drain();
    EXPECT_EQ(current, o.c);
}

TEST_F(Panel, ClickInLinkingModeConfirmsTheStep) {
    const Overlap o = overlap();
    key(SDLK_l);
    frame();
    click(700, 445);  // C: the parent
    drain();
    EXPECT_EQ(current, o.c);
    EXPECT_EQ(par, o.c);
    EXPECT_EQ(phase, 1);
    frame();
    click(510, 380);  // start's square, centred on (525, 380) seen from C
    drain();
    EXPECT_EQ(current, start);
    EXPECT_FALSE(isLinking);
    EXPECT_EQ(o.c->next_1, start);
    EXPECT_EQ(history_undoable(), 1u);
}

TEST_F(Panel, ClickCountsAsAPressForTheRemovalButAClickOnNothingDoesNot) {
    const Overlap o = overlap();
    const size_t cells = board_cells.size();
    // "r", a click on nothing, "r": as "r", "r".
    current = o.c;
    key(SDLK_r);
    frame();
    click(20, 20);
    drain();
    EXPECT_TRUE(cooldownRemove);
    key(SDLK_r);
    EXPECT_EQ(board_cells.size(), cells - 1);
    EXPECT_FALSE(on_board(o.c));
    // "r", click B, "r": the click is a press, so as "r", "1", "r" the
    // second "r" arms the removal again; the third removes B.
    current = start;
    key(SDLK_r);
    frame();
    click(680, 420);
    drain();
    EXPECT_EQ(current, o.b);
    EXPECT_TRUE(confirmRemove);
    EXPECT_FALSE(cooldownRemove);
    key(SDLK_r);
    EXPECT_EQ(board_cells.size(), cells - 1);
    EXPECT_TRUE(confirmRemove);
    key(SDLK_r);
    EXPECT_EQ(board_cells.size(), cells - 2);
    EXPECT_FALSE(on_board(o.b));
}

// A right-button drag links the cell under the press to the cell under
// the release, or unlinks them with Shift; the save is the one the same
// edit through the core gives.
TEST_F(Panel, RightDragLinksAndShiftRightDragUnlinks) {
    enum class Edit { none, link_c_start, unlink_b_c };
    struct Row {
        const char* what;
        int from_x, from_y, to_x, to_y;
        bool shift;
        Edit edit;
        bool refused;  // the unlink's "no such link"
    };
    // Pixels as in ClickFocusesTheSquareDrawnOnTop: B (680, 420), C (700,
    // 445), start's frame (635, 400), nothing at (600, 600).
    const std::vector<Row> rows = {
        {"C to start links", 700, 445, 635, 400, false, Edit::link_c_start, false},
        {"B to C with Shift unlinks", 680, 420, 700, 445, true, Edit::unlink_b_c, false},
        {"C to start with Shift: no link", 700, 445, 635, 400, true, Edit::none, true},
        {"start to nothing", 635, 400, 600, 600, false, Edit::none, false},
        {"nothing to B", 600, 600, 680, 420, false, Edit::none, false},
        {"off the picture to B", 20, 20, 680, 420, true, Edit::none, false},
        {"B to B", 680, 420, 682, 421, false, Edit::none, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        tw::test::fresh_board();
        const Overlap o = overlap();
        current = start;
        frame();
        SDL_SetModState(row.shift ? KMOD_LSHIFT : KMOD_NONE);
        button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, row.from_x, row.from_y);
        motion((row.from_x + row.to_x) / 2, (row.from_y + row.to_y) / 2, SDL_BUTTON_RMASK);
        button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, row.to_x, row.to_y);
        const tw::test::Printed said = drain_printed();
        SDL_SetModState(KMOD_NONE);
        EXPECT_EQ(current, start) << "a right drag leaves the focus";
        EXPECT_EQ(history_undoable(), row.edit == Edit::none ? 0u : 1u);
        EXPECT_EQ(said.err.find("Unable to unlink cells : the parent has no link to this cell.") != std::string::npos,
                  row.refused)
            << said.err;
        const std::string by_mouse = tw::test::saved_bytes();

        tw::test::fresh_board();
        const Overlap p = overlap();
        if (row.edit == Edit::link_c_start) {
            ASSERT_TRUE(command_link(p.c, start));
        }
        if (row.edit == Edit::unlink_b_c) {
            ASSERT_TRUE(command_unlink(p.b, p.c));
        }
        EXPECT_SAME_TEXT(by_mouse, tw::test::saved_bytes());
        (void)o;
    }
}

// A left drag moves the cell to the grid point nearest the pointer's
// offset, drawn there while dragging, one undo for the whole drag; a press
// and release without moving is a click.
TEST_F(Panel, LeftDragMovesTheCellSnappedOneUndoForTheDrag) {
    struct Row {
        const char* what;
        bool shift;
        int32_t mid_x, mid_y;  // where C is after the first motion
        int32_t end_x, end_y;  // and after the release
    };
    // At zoom 200 a pixel is 1/3 unit across and 1/2 down. C is at (25, 10):
    // 60 px right is 45 (grid 0, or 50 with Shift), 150 right and 100 down is (75, 60).
    const std::vector<Row> rows = {
        {"100-unit grid", false, 0, 0, 100, 100},
        {"10-unit grid with Shift", true, 50, 10, 80, 60},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        tw::test::fresh_board();
        const Overlap o = overlap();
        current = start;
        const std::string before = tw::test::saved_bytes();
        frame();
        SDL_SetModState(row.shift ? KMOD_LSHIFT : KMOD_NONE);
        button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 700, 445);
        motion(760, 445, SDL_BUTTON_LMASK);
        drain();
        EXPECT_EQ(current, o.c);
        EXPECT_EQ(o.c->coord_x, row.mid_x);
        EXPECT_EQ(o.c->coord_y, row.mid_y);
        frame();  // drawn where it would land
        motion(850, 545, SDL_BUTTON_LMASK);
        button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 850, 545);
        drain();
        SDL_SetModState(KMOD_NONE);
        EXPECT_EQ(o.c->coord_x, row.end_x);
        EXPECT_EQ(o.c->coord_y, row.end_y);
        EXPECT_EQ(history_undoable(), 1u) << "one undo entry for the drag";
        const std::string by_mouse = tw::test::saved_bytes();
        key(SDLK_z, KMOD_LCTRL);
        EXPECT_EQ(history_undoable(), 0u);
        EXPECT_SAME_TEXT(tw::test::saved_bytes(), before);

        tw::test::fresh_board();
        const Overlap p = overlap();
        current = p.c;
        ASSERT_TRUE(command_move(p.c, row.end_x, row.end_y, false));
        EXPECT_SAME_TEXT(by_mouse, tw::test::saved_bytes());
    }
    // A press and release on one spot, or a jitter under the drag's
    // threshold, is a plain click: the focus, nothing moved or recorded.
    for (int jitter : {0, 2}) {
        SCOPED_TRACE(jitter);
        tw::test::fresh_board();
        const Overlap o = overlap();
        current = start;
        frame();
        button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 700, 445);
        motion(700 + jitter, 445 + jitter, SDL_BUTTON_LMASK);
        button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 700 + jitter, 445 + jitter);
        drain();
        EXPECT_EQ(current, o.c);
        EXPECT_EQ(o.c->coord_x, 25);
        EXPECT_EQ(o.c->coord_y, 10);
        EXPECT_EQ(history_undoable(), 0u);
    }
    // A drag whose release the window never saw ends at the next motion
    // without the button; an undo in the middle of a drag ends its entry.
    tw::test::fresh_board();
    const Overlap o = overlap();
    current = start;
    frame();
    button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 700, 445);
    motion(850, 545, SDL_BUTTON_LMASK);
    drain();
    EXPECT_EQ(o.c->coord_x, 100);
    motion(1150, 545, 0);
    drain();
    EXPECT_EQ(o.c->coord_x, 100) << "moved with the button up";
    EXPECT_EQ(history_undoable(), 1u);
    frame();
    button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 600, 400);  // C, the focus, at the centre
    motion(900, 400, SDL_BUTTON_LMASK);
    drain();
    EXPECT_EQ(o.c->coord_x, 200);
    EXPECT_EQ(history_undoable(), 2u) << "a new drag is a new entry";
    key(SDLK_z, KMOD_LCTRL);
    EXPECT_EQ(o.c->coord_x, 100);
    motion(1200 - 1, 400, SDL_BUTTON_LMASK);
    button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 1200 - 1, 400);
    drain();
    EXPECT_EQ(o.c->coord_x, 300);
    EXPECT_EQ(history_undoable(), 2u) << "the move after the undo is an entry of its own";
}

// A drag near the ends of the coordinates' range lands on the last grid
// point inside it, never past it.
TEST_F(Panel, LeftDragAtTheCoordinatesEndsStaysInRange) {
    cell* far = tw::test::add(INT32_MAX - 5, INT32_MIN + 5, BLUE);
    link_cells(start, far);
    current = far;
    frame();
    // From the centre, 600 right and 400 down: 200 units each way at zoom 200.
    button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 600, 400);
    motion(1199, 799, SDL_BUTTON_LMASK);
    button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 1199, 799);
    drain();
    EXPECT_EQ(far->coord_x, INT32_MAX / 100 * 100);
    EXPECT_EQ(far->coord_y, -2147483400);
    EXPECT_EQ(history_undoable(), 1u);
    key(SDLK_z, KMOD_LCTRL);
    EXPECT_EQ(far->coord_x, INT32_MAX - 5);
    EXPECT_EQ(far->coord_y, INT32_MIN + 5);
}

// Random drags of both buttons, with and without Shift, over a small board
// of overlapping squares: the board stays sound after each, and undoing
// every entry gives back the first board, redoing them the last, byte for
// byte in the save.
TEST_F(Panel, AStormOfDragsUndoesAndRedoesToTheSameBoards) {
    const Overlap o = overlap();
    link_cells(o.c, start);
    cell* d = tw::test::add(-30, 20, BANK);
    link_cells(o.c, d);
    const std::string first = tw::test::saved_bytes();
    std::mt19937 rng(19);
    auto pixel = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<uint32_t>(hi - lo)); };
    // Mostly a spot on a drawn cell, now and then anywhere.
    auto spot = [&]() -> std::pair<int, int> {
        int x = pixel(0, 1200), y = pixel(0, 800);
        const bool anywhere = rng() % 8 == 0;
        for (int k = 0; k < 5000 && !anywhere && !cell_at(x, y, picture_now()); k++)
            x = pixel(0, 1200), y = pixel(0, 800);
        return {x, y};
    };
    int links = 0, unlinks = 0, moves = 0;
    for (int i = 0; i < 600; i++) {
        SCOPED_TRACE("drag " + std::to_string(i) + ", seed 19");
        frame();
        const bool right = rng() % 2 == 0;
        const uint8_t which = right ? SDL_BUTTON_RIGHT : SDL_BUTTON_LEFT;
        SDL_SetModState(rng() % 2 == 0 ? KMOD_LSHIFT : KMOD_NONE);
        const size_t entries = history_undoable();
        const size_t successors = [] {
            size_t n = 0;
            for (cell* c : board_cells)
                for (cell* l : {c->next_1, c->next_2, c->next_3, c->next_4}) n += l != nullptr;
            return n;
        }();
        const auto [px, py] = spot();
        const auto [rx, ry] = spot();
        button(SDL_MOUSEBUTTONDOWN, which, px, py);
        // A left drag goes a little way, so the cells stay in sight.
        const int ex = right ? rx : px + pixel(-200, 200), ey = right ? ry : py + pixel(-120, 120);
        motion((px + ex) / 2, (py + ey) / 2, SDL_BUTTON(which));
        motion(ex, ey, SDL_BUTTON(which));
        button(SDL_MOUSEBUTTONUP, which, ex, ey);
        drain();
        SDL_SetModState(KMOD_NONE);
        ASSERT_EQ(check_board(nullptr), "");
        ASSERT_LE(history_undoable(), entries + 1) << "one entry a drag at most";
        if (history_undoable() > entries) {
            size_t now = 0;
            for (cell* c : board_cells)
                for (cell* l : {c->next_1, c->next_2, c->next_3, c->next_4}) now += l != nullptr;
            if (now > successors) links++;
            else if (now < successors) unlinks++;
            else moves++;
        }
    }
    // Snapped moves pile cells onto shared grid points, where a right drag
    // meets the same cell at both ends: few links and unlinks get through.
    EXPECT_GT(links, 2);
    EXPECT_GT(unlinks, 0);
    EXPECT_GT(moves, 10);
    const std::string last = tw::test::saved_bytes();
    const size_t entries = history_undoable();
    for (size_t i = 0; i < entries; i++) ASSERT_NE(history_undo(), nullptr);
    EXPECT_SAME_TEXT(tw::test::saved_bytes(), first);
    for (size_t i = 0; i < entries; i++) ASSERT_NE(history_redo(), nullptr);
    EXPECT_SAME_TEXT(tw::test::saved_bytes(), last);
}

TEST_F(Panel, WheelZoomsAsF3AndF2WithinTheRange) {
    frame();
    for (int i = 0; i < 5; i++) wheel(1);
    drain();
    EXPECT_EQ(zoom_factor, 50);
    wheel(-1);
    drain();
    EXPECT_EQ(zoom_factor, 100);
    for (int i = 0; i < 30; i++) wheel(-1);
    drain();
    EXPECT_EQ(zoom_factor, 1250);
}

TEST_F(Panel, PointingShowsTheCellUnderThePointerAndTheWholePath) {
    level_path = "boards/castle/level.csv";
    const Overlap o = overlap();
    auto move = [this](int x, int y) {
        SDL_Event ev{};
        ev.type = SDL_MOUSEMOTION;
        ev.motion.x = x;
        ev.motion.y = y;
        ASSERT_EQ(SDL_PushEvent(&ev), 1) << SDL_GetError();
        drain();
        frame();
    };
    frame();
    move(700, 445);
    panel_view v = editor_panel_view();
    EXPECT_EQ(v.pointed, o.c);
    EXPECT_FALSE(v.whole_path);
    EXPECT_EQ(panel_lines(v)[4].text, "pointer: cell 3, red (2), at (25, 10), star 0, 0 successors, 1 predecessors");
    EXPECT_EQ(panel_lines(v)[0].text, "file: level.csv");
    // Over the file name in the strip under the board: the whole path, no cell.
    move(20, __height__ + 10);
    v = editor_panel_view();
    EXPECT_EQ(v.pointed, nullptr);
    EXPECT_TRUE(v.whole_path);
    EXPECT_EQ(panel_lines(v)[0].text, "file: boards/castle/level.csv");
    EXPECT_EQ(panel_lines(v)[4].text, "");
}

// ---- remembered ----------------------------------------------------------------------

TEST_F(Panel, F4TogglesThePanelAndRemembersIt) {
    EXPECT_FALSE(read_settings().panel) << "off on a first start";
    EXPECT_EQ(settings_path(), (scratch.path() / "config" / "tilewright" / "settings").string());
    key(SDLK_F4);
    EXPECT_TRUE(showPanel);
    EXPECT_TRUE(read_settings().panel);
    EXPECT_EQ(tw::test::read_file(settings_path()), "panel=on\n");
    key(SDLK_F4);
    EXPECT_FALSE(showPanel);
    EXPECT_FALSE(read_settings().panel);
    // Without XDG_CONFIG_HOME the file is under HOME.
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", scratch.path().c_str(), 1);
    EXPECT_EQ(settings_dir(), (scratch.path() / ".config" / "tilewright").string());
    // A settings directory that cannot be made is said on standard error; the panel still toggles.
    tw::test::write_file(".config", "a file, not a directory");
    bool finished = false;
    const tw::test::Printed p = tw::test::printed_by([&] { edit_key(SDLK_F4, &finished); });
    EXPECT_TRUE(showPanel);
    EXPECT_EQ(p.err.rfind("Unable to keep the panel setting : ", 0), 0u) << p.err;
    setenv("HOME", home.c_str(), 1);
}

}  // namespace
