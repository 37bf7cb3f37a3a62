// cli.cpp -- the command line: options, the level file argument and the
// subcommands that work without a window.
#include "cli.hpp"

#include <SDL2/SDL_image.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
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
#include "leveltext.hpp"
#include "overlays.hpp"

namespace tw {


void print_usage(FILE* out) {
    std::fprintf(out,
                 "usage: tilewright [LEVEL_FILE]\n"
                 "       tilewright --quiet [LEVEL_FILE]\n"
                 "       tilewright check FILE...\n"
                 "       tilewright render FILE OUT.png [--zoom Z] [--focus LINE] [--fit]\n"
                 "       tilewright --help | --version\n"
                 "\n"
                 "Opens the board editor in a 1200x800 window. \"s\" saves the board to\n"
                 "LEVEL_FILE and \"q\" loads it; LEVEL_FILE is loaded at start-up when it\n"
                 "exists. Without it both use level.csv in the working directory.\n"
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
                 "\n"
                 "Data files: src/config.txt and res/ are read from the working directory,\n"
                 "or else from %s\n"
                 "\n",
                 zoom_min, zoom_max, zoom_initial, zoom_max,
                 installed_data_dir().empty() ? "the installed share/tilewright" : installed_data_dir().c_str());
    print_key_help(out);
}

namespace {

int usage_error(const char* fmt, const char* arg) {
    std::fprintf(stderr, "tilewright: ");
    std::fprintf(stderr, fmt, arg);
    std::fprintf(stderr, "\n\n");
    print_usage(stderr);
    return 2;
}

// A whole decimal number in [lo, hi].
bool parse_int(const char* s, int32_t lo, int32_t hi, int32_t* out) {
    if (!s || !*s) return false;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(s, &end, 10);
    if (errno || *end || v < lo || v > hi) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

bool parse_render(int argc, char** argv, render_options* o, int* status) {
    *o = {nullptr, nullptr, zoom_initial, 1, false};
    bool zoom_given = false;
    std::vector<const char*> files;
    for (int i = 2; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--zoom" || a == "--focus") {
            if (i + 1 >= argc) {
                *status = usage_error("%s needs a number", argv[i]);
                return false;
            }
            const char* v = argv[++i];
            bool ok = a == "--zoom" ? parse_int(v, zoom_min, zoom_max, &o->zoom)
                                    : parse_int(v, 1, INT32_MAX, &o->focus);
            if (!ok) {
                if (a == "--zoom") {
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
        } else if (a.size() > 1 && a[0] == '-') {
            *status = usage_error("unknown option '%s'", argv[i]);
            return false;
        } else {
            files.push_back(argv[i]);
        }
    }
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

// Standard output set aside (the loader echoes every line it reads), so a
// subcommand prints only its own result.
class quiet_stdout {
  public:
    quiet_stdout() {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            close(null);
        }
    }
    ~quiet_stdout() {
        std::fflush(stdout);
        if (saved_ >= 0) {
            dup2(saved_, STDOUT_FILENO);
            close(saved_);
        }
    }
    quiet_stdout(const quiet_stdout&) = delete;
    quiet_stdout& operator=(const quiet_stdout&) = delete;

  private:
    int saved_;
};

// The smallest zoom, in the editor's steps, whose window around the
// focus holds every cell reachable from it (through any links), each square
// and the focus frame drawn whole inside the picture.
int64_t fitting_zoom(cell* focus) {
    int64_t left = 0, right = 0, up = 0, down = 0;  // reach from the focus
    std::unordered_set<const cell*> seen{focus};
    std::vector<const cell*> todo{focus};
    while (!todo.empty()) {
        const cell* cl = todo.back();
        todo.pop_back();
        int64_t dx = int64_t{cl->coord_x} - focus->coord_x, dy = int64_t{cl->coord_y} - focus->coord_y;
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
        double half = square_side(static_cast<int32_t>(std::min<int64_t>(z, zoom_max))) / 2 + 10;
        double hx = half * 2.0 * static_cast<double>(z) / __width__;
        double hy = half * 2.0 * static_cast<double>(z) / __height__;
        return static_cast<double>(std::max(left, right)) + hx <= static_cast<double>(z) &&
               static_cast<double>(std::max(up, down)) + hy <= static_cast<double>(z);
    };
    for (int64_t z = zoom_min; z <= zoom_max; z += zoom_step)
        if (fits(z)) return z;
    // Wider than the editor's widest: squares keep their size at zoom_max
    // (15 pixels to the frame's edge), so the room needed grows with the
    // window: 600 / (600 - 15) of the reach across, 400 / (400 - 15) down.
    double need = std::max({static_cast<double>(std::max(left, right)) * 40.0 / 39.0,
                            static_cast<double>(std::max(up, down)) * 80.0 / 77.0, static_cast<double>(zoom_max)});
    int64_t z = (static_cast<int64_t>(need) + zoom_step - 1) / zoom_step * zoom_step;
    while (!fits(z)) z += zoom_step;
    return z;
}

}  // namespace

int render_level(const render_options& o) {
    init_empty_board();
    bool loaded;
    {
        quiet_stdout quiet;
        loaded = load(o.level);
    }
    int status = 0;
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    if (!loaded) {
        status = 1;
    } else if (o.focus > n_loaded) {
        std::fprintf(stderr, "tilewright: --focus %d: %s has %d lines\n", o.focus, o.level, n_loaded);
        status = 2;
    } else {
        cell* focus = all_loaded_cells[o.focus - 1];
        int64_t zoom = o.fit ? fitting_zoom(focus) : o.zoom;
        // Sizes of squares and lines as at the editor's widest zoom when the
        // window is wider still: they stay visible.
        const int32_t sizes = static_cast<int32_t>(std::min<int64_t>(zoom, zoom_max));
        surface = SDL_CreateRGBSurfaceWithFormat(0, __width__, __height__, 32, SDL_PIXELFORMAT_RGB888);
        renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
        if (!renderer) {
            std::fprintf(stderr, "tilewright: cannot draw: %s\n", SDL_GetError());
            status = 1;
        } else {
            SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
            import_digits(renderer);
            resetRenderer(renderer);
            const int64_t x = focus->coord_x, y = focus->coord_y;
            draw_board_view(renderer, x - zoom, x + zoom, y - zoom, y + zoom, focus, focus, sizes);
            SDL_RenderFlush(renderer);
            if (IMG_SavePNG(surface, o.png) != 0) {
                std::fprintf(stderr, "tilewright: cannot write %s: %s\n", o.png, SDL_GetError());
                status = 1;
            } else {
                std::printf("%s: zoom %lld, focus line %d\n", o.png, static_cast<long long>(zoom), o.focus);
            }
            free_digits(digits);
            digits = {0, nullptr};
        }
    }
    if (renderer) SDL_DestroyRenderer(renderer);
    if (surface) SDL_FreeSurface(surface);
    if (n_loaded != -1) release_load_index();
    clear_history();
    release_all_cells();
    return status;
}

namespace {

void warn(std::vector<level_problem>* out, int32_t line, std::string message) {
    out->push_back({line, std::move(message), problem_severity::warning});
}

std::string position(const staged_line& ln) {
    char text[32];
    std::snprintf(text, sizeof text, "(%d, %d)", ln.x, ln.y);
    return text;
}

// What a designer wants to know about a board that loads, by cell number
// (the line of a file in the saved form): cells the next save drops, dead
// ends, no start cell where play begins, two cells on one place, types
// that are none. Links are those the loader makes: a line's first four
// successors (the rest are reported by the parse).
void board_warnings(const staged_level& lv, std::vector<level_problem>* out) {
    const size_t n = static_cast<size_t>(lv.n);
    std::vector<size_t> first(n);
    for (size_t i = 0, s = 0; i < n; i++) {
        first[i] = s;
        while (lv.successors[s] != 0) s++;
        s++;
    }
    std::vector<bool> reached(n, false);
    std::vector<size_t> todo{0};
    reached[0] = true;
    while (!todo.empty()) {
        size_t i = todo.back();
        todo.pop_back();
        for (size_t s = first[i], k = 0; lv.successors[s] != 0 && k < 4; s++, k++) {
            size_t v = static_cast<size_t>(lv.successors[s] - 1);
            if (!reached[v]) {
                reached[v] = true;
                todo.push_back(v);
            }
        }
    }
    if (lv.lines[0].type != START)
        warn(out, 1, "line 1 is where play starts, but its type is " + std::to_string(lv.lines[0].type) +
                         ", not 0 (start)");
    std::unordered_map<uint64_t, int32_t> taken;
    taken.reserve(n);
    for (size_t i = 0; i < n; i++) {
        const staged_line& ln = lv.lines[i];
        const int32_t line = static_cast<int32_t>(i + 1);
        if (ln.type < 0 || ln.type >= n_cell_type)
            warn(out, line, "type " + std::to_string(ln.type) + " is no cell type (0 to 10)");
        uint64_t key = uint64_t{static_cast<uint32_t>(ln.x)} << 32 | static_cast<uint32_t>(ln.y);
        auto [at, fresh] = taken.emplace(key, line);
        if (!fresh) warn(out, line, "on the same position " + position(ln) + " as line " + std::to_string(at->second));
        if (!reached[i])
            warn(out, line, "cannot be reached from line 1 along successors: the next save drops it");
        else if (lv.successors[first[i]] == 0)
            warn(out, line, "has no successor: a dead end for a player moving forwards");
    }
}

// One file's report on standard output; 0 clean, 3 warnings, 1 refused.
int check_file(const char* name) {
    auto print = [name](const level_problem& p) {
        const char* kind = p.severity == problem_severity::error ? "error" : "warning";
        if (p.line > 0)
            std::printf("%s:%d: %s: %s\n", name, p.line, kind, p.message.c_str());
        else
            std::printf("%s: %s: %s\n", name, kind, p.message.c_str());
    };
    std::vector<unsigned char> bytes;
    file_failure why;
    if (!read_regular_file(name, &bytes, &why)) {
        print({0, why.text(), problem_severity::error});
        return 1;
    }
    staged_level staged;
    level_check check;
    bool loads;
    try {
        loads = parse_level(bytes.data(), bytes.size(), &staged, &check, SIZE_MAX);
    } catch (const std::bad_alloc&) {
        print({0, "not enough memory to read it", problem_severity::error});
        return 1;
    }
    std::vector<level_problem> problems = std::move(check.problems);
    if (loads) {
        board_warnings(staged, &problems);
        std::stable_sort(problems.begin(), problems.end(),
                         [](const level_problem& a, const level_problem& b) { return a.line < b.line; });
    }
    for (const level_problem& p : problems) print(p);
    return !loads ? 1 : problems.empty() ? 0 : 3;
}

}  // namespace

int check_levels(int count, char** files) {
    int status = 0;
    for (int i = 0; i < count; i++) {
        int s = check_file(files[i]);
        if (s == 1 || status == 1)
            status = 1;
        else if (s == 3)
            status = 3;
    }
    return status;
}

bool run_command_line(int argc, char** argv, int* status) {
    *status = 0;
    if (argc < 2) return false;
    std::string first = argv[1];
    if (first == "--help" || first == "-h") {
        print_usage(stdout);
        return true;
    }
    if (first == "--version") {
        std::printf("tilewright %s\n", TW_VERSION);
        return true;
    }
    if (first == "check") {
        if (argc < 3) {
            *status = usage_error("%s", "check needs at least one level file");
            return true;
        }
        *status = check_levels(argc - 2, argv + 2);
        return true;
    }
    if (first == "render") {
        render_options o;
        if (parse_render(argc, argv, &o, status)) *status = render_level(o);
        return true;
    }
    // The editor: --quiet, then at most one level file; "--" lets a file's
    // name start with a dash or be a command's name.
    int i = 1;
    if (first == "--quiet") {
        quiet_console = true;
        i = 2;
    }
    if (i >= argc) return false;
    const std::string arg = argv[i];
    if (arg == "--")
        i++;
    else if (arg.size() > 1 && arg[0] == '-') {
        *status = usage_error("unknown option '%s'", argv[i]);
        return true;
    }
    if (i >= argc) return false;
    if (argc > i + 1) {
        *status = usage_error("unexpected argument '%s' (the editor opens one level file)", argv[i + 1]);
        return true;
    }
    struct stat st;
    if (stat(argv[i], &st) == 0 && S_ISDIR(st.st_mode)) {
        *status = usage_error("%s is a directory, not a level file", argv[i]);
        return true;
    }
    level_path = argv[i];
    level_named = true;
    return false;
}

void open_level_argument() {
    struct stat st;
    if (!level_named || stat(level_path, &st) != 0) return;
    if (load(level_path)) std::puts("loaded level");
}

}  // namespace tw
