// cli.cpp -- the command line: options, the level file argument and the
// subcommands that work without a window.
#include "cli.hpp"

#include <SDL2/SDL_image.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "datafiles.hpp"
#include "board.hpp"
#include "history.hpp"
#include "boardview.hpp"
#include "draw.hpp"
#include "glyphs.hpp"
#include "keys.hpp"
#include "files.hpp"
#include "level.hpp"
#include "messages.hpp"
#include "overlays.hpp"
#include "interchange.hpp"
#include "levelreport.hpp"
#include "panel.hpp"
#include "window.hpp"

namespace tw {


namespace {

// Where this build looks its data files up: a build that was never
// installed has no data directory beside it, and says so.
std::string data_places() {
    const std::string& dir = installed_data_dir();
    struct stat st;
    // The empty test comes first so that stat is only asked about a real path. A path that is
    // missing, or is there but is not a directory, falls through to the second text.
    if (!dir.empty() && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return "Data files: src/config.txt and res/ are read from the working directory,\nor else from " + dir;
    return "Data files: src/config.txt and res/ are read from the working directory\n"
           "only: this build is not installed (no " +
           (dir.empty() ? std::string("share/tilewright beside it") : dir) + ")";
}

}  // namespace

void print_usage(FILE* out) {
    // The whole text is one printf format: the four %d take zoom_min, zoom_max, zoom_initial and
    // zoom_max in that order, and the last %s takes the data places. A new placeholder needs its
    // argument at the same position, and a literal percent sign must be doubled.
    std::fprintf(out,
                 "usage: tilewright [LEVEL_FILE]\n"
                 "       tilewright [--panel] [--quiet] [LEVEL_FILE]\n"
                 "       tilewright check FILE...\n"
                 "       tilewright render FILE OUT.png [--zoom Z] [--focus LINE] [--fit] [--panel]\n"
                 "       tilewright export FILE OUT.json|OUT.tmx\n"
                 "       tilewright import IN.json|IN.tmx OUT.csv\n"
                 "       tilewright --help | --version\n"
                 "\n"
                 "Opens the board editor in a 1200x800 window. \"s\" saves the board to\n"
                 "LEVEL_FILE and \"q\" loads it; LEVEL_FILE is loaded at start-up when it\n"
                 "exists. Without it both use level.csv in the working directory.\n"
                 "  --panel              show the information panel under the board (F4\n"
                 "                       shows and hides it; the choice is remembered)\n"
                 "  --quiet              a load or a save prints one line (how many cells,\n"
                 "                       how long) instead of echoing every line\n"
                 "\n"
                 "Commands (no window, no display needed):\n"
                 "  check FILE...        report every problem of each level file, one a line,\n"
                 "                       as FILE:LINE: warning|error: message; status 0 when\n"
                 "                       clean, 3 when a file loads with warnings, 1 when one\n"
                 "                       is refused by the loader\n"
                 "  render FILE OUT.png  draw the board view of FILE into a PNG, as the\n"
                 "                       editor's window shows it with no mode active\n"
                 "    --zoom Z           half-extent of the view in board units, %d..%d\n"
                 "                       (default %d, the editor's start)\n"
                 "    --focus LINE       centre on the cell of that line (default 1)\n"
                 "    --fit              zoom out until every cell reachable from the\n"
                 "                       focus is in the view, beyond %d if need be\n"
                 "    --panel            draw the information panel under the board\n"
                 "  export FILE OUT      write the board FILE loads, as the next save would,\n"
                 "                       to OUT: JSON (.json, see docs/board.schema.json) or\n"
                 "                       a Tiled map (.tmx); reports FILE as check does\n"
                 "  import IN OUT        read a board from IN (.json or .tmx), load it and\n"
                 "                       save it to the level file OUT as \"s\" does\n"
                 "                       errors and warnings as FILE:LINE: error|warning:\n"
                 "                       message; status as check's, nothing written on 1\n"
                 "\n"
                 "%s\n"
                 "\n",
                 zoom_min, zoom_max, zoom_initial, zoom_max, data_places().c_str());
    print_key_help(out);
    std::fputs("  mouse     click a cell to focus it (in linking mode: and choose it);\n"
               "            the wheel zooms as F3 and F2\n",
               out);
}

namespace {

// `fmt` is itself a printf format that may use one %s for `arg`; callers with a finished message
// pass "%s" and the message. The return value is always 2, so a caller can assign it straight to
// its status.
int usage_error(const char* fmt, const char* arg) {
    std::fprintf(stderr, "tilewright: ");
    std::fprintf(stderr, fmt, arg);
    std::fprintf(stderr, "\n\n");
    print_usage(stderr);
    return 2;
}

// A whole decimal number in [lo, hi]: digits only, no sign or blanks.
bool parse_int(const char* s, int32_t lo, int32_t hi, int32_t* out) {
    if (!s || !*s) return false;
    // Checked before the conversion because strtoll would skip leading blanks and accept a sign.
    for (const char* c = s; *c; c++)
        if (*c < '0' || *c > '9') return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure here.
    errno = 0;
    // Converted in 64 bits and compared with the range before narrowing: "4294967297" is refused
    // instead of wrapping round to 1.
    long long v = std::strtoll(s, &end, 10);
    if (errno || *end || v < lo || v > hi) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

// Fills `o` from the arguments after the command word. On false the message is already printed and
// `status` holds 2; on true `status` is left as it was. The file names in `o` point into argv and
// are not copies.
bool parse_render(int argc, char** argv, render_options* o, int* status) {
    *o = {nullptr, nullptr, zoom_initial, 1, false, false};
    // Kept apart from the value, since a --zoom that repeats the default could not otherwise be
    // told from none at all.
    bool zoom_given = false;
    std::vector<const char*> files;
    for (int i = 2; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--zoom" || a == "--focus") {
            if (i + 1 >= argc) {
                *status = usage_error("%s needs a number", argv[i]);
                return false;
            }
            // The next argument is taken as the value whatever it looks like, so "--zoom --fit" is
            // reported as a bad number and not as two options.
            const char* v = argv[++i];
            bool ok = a == "--zoom" ? parse_int(v, zoom_min, zoom_max, &o->zoom)
                                    : parse_int(v, 1, INT32_MAX, &o->focus);
            if (!ok) {
                if (a == "--zoom") {
                    // This message carries three values while usage_error inserts one, so it is
                    // put together here first.
                    const std::string why = "--zoom takes a number from " + std::to_string(zoom_min) + " to " +
                                            std::to_string(zoom_max) + ", not '" + v + "'";
                    *status = usage_error("%s", why.c_str());
                } else {
                    *status = usage_error("--focus takes a line number from 1, not '%s'", v);
                }
                return false;
            }
            zoom_given = zoom_given || a == "--zoom";
        } else if (a == "--fit") {
            o->fit = true;
        } else if (a == "--panel") {
            o->panel = true;
        } else if (a.size() > 1 && a[0] == '-') {
            *status = usage_error("unknown option '%s'", argv[i]);
            return false;
        } else {
            // A lone "-" also lands here, as a file name, because the option test wants more than
            // one character.
            files.push_back(argv[i]);
        }
    }
    // Counted after the loop, so options may stand before, between or after the two files.
    if (files.size() != 2) {
        *status = usage_error("%s", "render needs a level file and a PNG file to write");
        return false;
    }
    if (o->fit && zoom_given) {
        *status = usage_error("%s", "--fit chooses the zoom: give it or --zoom, not both");
        return false;
    }
    o->level = files[0];
    o->png = files[1];
    return true;
}

// The smallest zoom, in the editor's steps, whose window around the
// focus holds every cell reachable from it (through any links), each square
// and the focus frame drawn whole inside the picture.
int64_t fitting_zoom(cell* focus) {
    int64_t left = 0, right = 0, up = 0, down = 0;  // reach from the focus
    // A cell enters `seen` when it is pushed, not when it is popped, so each one is queued once
    // and loops in the links come to an end.
    std::unordered_set<const cell*> seen{focus};
    std::vector<const cell*> todo{focus};
    // An explicit stack in place of recursion: a long chain of cells costs heap memory, not call
    // depth.
    while (!todo.empty()) {
        const cell* cl = todo.back();
        todo.pop_back();
        // The left operand is widened first, so the subtraction is done in 64 bits; two cells at
        // opposite ends of the 32-bit range would overflow an int32_t.
        int64_t dx = int64_t{cl->coord_x} - focus->coord_x, dy = int64_t{cl->coord_y} - focus->coord_y;
        // Each reach starts at 0 and only grows, so a side with no cells beyond the focus stays at
        // 0 and never turns negative.
        left = std::max(left, -dx);
        right = std::max(right, dx);
        up = std::max(up, -dy);
        down = std::max(down, dy);
        for (auto link : link_order) {
            const cell* n = cl->*link;
            if (n && seen.insert(n).second) todo.push_back(n);
        }
    }
    auto fits = [&](int64_t z) {
        // The visibility test of the view (shifted by a tile horizontally),
        // then room for half a square and the frame, in board units.
        if (!(left + tile_size < z && right - tile_size < z && up < z && down < z)) return false;
        // In pixels: half the square's side plus 10 for the frame. The zoom is capped as
        // render_level caps the sizes it draws with, so the room tested is the room used.
        double half = square_side(static_cast<int32_t>(std::min<int64_t>(z, zoom_max))) / 2 + 10;
        // The window's 2z board units span the picture's width, so p pixels are p * 2z / width
        // units. With 15 pixels at 1200 wide that is z / 40, which leaves 39/40 of z for the
        // reach; at 800 high it is 3z / 80, which leaves 77/80.
        double hx = half * 2.0 * static_cast<double>(z) / __width__;
        double hy = half * 2.0 * static_cast<double>(z) / __height__;
        return static_cast<double>(std::max(left, right)) + hx <= static_cast<double>(z) &&
               static_cast<double>(std::max(up, down)) + hy <= static_cast<double>(z);
    };
    // Tried in rising order, so the first zoom that fits is the smallest of the steps.
    for (int64_t z = zoom_min; z <= zoom_max; z += zoom_step)
        if (fits(z)) return z;
    // Wider than the editor's widest: squares keep their size at zoom_max
    // (15 pixels to the frame's edge), so the room needed grows with the
    // window: 600 / (600 - 15) of the reach across, 400 / (400 - 15) down.
    double need = std::max({static_cast<double>(std::max(left, right)) * 40.0 / 39.0,
                            static_cast<double>(std::max(up, down)) * 80.0 / 77.0, static_cast<double>(zoom_max)});
    // Rounds up to a multiple of zoom_step. A reach across of 3900000 needs 4000000 when nothing
    // else asks for more. The cast drops any fraction and the estimate leaves out the tile shift,
    // so the loop below steps on until the exact test agrees.
    int64_t z = (static_cast<int64_t>(need) + zoom_step - 1) / zoom_step * zoom_step;
    while (!fits(z)) z += zoom_step;
    return z;
}

// SDL_RWops that appends what is written to a std::string: the PNG is made
// in memory, then saved as a level file is.
size_t append_to_text(SDL_RWops* rw, const void* data, size_t size, size_t count) {
    auto* text = static_cast<std::string*>(rw->hidden.unknown.data1);
    // The caller is SDL's C code, which an exception must not pass through, so running out of
    // memory becomes a failed write whose text write_png prints through SDL_GetError.
    try {
        text->append(static_cast<const char*>(data), size * count);
    } catch (const std::bad_alloc&) {
        SDL_SetError("not enough memory for the picture");
        return 0;
    }
    // SDL expects the number of objects written, not the number of bytes.
    return count;
}

Sint64 text_size(SDL_RWops* rw) { return static_cast<Sint64>(static_cast<std::string*>(rw->hidden.unknown.data1)->size()); }

// Writes always append, so the current position and the end are the same place, and a zero offset
// from either gives the size. Any real move is refused, with the -1 that SDL_SetError returns.
Sint64 text_seek(SDL_RWops* rw, Sint64 offset, int whence) {
    // Only telling where the end is: the text only grows.
    if (offset == 0 && (whence == RW_SEEK_CUR || whence == RW_SEEK_END)) return text_size(rw);
    return SDL_SetError("the picture is written in one go");
}

size_t text_read(SDL_RWops*, void*, size_t, size_t) {
    SDL_SetError("the picture is only written");
    return 0;
}

int text_close(SDL_RWops* rw) {
    // Frees the stream structure only; the string behind it is a local of write_png and is still
    // needed after the close.
    SDL_FreeRW(rw);
    return 0;
}

// The picture as a PNG through the safe write: a failure, said on standard
// error, leaves any old file whole. False when it was not written.
bool write_png(SDL_Surface* surface, const char* path) {
    // Declared before the stream that points to it, and must outlive it.
    std::string png;
    SDL_RWops* rw = SDL_AllocRW();
    if (!rw) {
        std::fprintf(stderr, "tilewright: cannot write %s: %s\n", path, SDL_GetError());
        return false;
    }
    rw->type = SDL_RWOPS_UNKNOWN;
    rw->hidden.unknown.data1 = &png;
    rw->read = text_read;
    rw->write = append_to_text;
    rw->size = text_size;
    rw->seek = text_seek;
    rw->close = text_close;
    // The final 1 hands the stream to this call, which closes it through text_close; that is why
    // no path below frees `rw`.
    if (IMG_SavePNG_RW(surface, rw, 1) != 0) {
        std::fprintf(stderr, "tilewright: cannot write %s: %s\n", path, SDL_GetError());
        return false;
    }
    save_plan plan;
    file_failure why;
    // Reached only once the whole PNG has been made in memory, so a failed encoding never touches
    // the file at `path`.
    if (!safe_write(path, png, &plan, &why)) {
        std::fprintf(stderr, "tilewright: cannot write %s: %s\n", path, why.text().c_str());
        return false;
    }
    return true;
}

}  // namespace

int render_level(const render_options& o) {
    // The board lives in globals, so it is set up before the load fills it and torn down at the
    // end of this function, whichever branch was taken.
    init_empty_board();
    // Only the load's problems are said: the picture is the result.
    kept_console problems_only(false);
    const bool loaded = load(o.level, problems_only).ok;
    int status = 0;
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    if (!loaded) {
        status = 1;
    } else if (o.focus > n_loaded) {
        std::fprintf(stderr, "tilewright: --focus %d: %s has %d lines\n", o.focus, o.level, n_loaded);
        // A line past the end of the file counts as a wrong argument, status 2 as from
        // usage_error; a failed load, drawing or write gives 1.
        status = 2;
    } else {
        // Lines count from 1 and the array from 0. parse_int has already refused a focus below 1,
        // and the branch above one beyond the last line.
        cell* focus = all_loaded_cells[o.focus - 1];
        // 64-bit because a fitted zoom can go beyond zoom_max, as far as the cells' coordinates
        // demand.
        int64_t zoom = o.fit ? fitting_zoom(focus) : o.zoom;
        // Sizes of squares and lines as at the editor's widest zoom when the
        // window is wider still: they stay visible.
        const int32_t sizes = static_cast<int32_t>(std::min<int64_t>(zoom, zoom_max));
        surface = SDL_CreateRGBSurfaceWithFormat(0, __width__, picture_height(o.panel), 32, SDL_PIXELFORMAT_RGB888);
        // The software renderer draws straight into the surface's pixels, so no window is needed.
        // A surface that could not be made leaves the renderer null too, and one check covers
        // both.
        renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
        if (!renderer) {
            std::fprintf(stderr, "tilewright: cannot draw: %s\n", SDL_GetError());
            status = 1;
        } else {
            SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
            import_digits(renderer);
            resetRenderer(renderer);
            const int64_t x = focus->coord_x, y = focus->coord_y;
            // A global switch, set for this one frame and cleared right after it, so stars appear
            // in the picture only together with the panel.
            star_marks = o.panel;
            // The focus is root, centre and framed cell at once: what is drawn is what can be
            // reached from it, in a window of `zoom` units to each side.
            draw_board_view(renderer, x - zoom, x + zoom, y - zoom, y + zoom, focus, focus, sizes);
            star_marks = false;
            if (o.panel) {
                panel_view view;
                view.file = o.level;
                view.focus = focus;
                // The panel's field is 32-bit, so a very wide fitted zoom is capped here instead
                // of wrapping.
                view.zoom = static_cast<int32_t>(std::min<int64_t>(zoom, INT32_MAX));
                view.messages = console_messages();
                view.now_ms = console_clock_ms();
                // The panel starts at the row just below the board, in the extra height
                // picture_height added to the surface.
                draw_panel(renderer, view, __height__);
            }
            // SDL may hold drawing commands back in a batch. write_png reads the surface directly,
            // so without the flush the last of them could be absent from the picture.
            SDL_RenderFlush(renderer);
            if (!write_png(surface, o.png)) {
                status = 1;
            } else {
                std::printf("%s: zoom %lld, focus line %d\n", o.png, static_cast<long long>(zoom), o.focus);
            }
            // Done while the renderer the digits were imported with still exists; the global is
            // then emptied so that it does not keep a freed pointer.
            free_digits(digits);
            digits = {0, nullptr};
        }
    }
    // The renderer goes first because it draws into the surface.
    if (renderer) SDL_DestroyRenderer(renderer);
    if (surface) SDL_FreeSurface(surface);
    if (n_loaded != -1) release_load_index();
    clear_history();
    release_all_cells();
    return status;
}

int check_levels(int count, char** files) {
    // The result is the gravest outcome, not the highest number: 1 outranks 3, and 3 outranks 0.
    // Files giving 3, 1, 3 end in 1. The loop has no early exit, so a refused file does not keep
    // the later ones from being reported.
    int status = 0;
    for (int i = 0; i < count; i++) {
        int s = report_level_file(files[i], stdout);
        if (s == 1 || status == 1)
            status = 1;
        else if (s == 3)
            status = 3;
    }
    return status;
}

// True means the command line has been dealt with and `status` is the exit status; false means the
// editor should open, with level_path, level_named, showPanel and the quiet console set as the
// arguments asked.
bool run_command_line(int argc, char** argv, int* status) {
    *status = 0;
    if (argc < 2) return false;
    std::string first = argv[1];
    if (first == "--help" || first == "-h" || first == "--version") {
        if (argc > 2)
            *status = usage_error("unexpected argument '%s'", argv[2]);
        else if (first == "--version")
            std::printf("tilewright %s\n", TW_VERSION);
        else
            print_usage(stdout);
        return true;
    }
    if (first == "check") {
        // Options before the files; "--" lets a file's name start with a dash.
        int from = 2;
        if (from < argc && (std::strcmp(argv[from], "--help") == 0 || std::strcmp(argv[from], "-h") == 0)) {
            if (argc > from + 1)
                *status = usage_error("unexpected argument '%s'", argv[from + 1]);
            else
                print_usage(stdout);
            return true;
        }
        if (from < argc && std::strcmp(argv[from], "--") == 0) {
            from++;
        } else {
            // All the names are looked at before the first file is checked, so a mistyped option
            // stops the command before it reports anything. A lone "-" passes as a name.
            for (int k = from; k < argc; k++)
                if (argv[k][0] == '-' && argv[k][1] != '\0') {
                    *status = usage_error("unknown option '%s' (\"check -- FILE\" checks a file named so)", argv[k]);
                    return true;
                }
        }
        // Catches both a bare "check" and a "check --" with nothing after it.
        if (argc <= from) {
            *status = usage_error("%s", "check needs at least one level file");
            return true;
        }
        *status = check_levels(argc - from, argv + from);
        return true;
    }
    if (first == "export" || first == "import") {
        // Four counts the program's name, the command and its two files.
        if (argc != 4) {
            *status = usage_error("%s needs two files", argv[1]);
            return true;
        }
        *status = first == "export" ? export_board(argv[2], argv[3], stderr) : import_board(argv[2], argv[3], stderr);
        return true;
    }
    if (first == "render") {
        render_options o;
        // When parsing fails, `status` already holds 2 and nothing is loaded or drawn.
        if (parse_render(argc, argv, &o, status)) *status = render_level(o);
        return true;
    }
    // The editor: --panel and --quiet, then at most one level file; "--" lets a file's
    // name start with a dash or be a command's name.
    int i = 1;
    // Commands are matched only as the first argument, so in "--panel check" the word "check" is a
    // level file's name. The two flags may come in either order or be repeated, and act as soon as
    // they are read.
    while (i < argc && (std::strcmp(argv[i], "--panel") == 0 || std::strcmp(argv[i], "--quiet") == 0)) {
        if (std::strcmp(argv[i], "--panel") == 0)
            showPanel = true;
        else
            use_quiet_console();
        i++;
    }
    // Flags alone leave level_path at its default and level_named unset, so open_level_argument
    // will load nothing.
    if (i >= argc) return false;
    first = argv[i];
    // Whatever follows "--" is taken as it stands, without the dash test below.
    if (first == "--") i++;
    else if (first.size() > 1 && first[0] == '-') {
        *status = usage_error("unknown option '%s'", argv[i]);
        return true;
    }
    if (i >= argc) return false;
    if (argc > i + 1) {
        *status = usage_error("unexpected argument '%s' (the editor opens one level file)", argv[i + 1]);
        return true;
    }
    struct stat st;
    // Only an existing directory is refused; a path that stat cannot find goes through, since
    // naming a new file is how a new board is begun.
    if (stat(argv[i], &st) == 0 && S_ISDIR(st.st_mode)) {
        *status = usage_error("%s is a directory, not a level file", argv[i]);
        return true;
    }
    // Points into argv, which lasts as long as the program; nothing is copied.
    level_path = argv[i];
    level_named = true;
    return false;
}

void open_level_argument() {
    // A level.csv in the working directory is therefore not opened at start-up unless it is named.
    if (!level_named) return;
    // Only a file that is not there starts a new board in silence; one that
    // cannot even be looked at (a link loop, a directory closed to this
    // user) is refused here as the load would refuse it.
    struct stat st;
    // errno means something only after stat has failed, hence the order of the two tests.
    if (stat(level_path, &st) != 0 && errno == ENOENT) return;
    // A load that fails sets level_unread, which tells a named file that is there but could not be
    // loaded from one that does not exist yet.
    if (load(level_path))
        console_print(stdout, "loaded level\n");
    else
        level_unread = true;
}

}  // namespace tw
